// The places pane over the program's settings tree, with no display: the
// three lists in nested folders, check boxes clicked as a user clicks them
// (the pointer on the state icon), renames through the tree's own label edit,
// refills of each list, and a counting stand-in for the globe's placemarks
// that can refuse a place.
#include "PlacesFixture.h"

#include "common/registry/ChildIndex.h"
#include "common/registry/MyPlaces.h"
#include "common/registry/Type.h"

namespace {

using namespace win;
using namespace placestest;
using ui::CPlacesWnd;

// ---------------------------------------------------------------------------
// Check boxes

TEST_F(PlacesPane, AFolderClickChecksItsSubtreeAndEveryAncestorThenComplete)
{
    // Nothing is checked at the start, so this one click has to reach both places inside the
    // folder.
    clickStateIcon(alps);
    for (const mwValue* value : { alps, zermatt, chamonix }) {
        EXPECT_TRUE(checked(value)) << toUtf8(value->nameText());
        EXPECT_EQ(stateImage(value), CPlacesWnd::kChecked);
    }
    // Only places get a placemark; the folder has a check but adds nothing to `live`.
    EXPECT_EQ(placemarks.countFor(zermatt), 1);
    EXPECT_EQ(placemarks.countFor(chamonix), 1);
    // Trips still holds an unchecked Rome, so neither it nor My Places is checked.
    EXPECT_FALSE(checked(trips));
    EXPECT_FALSE(checked(mine));
    EXPECT_EQ(stateImage(trips), CPlacesWnd::kUnchecked);

    // Rome was the last unchecked entry in Trips, so the check climbs to Trips. It stops there,
    // because My Places still holds the unchecked Home.
    clickStateIcon(rome);
    EXPECT_TRUE(checked(trips));
    EXPECT_EQ(stateImage(trips), CPlacesWnd::kChecked);
    EXPECT_FALSE(checked(mine)) << "Home is not checked";
    clickStateIcon(home);
    EXPECT_TRUE(checked(mine));
    EXPECT_EQ(stateImage(mine), CPlacesWnd::kChecked);
    // Zermatt, Chamonix, Rome and Home: the three checked folders add none.
    EXPECT_EQ(placemarks.live.size(), 4u);
}

TEST_F(PlacesPane, UncheckingAPlaceUnchecksEveryAncestor)
{
    // A click on the root's own box checks the whole list: seven entries, of which four are
    // places.
    clickStateIcon(mine);
    for (const mwValue* value : { mine, trips, alps, zermatt, chamonix, rome, home })
        EXPECT_TRUE(checked(value)) << toUtf8(value->nameText());
    EXPECT_EQ(placemarks.live.size(), 4u);

    // The uncheck climbs through Alps and Trips to the root but must not spread sideways:
    // Chamonix, Rome and Home keep their checks, which leaves three placemarks.
    clickStateIcon(zermatt);
    for (const mwValue* value : { zermatt, alps, trips, mine }) {
        EXPECT_FALSE(checked(value)) << toUtf8(value->nameText());
        EXPECT_EQ(stateImage(value), CPlacesWnd::kUnchecked) << toUtf8(value->nameText());
    }
    for (const mwValue* value : { chamonix, rome, home })
        EXPECT_TRUE(checked(value)) << toUtf8(value->nameText());
    EXPECT_EQ(placemarks.countFor(zermatt), 0);
    EXPECT_EQ(placemarks.live.size(), 3u);
}

TEST_F(PlacesPane, APlaceWithoutPlacemarkShowsUnchecked)
{
    // Set before the click, so the folder's check reaches Zermatt and fails on Chamonix. With one
    // entry unchecked, Alps cannot count as complete.
    placemarks.refused.insert(chamonix);
    clickStateIcon(alps);
    EXPECT_TRUE(checked(zermatt));
    EXPECT_FALSE(checked(chamonix));
    EXPECT_EQ(stateImage(chamonix), CPlacesWnd::kUnchecked) << "the box must not claim a placemark the globe lacks";
    EXPECT_FALSE(checked(alps));
    EXPECT_EQ(stateImage(alps), CPlacesWnd::kUnchecked);

    // A click on the place itself is refused in the same way, so the box must stay empty here too.
    clickStateIcon(chamonix);
    EXPECT_EQ(stateImage(chamonix), CPlacesWnd::kUnchecked);
    EXPECT_FALSE(checked(chamonix));
}

TEST_F(PlacesPane, RefillsKeepChecksAndOnePlacemarkPerCheckedPlace)
{
    clickStateIcon(alps);
    clickStateIcon(home);
    // Compared again after the loop. A refill that removed each placemark and made a new one would
    // still leave one per place, and only this total would show it.
    const int madeBefore = placemarks.made;
    // My Places comes round again at the end, so a refill of it is also tried on a tree that other
    // refills have already rebuilt.
    for (int flags : { CPlacesWnd::kRefreshMine, CPlacesWnd::kRefreshWorld, CPlacesWnd::kRefreshHires,
             CPlacesWnd::kRefreshAll, CPlacesWnd::kRefreshMine }) {
        refresh(flags);
        for (const mwValue* value : { alps, zermatt, chamonix, home }) {
            EXPECT_TRUE(checked(value)) << flags << " " << toUtf8(value->nameText());
            EXPECT_EQ(stateImage(value), CPlacesWnd::kChecked) << flags << " " << toUtf8(value->nameText());
        }
        for (const mwValue* value : { zermatt, chamonix, home })
            EXPECT_EQ(placemarks.countFor(value), 1) << flags;
        EXPECT_FALSE(checked(rome));
    }
    EXPECT_EQ(placemarks.made, madeBefore) << "a refill made placemarks again";

    // A place gone from the list loses its placemark with the next refill of My Places.
    ui::makeFolder(u"Elsewhere", mine)->appendChild(alps->removeChildAt(0));
    // Zermatt has just moved from Alps to Elsewhere, both within My Places, so neither refill may
    // take its placemark away.
    refresh(CPlacesWnd::kRefreshWorld);
    EXPECT_EQ(placemarks.countFor(zermatt), 1) << "a World refill must leave My Places alone";
    refresh(CPlacesWnd::kRefreshMine);
    EXPECT_EQ(placemarks.countFor(zermatt), 1) << "a moved place is still in My Places";
    // With Zermatt moved out, Chamonix is now the first child. removeChildAt() detaches the value
    // without destroying it, so the test owns it until the destroy() below and can still ask about
    // it after the refill.
    mwValue* gone = alps->removeChildAt(0);
    ASSERT_EQ(gone, chamonix);
    refresh(CPlacesWnd::kRefreshMine);
    EXPECT_EQ(placemarks.countFor(chamonix), 0);
    EXPECT_FALSE(checked(chamonix));
    gone->destroy();
}

TEST_F(PlacesPane, ReadOnlyListsHaveNoChecksAndCannotBeSelectedFromOutside)
{
    // Zero is no state image at all, which differs from an unchecked box.
    EXPECT_EQ(stateImage(paris), 0);
    EXPECT_EQ(stateImage(quarry), 0);
    HTREEITEM parisItem = itemOf(paris);
    ASSERT_NE(parisItem, nullptr);
    // Called directly, since these items have no icon to click.
    pane->ToggleCheck(parisItem);
    EXPECT_FALSE(checked(paris));
    EXPECT_TRUE(placemarks.live.empty());

    // Gives the tree a known selection, so a SelectPlace() that does nothing can be told from one
    // that clears or moves it.
    SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, LPARAM(itemOf(home)));
    pane->SelectPlace(paris);
    pane->SelectPlace(quarry);
    EXPECT_EQ(ui::getItemValue(tree, nullptr), home) << "only My Places is searched";
    EXPECT_FALSE(pane->IsPlaceChecked(paris));
    // A value without a parent is in no list and has no item. Both queries must cope with it, and
    // the test has to destroy it.
    mwValue* neverShown = ui::makeFolder(u"loose", nullptr);
    EXPECT_FALSE(pane->IsPlaceChecked(neverShown));
    pane->SelectPlace(neverShown);
    EXPECT_EQ(ui::getItemValue(tree, nullptr), home);
    neverShown->destroy();

    // Shows that SelectPlace() does work for a place in nested folders, so the unchanged
    // selections above mean something.
    pane->SelectPlace(chamonix);
    EXPECT_EQ(ui::getItemValue(tree, nullptr), chamonix);
}

// ---------------------------------------------------------------------------
// Renaming

TEST_F(PlacesPane, RefusedNamesBeepAndReopenTheEdit)
{
    watchSaves();
    // Spaces at either end, the name of the sibling Rome in two spellings, an empty name and
    // control characters. Rome clashes because it shares the folder Trips with Alps.
    const std::u16string refused[] = { u" Alps2", u"Alps2 ", u"rome", u"ROME", u"", u"tab\tin", u"line\nbreak" };
    for (const std::u16string& text : refused) {
        // The counter is never reset, so each name is measured against the count just before it.
        const int beeps = beeper.beeps;
        rename(alps, text);
        if (text.empty()) {
            EXPECT_EQ(beeper.beeps, beeps + 1) << "an emptied label is a refused name";
        } else {
            EXPECT_EQ(beeper.beeps, beeps + 1) << toUtf8(text);
        }
        EXPECT_EQ(alps->nameText(), u"Alps") << toUtf8(text);
        // Pending messages are run before the edit is looked for, since the one wanted is the edit
        // opened again, not the one that rename() ended.
        skintest::pump();
        EXPECT_NE(editControl(), nullptr) << "the edit opens again: " << toUtf8(text);
        // The 1 cancels the reopened edit, so its text is not taken as a name and the next round
        // starts with no edit open.
        SendMessage(tree, TVM_ENDEDITLABELNOW, 1, 0);
    }
    // Covers all seven refusals at once: none of them may ask for a save.
    EXPECT_EQ(saves(), 0);
    // Its own name in other case is no clash.
    rename(alps, u"ALPS");
    EXPECT_EQ(alps->nameText(), u"ALPS");
    EXPECT_EQ(saves(), 1);
}

TEST_F(PlacesPane, AnAcceptedRenameSavesAndRemakesACheckedPlacemark)
{
    clickStateIcon(zermatt);
    watchSaves();
    const int beeps = beeper.beeps;
    // Dots, spaces and brackets are allowed inside a name.
    rename(zermatt, u"Zermatt. Matterhorn [base]");
    EXPECT_EQ(beeper.beeps, beeps);
    EXPECT_EQ(zermatt->nameText(), u"Zermatt. Matterhorn [base]");
    EXPECT_EQ(saves(), 1);
    // Exactly one: the placemark with the old name has to go when the new one is made.
    EXPECT_EQ(placemarks.countFor(zermatt), 1);
    EXPECT_EQ(placemarks.nameOf(zermatt), u"Zermatt. Matterhorn [base]");
    EXPECT_TRUE(checked(zermatt));

    // A rename of a place whose placemark can no longer be made leaves it unchecked, and says so.
    placemarks.refused.insert(zermatt);
    // The globe refuses the new placemark and the old one is not kept, so the place ends with none
    // and its box has to follow.
    rename(zermatt, u"Zermatt");
    EXPECT_FALSE(checked(zermatt));
    EXPECT_EQ(placemarks.countFor(zermatt), 0);
    EXPECT_EQ(stateImage(zermatt), CPlacesWnd::kUnchecked);
}

TEST_F(PlacesPane, OnlyItemsInsideMyPlacesCanBeRenamed)
{
    // One place from each read-only list and two list roots. My Places' own root is among them:
    // its entries can be renamed, the root cannot.
    for (HTREEITEM item : { itemOf(paris), itemOf(quarry), pane->myRoot(), pane->worldRoot() }) {
        SendMessage(tree, TVM_EDITLABELW, 0, LPARAM(item));
        EXPECT_EQ(editControl(), nullptr);
    }
}

// ---------------------------------------------------------------------------
// Lifetime

TEST_F(PlacesPane, PlacemarksGoWithThePaneAndWithPurgedValues)
{
    clickStateIcon(mine);
    ASSERT_EQ(placemarks.live.size(), 4u);
    // A value leaves My Places: its states and placemarks go before the value does.
    pane->states().purgeSubtree(trips);
    trips->destroy();
    EXPECT_EQ(placemarks.live.size(), 1u);
    // A later round may get memory that an earlier one freed. A state left behind for a destroyed
    // value could then appear on the new one, and the click would uncheck where it should check.
    for (int round = 0; round < 3; ++round) {
        mwValue* again = ui::makeFolder(u"Again", mine);
        place(u"One", again);
        refresh(CPlacesWnd::kRefreshMine);
        clickStateIcon(again);
        // Home's placemark and the one for the new place.
        EXPECT_EQ(placemarks.live.size(), 2u);
        pane->states().purgeSubtree(again);
        again->destroy();
        refresh(CPlacesWnd::kRefreshMine);
        EXPECT_EQ(placemarks.live.size(), 1u);
    }
    // Ends the pane while `placemarks` is still there to be inspected; the fixture's destructor
    // accepts an empty pointer.
    pane.reset();
    EXPECT_TRUE(placemarks.live.empty());
}

// ---------------------------------------------------------------------------
// myplaces.ini round trip

// The values below folder as one line each: depth, type, name and, for
// leaves, the value as text. Two trees are equal when their lines are.
void describe(const mwValue* value, int depth, std::vector<std::string>& lines)
{
    // Two spaces per level, so a value at depth 2 starts after four. A value without a type is
    // written with a question mark.
    std::string line = std::string(size_t(depth) * 2, ' ') + (value->type ? toUtf8(value->type->name()) : "?") + " ["
        + toUtf8(value->nameText()) + "]";
    // Structs get no text of their own, because their children follow as lines. The cast is there
    // to call getValueString() on a const value.
    if (!value->isStruct())
        line += " = " + toUtf8(const_cast<mwValue*>(value)->getValueString());
    lines.push_back(line);
    // Children follow their parent in stored order, so two trees with the same entries in another
    // order do not compare equal.
    for (const mwValue* child = value->firstChild(); child; child = child->next)
        describe(child, depth + 1, lines);
}

std::vector<std::string> describe(const mwValue* folder)
{
    // The folder itself is the first line, at depth 0, so its own name and type are compared as
    // well.
    std::vector<std::string> lines;
    describe(folder, 0, lines);
    return lines;
}

TEST_F(PlacesPane, MovedRenamedAndDeletedNamesReadBackIntoAFreshRegistryAsTheyWere)
{
    // Names the registry's text form must quote or keep whole: a path
    // separator, the name bracket, quotes at either end and inside, what
    // starts a comment, a type or a block, accents, CJK and a character
    // beyond the basic plane.
    mwValue* dots = ui::makeFolder(u"St. Moritz", mine);
    mwValue* bracket = place(u"Bar ] none", dots);
    mwValue* lodge = place(u"[Lodge]", dots);
    mwValue* quoted = place(u"\"Quoted\"", mine);
    mwValue* cjk = ui::makeFolder(u"東京タワー", mine);
    mwValue* doomed = ui::makeFolder(u"a.b.c", cjk);
    place(u"Inside the doomed", doomed);
    mwValue* peak = place(u"Fuji 🗻", cjk);
    mwValue* ellipsis = place(u"Ellipsis", cjk);
    // Read as a path, this name would reach into Home's own fields.
    mwValue* homeField = place(u"Dotted", mine);
    // Coordinates that differ from place to place, so the comparison would also notice values that
    // ended up under the wrong name.
    bracket->find(u"longitude")->setDouble(9.8355);
    bracket->find(u"latitude")->setDouble(46.4908);
    peak->find(u"longitude")->setDouble(138.7274);
    peak->find(u"latitude")->setDouble(35.3606);
    // The new values need items in the tree before they can be renamed or dragged.
    refresh(CPlacesWnd::kRefreshMine);

    const struct {
        const mwValue* value;
        std::u16string name;
    } renames[] = {
        { zermatt, u"Zermatt. Matterhorn" },
        { alps, u"Alps ] \"the high ones\"" },
        { lodge, u"Zürich Café" },
        { rome, u"#Roma; {eterna} <mwInt>" },
        { ellipsis, u"..." },
        { homeField, u"Home.longitude" },
        { quoted, u"\"" },
        { chamonix, u"C:\\Chamonix 'Mont-Blanc'" },
    };
    for (const auto& rename : renames) {
        // Needs `this->`, because the loop variable hides the fixture's method of the same name.
        this->rename(rename.value, rename.name);
        ASSERT_EQ(rename.value->nameText(), rename.name) << toUtf8(rename.name);
    }
    EXPECT_EQ(beeper.beeps, 0);

    // Two drops on icons go into the target folder, and two on labels go beside the target.
    // Bracket dropped on the label of Alps thus lands in Trips, and dots dropped on the label of
    // quoted stays in My Places.
    dragOnto(peak, dots, TVHT_ONITEMICON);
    dragOnto(bracket, alps, TVHT_ONITEMLABEL);
    dragOnto(lodge, cjk, TVHT_ONITEMICON);
    dragOnto(dots, quoted, TVHT_ONITEMLABEL);
    EXPECT_EQ(beeper.beeps, 0);
    ASSERT_EQ(peak->parent, dots);
    ASSERT_EQ(bracket->parent, trips);
    ASSERT_EQ(lodge->parent, cjk);
    ASSERT_EQ(dots->parent, mine);

    // The states go before the values they belong to. The folder takes the place inside it along,
    // so a whole subtree must be missing from the saved file.
    for (mwValue* gone : { doomed, zermatt }) {
        pane->states().purgeSubtree(gone);
        gone->destroy();
    }
    refresh(CPlacesWnd::kRefreshMine);

    // Kept as text, because the values themselves do not outlive the rebuild below.
    const std::vector<std::string> before = describe(mine);
    ASSERT_EQ(saveMyPlaces(nullptr, 0), kStatusSuccess);
    // The pane refers to values in the old tree, so it goes before that tree does. From here on
    // the fixture's value pointers must not be used.
    pane.reset();
    block.reset();
    arena.reset();
    // Sets up a new tree from the files on disk, so what is found below has come through the saved
    // file.
    build();
    const mwValue* reread = findValue(u"export.places.myPlaces");
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(describe(reread), before) << read(user / "myplaces.ini");
}

// ---------------------------------------------------------------------------
// Drag and drop

TEST_F(PlacesPane, DropsOnAFolderIconMoveIntoItAndOnALabelMoveBefore)
{
    watchSaves();
    dragOnto(home, alps, TVHT_ONITEMICON);
    // A drop into a folder puts the entry behind those already there.
    EXPECT_EQ(childNames(alps), (std::vector<std::u16string> { u"Zermatt", u"Chamonix", u"Home" }));
    EXPECT_EQ(home->parent, alps);
    // Each accepted drop asks for one save. The count is a running total, so it reads 1, 2 and 3
    // through this test.
    EXPECT_EQ(saves(), 1);
    EXPECT_EQ(ui::findTreeItemByData(tree, itemOf(alps), home) != nullptr, true) << "the tree shows the move";

    // On a folder's label: in front of the folder, not into it.
    dragOnto(rome, alps, TVHT_ONITEMLABEL);
    EXPECT_EQ(childNames(trips), (std::vector<std::u16string> { u"Rome", u"Alps" }));
    EXPECT_EQ(saves(), 2);
    // A move within one folder: Zermatt, Chamonix, Home becomes Chamonix, Zermatt, Home.
    dragOnto(chamonix, zermatt, TVHT_ONITEMLABEL);
    EXPECT_EQ(childNames(alps), (std::vector<std::u16string> { u"Chamonix", u"Zermatt", u"Home" }));
    EXPECT_EQ(saves(), 3);
    EXPECT_EQ(beeper.beeps, 0);

    // The tree as a refill shows it agrees with the values.
    refresh(CPlacesWnd::kRefreshMine);
    EXPECT_EQ(ui::findTreeItemByData(tree, itemOf(alps), home) != nullptr, true);
}

TEST_F(PlacesPane, DropsThatWouldLoseOrMergeAnEntryBeepAndChangeNothing)
{
    watchSaves();
    mwValue* namesake = place(u"home", alps); // Home's name in other case
    refresh(CPlacesWnd::kRefreshMine);
    // The first and third cases would put a folder inside itself. In the last, Zermatt lies in
    // Alps, so a drop before it enters Alps and meets the namesake just as a drop on the folder's
    // icon does.
    struct Case {
        const char* what;
        const mwValue* dragged;
        const mwValue* target;
        UINT part;
    } cases[] = {
        { "a folder into its own sub-folder", trips, alps, TVHT_ONITEMICON },
        { "a place onto the folder that holds it", zermatt, alps, TVHT_ONITEMICON },
        { "a folder before its own child", trips, rome, TVHT_ONITEMLABEL },
        { "a name its new folder already has", home, alps, TVHT_ONITEMICON },
        { "a name its new siblings already have", home, zermatt, TVHT_ONITEMLABEL },
    };
    for (const Case& c : cases) {
        const int beeps = beeper.beeps;
        dragOnto(c.dragged, c.target, c.part);
        EXPECT_EQ(beeper.beeps, beeps + 1) << c.what;
        // All three folders are compared after every case, so an entry that landed in the wrong
        // place or vanished is caught at the drop that did it.
        EXPECT_EQ(childNames(alps), (std::vector<std::u16string> { u"Zermatt", u"Chamonix", u"home" })) << c.what;
        EXPECT_EQ(childNames(trips), (std::vector<std::u16string> { u"Alps", u"Rome" })) << c.what;
        EXPECT_EQ(childNames(mine), (std::vector<std::u16string> { u"Trips", u"Home" })) << c.what;
    }
    EXPECT_EQ(saves(), 0);
    EXPECT_EQ(namesake->parent, alps);
}

TEST_F(PlacesPane, ReadOnlyItemsAndTheRootCannotBeDragged)
{
    for (const mwValue* value : { paris, quarry, mine }) {
        pressAndPull(value);
        EXPECT_FALSE(pane->dragging()) << toUtf8(value->nameText());
        // Ends the press although no drag began, so the next value starts with the button up.
        release({ 1, 1 });
    }
}

TEST_F(PlacesPane, SameNamedSiblingsMoveByIdentity)
{
    // Two places of one name (a file written elsewhere may hold them): the
    // one dragged is the one that moves, and a drop before one of them lands
    // before that one.
    enum Role { kFirstRome, kSecondRome, kHome, kAlps, kMine };
    // Roles stand in for pointers because the second Rome is a new value in each round.
    struct Case {
        const char* what;
        Role dragged;
        Role target;
        UINT part;
        std::vector<Role> trips; // Trips' children afterwards
    } cases[] = {
        { "the second onto My Places' icon", kSecondRome, kMine, TVHT_ONITEMICON, { kAlps, kFirstRome } },
        { "the first onto My Places' icon", kFirstRome, kMine, TVHT_ONITEMICON, { kAlps, kSecondRome } },
        { "Home before the second", kHome, kSecondRome, TVHT_ONITEMLABEL, { kAlps, kFirstRome, kHome, kSecondRome } },
    };
    for (const Case& c : cases) {
        mwValue* second = place(u"Rome", trips);
        second->find(u"longitude")->setDouble(12.5);
        refresh(CPlacesWnd::kRefreshMine);
        // Indexed by Role, so the order here must match the enum.
        mwValue* const values[] = { rome, second, home, alps, mine };
        auto value = [&](Role role) { return values[role]; };
        dragOnto(value(c.dragged), value(c.target), c.part);
        // Pointers are compared, not names: with two places called Rome, a list of names would
        // look right even if the wrong one had moved.
        std::vector<const mwValue*> expected;
        for (Role role : c.trips)
            expected.push_back(value(role));
        std::vector<const mwValue*> actual;
        for (const mwValue* child = trips->firstChild(); child; child = child->next)
            actual.push_back(child);
        EXPECT_EQ(actual, expected) << c.what;
        // A drop on the root's icon appends to My Places, so the dragged value must be its last
        // child.
        if (c.target == kMine)
            EXPECT_EQ(mine->childAt(mine->childCount() - 1), value(c.dragged)) << c.what;
        EXPECT_EQ(beeper.beeps, 0) << c.what;

        // Back to the fixture: the second Rome gone, Trips { Alps, Rome }, Home.
        pane->states().purgeSubtree(second);
        second->destroy();
        // All three are detached from wherever the round left them and then appended in the
        // fixture's order. appendChild() adds at the end, so Alps has to come before Rome.
        for (mwValue* moved : { alps, rome, home })
            ASSERT_TRUE(detachChild(moved));
        trips->appendChild(alps);
        trips->appendChild(rome);
        mine->appendChild(home);
    }
}

TEST_F(PlacesPane, FolderDropsFollowTheCheckRules)
{
    // An unchecked place into a checked folder unchecks it and every folder above.
    clickStateIcon(alps);
    // Alps is checked with Zermatt and Chamonix in it; the unchecked Home is about to become its
    // third entry.
    ASSERT_TRUE(checked(alps));
    dragOnto(home, alps, TVHT_ONITEMICON);
    EXPECT_FALSE(checked(alps));
    EXPECT_FALSE(checked(trips));
    EXPECT_FALSE(checked(mine));

    // The unchecked place left: the folder it left holds only checked entries again.
    refresh(CPlacesWnd::kRefreshMine);
    // Leaves Alps with Zermatt and Chamonix, both still checked, so its check must return without
    // a click.
    dragOnto(home, trips, TVHT_ONITEMICON);
    EXPECT_TRUE(checked(alps));

    // A checked place into an unchecked folder checks that folder.
    mwValue* empty = ui::makeFolder(u"Empty", mine);
    place(u"Other", empty);
    refresh(CPlacesWnd::kRefreshMine);
    dragOnto(zermatt, empty, TVHT_ONITEMICON);
    // Other was never checked, so the folder gets its check from the drop itself and not from all
    // its entries being checked.
    EXPECT_TRUE(checked(empty));
    // The move neither loses the placemark nor makes a second one.
    EXPECT_EQ(placemarks.countFor(zermatt), 1);
}

TEST_F(PlacesPane, TheTreeScrollsEveryPeriodWhileThePointerRestsNearItsTop)
{
    // Forty entries are more than the pane can show at once. The two letters keep the names
    // unique: 0 gives Aa, 26 gives Ab and 27 gives Bb.
    for (int i = 0; i < 40; ++i)
        place((u"Stop " + std::u16string(1, char16_t(u'A' + i % 26)) + std::u16string(1, char16_t(u'a' + i / 26)))
                  .c_str(),
            mine);
    refresh(CPlacesWnd::kRefreshMine);
    HTREEITEM last = ui::findTreeItemByData(tree, pane->myRoot(), mine->childAt(mine->childCount() - 1));
    // Scrolls to the end, so there are lines above the view for the drag to scroll back to.
    SendMessage(tree, TVM_ENSUREVISIBLE, 0, LPARAM(last));
    auto firstVisible
        = [&] { return reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0)); };
    HTREEITEM top = firstVisible();
    ASSERT_NE(top, pane->worldRoot()) << "the tree must be scrolled down";

    pressAndPull(mine->childAt(mine->childCount() - 1));
    ASSERT_TRUE(pane->dragging());
    // Taken from the topmost visible item, which puts the pointer in the zone where a drag scrolls
    // upwards.
    const POINT nearTop = pointOn(top, TVHT_ONITEMLABEL);
    moveTo(nearTop);
    HTREEITEM after = firstVisible();
    EXPECT_NE(after, top) << "the move itself scrolls one line";
    for (int step = 0; step < 3; ++step) {
        HTREEITEM before = firstVisible();
        // One millisecond short of a full period: nothing may move yet. The single millisecond
        // added afterwards completes it.
        clock.value += CPlacesWnd::kScrollPeriodMs - 1;
        skintest::pump();
        EXPECT_EQ(firstVisible(), before) << "too early, step " << step;
        clock.value += 1;
        skintest::pump();
        // The expected item is the one directly above the former top, so a jump of two lines fails
        // as surely as no scroll.
        EXPECT_EQ(firstVisible(),
            reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, TVGN_PREVIOUSVISIBLE, LPARAM(before))))
            << "one line per period, step " << step;
    }
    release(nearTop);
    EXPECT_FALSE(pane->dragging());
    // Read after the drop, which may itself change the view, so that only later scrolling can make
    // a difference.
    const HTREEITEM still = firstVisible();
    // Ten periods would show a scroll timer that the release had left running.
    clock.value += 10 * CPlacesWnd::kScrollPeriodMs;
    skintest::pump();
    EXPECT_EQ(firstVisible(), still) << "no scrolling after the drop";
}

TEST_F(PlacesPane, LoopsOfMovesRefillsAndRemovalsLeaveNothingBehind)
{
    // Checks everything, so the fixture's four placemarks are there before the first round.
    clickStateIcon(mine);
    for (int round = 0; round < 4; ++round) {
        mwValue* box = ui::makeFolder((u"Box " + std::u16string(1, char16_t(u'0' + round))).c_str(), mine);
        place(u"Inside", box);
        refresh(CPlacesWnd::kRefreshMine);
        // Adds a fifth placemark, which has to survive the drag and the refill and go with the
        // purge.
        clickStateIcon(box);
        dragOnto(box, trips, TVHT_ONITEMICON);
        refresh(CPlacesWnd::kRefreshMine);
        // Run after the box has moved to Trips, so the states must be found by value and not by
        // where the folder used to be.
        pane->states().purgeSubtree(box);
        box->destroy();
        refresh(CPlacesWnd::kRefreshMine);
    }
    EXPECT_EQ(placemarks.live.size(), 4u) << "the four places of the fixture";
}

} // namespace
