// The places pane's commands on the settings tree with no display: the
// context menu each item gets, delete (of folders with checked places, of
// one of two same-named siblings, during the idle tour), new folders, edit,
// set to view, export, e-mail, fly to, and the placement dialog with the
// adding of placemarks. Questions and dialogs take scripted answers.
#include "PlaceDialogScript.h"

#include "app/IdleTour.h"
#include "app/ViewFile.h"
#include "common/base/Utf8.h"

#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

using namespace win;
using namespace placestest;
using ui::CPlacesWnd;

// Commands go the way a user's would: the item is selected in the tree, WM_COMMAND is sent to the
// pane window, and the queue is pumped until posted work is done. Answers to boxes and steps for
// dialogs must be set up beforehand, because the command runs them before it returns. Saves are
// watched from construction on, so saves() covers the whole test, and the idle tour is removed
// before the base fixtures are torn down.
class PlacesCommands : public PlaceDialogScript {
protected:
    PlacesCommands() { watchSaves(); }
    ~PlacesCommands() override { installIdleTour(nullptr); }

    void select(const mwValue* value)
    {
        HTREEITEM item = itemOf(value);
        ASSERT_NE(item, nullptr);
        SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, LPARAM(item));
    }
    void run(int command, const mwValue* on)
    {
        select(on);
        SendMessage(paneWindow, WM_COMMAND, WPARAM(command), 0);
        skintest::pump();
    }
    void answerEveryBox(int answer)
    {
        respond = [answer](const MessageBoxRequest&) { return answer; };
    }
    // The quoted name and kind word of the delete question.
    static std::vector<std::u16string> deleteInserts(const mwValue* value, bool folder)
    {
        // The kind word comes first and the quoted name second, in the order the message takes
        // them: Home gives the text of 40108 and then "Home" in quotes. The name is read from the
        // value, so this has to be called before the value is deleted.
        return { message(folder ? 40107 : 40108), u"\"" + std::u16string(value->nameText()) + u"\"" };
    }
};

// ---------------------------------------------------------------------------
// Menus

TEST_F(PlacesCommands, EachItemGetsTheMenuOfItsList)
{
    // A menu of 0 means that no menu is offered. The item handles are taken once for the whole
    // table, which works because asking for a menu does not refill the tree.
    const struct {
        const char* what;
        HTREEITEM item;
        int menu;
    } cases[] = {
        { "My Places itself", pane->myRoot(), CPlacesWnd::kFolderMenu },
        { "a folder of My Places", itemOf(alps), CPlacesWnd::kFolderMenu },
        { "a place of My Places", itemOf(home), CPlacesWnd::kPlaceMenu },
        { "a place of the World list", itemOf(paris), CPlacesWnd::kOtherPlaceMenu },
        { "a place of the Hi-Resolution list", itemOf(quarry), CPlacesWnd::kOtherPlaceMenu },
        { "a folder of the World list", itemOf(paris->parent), 0 },
        { "the World list itself", pane->worldRoot(), 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(pane->ContextMenuFor(c.item), c.menu) << c.what;
}

TEST_F(PlacesCommands, ARightClickSelectsTheItemAndItsMenuRunsTheChosenCommand)
{
    // A longitude that belongs to the stored view makes the outcome of Fly To recognisable in the
    // autopilot setting below.
    home->find(u"viewLongitude")->setDouble(-3.25);
    // Another item is selected first, so the check at the end proves that the right click moved
    // the selection.
    SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, LPARAM(itemOf(alps)));
    // NM_RCLICK carries no coordinates, so the cursor has to be over Home's label before the
    // notification is sent.
    POINT spot = pointOn(itemOf(home), TVHT_ONITEMLABEL);
    ClientToScreen(tree, &spot);
    SetCursorPos(spot.x, spot.y);
    // The menu's loop takes the keys from the queue: the first item, Fly To.
    SetFocus(tree);
    // The keys are queued ahead of the notification because the menu's loop runs inside it: Down
    // highlights the first item and Return chooses it.
    routeKey(VK_DOWN, true, 0, false);
    routeKey(VK_DOWN, false, 0, false);
    routeKey(VK_RETURN, true, u'\r', false);
    routeKey(VK_RETURN, false, 0, false);
    NMHDR header { tree, uintptr_t(GetDlgCtrlID(tree)), NM_RCLICK };
    SendMessage(paneWindow, WM_NOTIFY, header.idFrom, LPARAM(&header));
    skintest::pump();
    EXPECT_EQ(ui::getItemValue(tree, nullptr), home);
    EXPECT_DOUBLE_EQ(at(u"export.autopilot.longitude").getDouble(), -3.25);
}

// ---------------------------------------------------------------------------
// Delete

TEST_F(PlacesCommands, DeletingAFolderTakesEveryPlacemarkBelowItAndSavesOnce)
{
    // One click on the folder's state icon checks all below it, which gives the three placemarks
    // of Zermatt, Chamonix and Rome.
    clickStateIcon(trips);
    ASSERT_EQ(placemarks.live.size(), 3u);
    const size_t statesBefore = pane->states().size();
    answerEveryBox(IDYES);
    // Built before the command, since the name in the question is read from a value that the
    // delete takes away.
    const std::u16string question = message(40106, deleteInserts(trips, true));
    run(CPlacesWnd::kDeleteCommand, trips);
    EXPECT_EQ(takeBoxTexts(), std::vector<std::u16string> { question });
    EXPECT_TRUE(placemarks.live.empty());
    EXPECT_EQ(childNames(mine), std::vector<std::u16string> { u"Home" });
    EXPECT_EQ(pane->states().size(), statesBefore - 5) << "Trips, Alps, Zermatt, Chamonix and Rome";
    EXPECT_EQ(saves(), 1);
    // The checks above look at the settings; this one looks at the tree control, where Home must
    // now be the only item under My Places.
    HTREEITEM child
        = reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, TVGN_CHILD, LPARAM(pane->myRoot())));
    EXPECT_EQ(ui::getItemValue(tree, child), home);
    EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, TVGN_NEXT, LPARAM(child))), nullptr);
}

TEST_F(PlacesCommands, DeleteRemovesTheSelectedOneOfTwoSameNamedSiblings)
{
    // A file written elsewhere may hold two places of one name.
    mwValue* second = place(u"Rome", trips);
    refresh(CPlacesWnd::kRefreshMine);
    // Only the first Rome is checked while the second is deleted. A delete that went by name
    // instead of by the selected value would take the wrong place and its placemark, and the
    // checks below would show it.
    clickStateIcon(rome);
    answerEveryBox(IDYES);
    run(CPlacesWnd::kDeleteCommand, second);
    EXPECT_EQ(rome->parent, trips) << "the first Rome stays";
    EXPECT_EQ(childNames(trips), (std::vector<std::u16string> { u"Alps", u"Rome" }));
    EXPECT_EQ(placemarks.countFor(rome), 1) << "its placemark too";
    EXPECT_TRUE(checked(rome));
}

TEST_F(PlacesCommands, DeleteAsksFirstAndLeavesTheRootAndOtherListsAlone)
{
    answerEveryBox(IDNO);
    run(CPlacesWnd::kDeleteCommand, home);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, message(40105));
    EXPECT_EQ(boxes[0].type, UINT(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(takeBoxTexts(), std::vector<std::u16string> { message(40106, deleteInserts(home, false)) });
    EXPECT_EQ(home->parent, mine);

    // The answer is now Yes, so a question wrongly asked would lead to a real delete. No box at
    // all means that the command stopped before asking.
    answerEveryBox(IDYES);
    for (const mwValue* value : { mine, paris, quarry }) {
        run(CPlacesWnd::kDeleteCommand, value);
        EXPECT_TRUE(takeBoxTexts().empty()) << toUtf8(value->nameText());
    }
    EXPECT_NE(itemOf(paris), nullptr);
    EXPECT_EQ(childNames(mine), (std::vector<std::u16string> { u"Trips", u"Home" }));
    // Covers both halves: the delete answered with No and the three that were not allowed.
    EXPECT_EQ(saves(), 0);
}

TEST_F(PlacesCommands, DeletingDuringTheTourAsksAnotherQuestionAndStopsTheTour)
{
    installIdleTour(arena->root);
    at(u"demoMode.enable").setBool(true);
    at(u"demoMode.isActive").setBool(true);
    answerEveryBox(IDYES);
    // Taken while Rome still exists. The inserts are the same as for the usual question; only the
    // message differs, 40113 in place of 40106.
    const std::vector<std::u16string> inserts = deleteInserts(rome, false);
    run(CPlacesWnd::kDeleteCommand, rome);
    EXPECT_EQ(takeBoxTexts(), std::vector<std::u16string> { message(40113, inserts) });
    EXPECT_FALSE(at(u"demoMode.isActive").getBool());
    EXPECT_EQ(childNames(trips), std::vector<std::u16string> { u"Alps" });
}

TEST_F(PlacesCommands, LoopsOfDeletesAndRefillsLeaveNoStateOrPlacemarkBehind)
{
    answerEveryBox(IDYES);
    // Each round compares with this one starting count, so a single state left behind fails in the
    // round that leaves it and cannot pass as the new normal.
    const size_t statesBefore = pane->states().size();
    for (int round = 0; round < 5; ++round) {
        mwValue* box = ui::makeFolder(u"Box", mine);
        place(u"Inside", box);
        place(u"Inside too", box);
        refresh(CPlacesWnd::kRefreshMine);
        clickStateIcon(box);
        run(CPlacesWnd::kDeleteCommand, box);
        // The second refill rebuilds the tree from the settings after the delete, so a state or
        // placemark that came back at that point would be caught too.
        refresh(CPlacesWnd::kRefreshMine);
        EXPECT_TRUE(placemarks.live.empty()) << round;
        EXPECT_EQ(pane->states().size(), statesBefore) << round;
    }
}

// ---------------------------------------------------------------------------
// New folder, edit, rename

TEST_F(PlacesCommands, NewFoldersTakeTheFirstFreeNumberFromTwo)
{
    // The lower-case name counts as taken just as "New Folder 2" does, so Alps gets number 3. My
    // Places has no folder of that name, so it gets the plain name without a number.
    ui::makeFolder(u"new folder", alps);
    ui::makeFolder(u"New Folder 2", alps);
    refresh(CPlacesWnd::kRefreshMine);
    run(CPlacesWnd::kNewFolderCommand, alps);
    EXPECT_EQ(childNames(alps).back(), u"New Folder 3");
    EXPECT_NE(editControl(), nullptr) << "the user names it at once";
    // A wParam of 1 cancels the label edit, which keeps the proposed name and leaves no edit
    // control open for the next command.
    SendMessage(tree, TVM_ENDEDITLABELNOW, 1, 0);
    run(CPlacesWnd::kNewFolderCommand, mine);
    EXPECT_EQ(childNames(mine).back(), u"New Folder");
    SendMessage(tree, TVM_ENDEDITLABELNOW, 1, 0);
    EXPECT_TRUE(takeBoxTexts().empty());

    // A place cannot hold a folder and the World list takes none; each has a message of its own,
    // and the order of the two texts below follows the order of these calls.
    run(CPlacesWnd::kNewFolderCommand, home);
    run(CPlacesWnd::kNewFolderCommand, paris->parent);
    EXPECT_EQ(takeBoxTexts(), (std::vector<std::u16string> { message(40122), message(40123) }));
}

TEST_F(PlacesCommands, EditRefusesWhatIsNoPlaceOfMyPlaces)
{
    const struct {
        const char* what;
        HTREEITEM item;
        int message;
    } cases[] = {
        { "a folder", itemOf(alps), 40117 },
        { "My Places itself", pane->myRoot(), 40115 },
        { "a World place", itemOf(paris), 40116 },
    };
    for (const auto& c : cases) {
        SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, LPARAM(c.item));
        SendMessage(paneWindow, WM_COMMAND, CPlacesWnd::kEditCommand, 0);
        EXPECT_EQ(takeBoxTexts(), std::vector<std::u16string> { message(c.message) }) << c.what;
    }
    // Selecting a null item clears the selection, which gives the fourth refusal: nothing selected
    // at all.
    SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, 0);
    pane->OnSecondAction();
    EXPECT_EQ(takeBoxTexts(), std::vector<std::u16string> { message(40114) });
    // The hook notes the template of every place dialog that opens, even one without a step, so an
    // empty list proves that each refusal came before the dialog.
    EXPECT_TRUE(opened.empty()) << "no dialog opened";
}

TEST_F(PlacesCommands, EditChangesNameLinkAndIconAndRemakesTheCheckedPlacemark)
{
    zermatt->find(u"description")->setString(u"Car-free||village||");
    zermatt->find(u"url")->setString(u"http://old.example/");
    zermatt->find(u"iconID")->setInt(0x405);
    clickStateIcon(zermatt);
    // Read after the click that checks Zermatt, so that the later count of one more means a single
    // remake caused by the edit.
    const int made = placemarks.made;
    std::u16string description;
    LRESULT icon = -1;
    then(ui::kEditPlacemarkDialog, [&](HWND dialog) {
        EXPECT_EQ(getDlgItemText(dialog, ui::kPlaceNameEdit), u"Zermatt");
        EXPECT_EQ(getDlgItemText(dialog, ui::kPlaceUrlEdit), u"http://old.example/");
        EXPECT_EQ(SendDlgItemMessageW(dialog, ui::kPlaceNameEdit, EM_GETLIMITTEXT, 0, 0), ui::kPlaceNameLimit);
        description = getDlgItemText(dialog, ui::kPlaceDescriptionEdit);
        icon = SendMessage(iconBox(dialog), CB_GETCURSEL, 0, 0);
        SetDlgItemTextW(dialog, ui::kPlaceUrlEdit, u"http://new.example/");
        // Entry 30 stands for gid 0x400, just as entry 35, preselected for Zermatt, stands for
        // 0x405. The stored icon is the gid and not the index.
        SendMessage(iconBox(dialog), CB_SETCURSEL, 30, 0);
        typeAndAccept(dialog, ui::kPlaceNameEdit, u" Zermatt 1620 m ");
    });
    run(CPlacesWnd::kEditCommand, zermatt);
    EXPECT_EQ(description, u"Car-free\r\nvillage||");
    EXPECT_EQ(icon, 35);
    EXPECT_EQ(zermatt->nameText(), u"Zermatt 1620 m");
    EXPECT_EQ(std::u16string(zermatt->find(u"url")->getString()), u"http://new.example/");
    EXPECT_EQ(zermatt->find(u"iconID")->getInt(), 0x400);
    EXPECT_EQ(saves(), 1);
    EXPECT_EQ(placemarks.made, made + 1);
    EXPECT_EQ(placemarks.nameOf(zermatt), u"Zermatt 1620 m");
    // The tree control is asked for its own text, because a changed value alone does not show that
    // the item's label was updated. The buffer holds 64 characters, and c_str() cuts the result at
    // the terminator.
    std::u16string text(64, u'\0');
    TVITEMW query;
    query.mask = TVIF_TEXT | TVIF_HANDLE;
    query.item = itemOf(zermatt);
    query.text = text.data();
    query.textMax = int(text.size());
    SendMessage(tree, TVM_GETITEMW, 0, LPARAM(&query));
    EXPECT_EQ(std::u16string(text.c_str()), u"Zermatt 1620 m");

    // Nothing changed: no save.
    then(ui::kEditPlacemarkDialog, [](HWND dialog) { PostMessage(dialog, WM_COMMAND, IDOK, 0); });
    // The notes are shown with a line break where the setting has bars, and that difference must
    // not count as a change.
    run(CPlacesWnd::kEditCommand, zermatt);
    EXPECT_EQ(saves(), 1);
}

TEST_F(PlacesCommands, EditRefusesASiblingsNameInOtherCase)
{
    // The clash keeps the edit dialog open, so it has to be cancelled from the responder for the
    // command to return.
    cancelAfterEachBox();
    then(ui::kEditPlacemarkDialog, [](HWND dialog) { typeAndAccept(dialog, ui::kPlaceNameEdit, u"CHAMONIX"); });
    run(CPlacesWnd::kEditCommand, zermatt);
    EXPECT_EQ(takeBoxTexts(), std::vector<std::u16string> { message(40093) });
    EXPECT_EQ(zermatt->nameText(), u"Zermatt");
    EXPECT_EQ(saves(), 0);
}

TEST_F(PlacesCommands, RenameEditsItemsInsideMyPlacesAndBeepsElsewhere)
{
    run(CPlacesWnd::kRenameCommand, paris);
    EXPECT_EQ(editControl(), nullptr);
    EXPECT_EQ(beeper.beeps, 1);
    // Ending the label edit with 1 afterwards cancels it, so Home keeps its name.
    run(CPlacesWnd::kRenameCommand, home);
    EXPECT_NE(editControl(), nullptr);
    SendMessage(tree, TVM_ENDEDITLABELNOW, 1, 0);
}

// ---------------------------------------------------------------------------
// Set to view, fly to, e-mail, export

TEST_F(PlacesCommands, SetToViewMovesACheckedPlacemarkAndKeepsTheCheck)
{
    // Checked first, so that the command has a placemark on the globe to move and not just numbers
    // to store.
    clickStateIcon(home);
    at(u"model.longitude").setDouble(-70.25);
    at(u"model.latitude").setDouble(-33.5);
    at(u"model.heading").setDouble(45.0);
    run(CPlacesWnd::kSetToViewCommand, home);
    // One value from each group is looked at: the placemark's own position, the stored view and
    // the rotation, which takes the model's heading.
    EXPECT_DOUBLE_EQ(home->find(u"longitude")->getDouble(), -70.25);
    EXPECT_DOUBLE_EQ(home->find(u"viewLatitude")->getDouble(), -33.5);
    EXPECT_DOUBLE_EQ(home->find(u"rotatude")->getDouble(), 45.0);
    EXPECT_TRUE(checked(home));
    EXPECT_EQ(stateImage(home), CPlacesWnd::kChecked);
    // A count of one shows that the placemark at the old spot went when the one at the new spot
    // was made.
    EXPECT_EQ(placemarks.countFor(home), 1);
    EXPECT_EQ(saves(), 1);

    // A placemark the globe refuses at the new spot leaves the place unchecked, and says so.
    placemarks.refused.insert(home);
    // The view is the same as before, yet the placemark is made anew, and that is where the
    // refusal takes effect: the old one is gone and no new one replaces it, so the check has to go
    // too.
    run(CPlacesWnd::kSetToViewCommand, home);
    EXPECT_FALSE(checked(home));
    EXPECT_EQ(stateImage(home), CPlacesWnd::kUnchecked);
    EXPECT_EQ(placemarks.countFor(home), 0);
}

TEST_F(PlacesCommands, FlyToAndEmailActOnTheSelectedPlace)
{
    // Set on the stored view and not on the placemark's position, because Fly To goes by the view.
    home->find(u"viewLongitude")->setDouble(8.5);
    run(CPlacesWnd::kFlyToCommand, home);
    EXPECT_DOUBLE_EQ(at(u"export.autopilot.longitude").getDouble(), 8.5);

    std::vector<std::pair<mwValue*, std::u16string>> mailed;
    pane->setPlaceMailer([&](mwValue* value, std::u16string_view subject) {
        mailed.emplace_back(value, subject);
        return true;
    });
    // Paris is in the World list: mailing, unlike editing or deleting, is not limited to My
    // Places.
    run(CPlacesWnd::kEmailCommand, paris);
    ASSERT_EQ(mailed.size(), 1u);
    EXPECT_EQ(mailed[0].first, paris);
    EXPECT_EQ(mailed[0].second, u"Paris");
}

TEST_F(PlacesCommands, ExportWritesTheViewFileUnderAnExtensionOfItsOwn)
{
    home->find(u"viewLongitude")->setDouble(8.25);
    home->find(u"viewLatitude")->setDouble(47.125);
    home->find(u"altitude")->setDouble(0.002);
    ViewFileValues values;
    ASSERT_TRUE(placeViewValues(home, values));
    // The expected text comes from the application's own functions, so this test settles where the
    // file goes and that all of it is written, not what the format looks like.
    const std::string expected = viewFileText(values);
    const std::filesystem::path folder = top / "exports";
    std::filesystem::create_directories(folder / "a.b");
    // A missing extension is added and a foreign one replaced, so "view.jpeg" becomes "view.mwa".
    // In "a.b/inside" the dot belongs to the folder, which must not be taken for an extension.
    const struct {
        std::string chosen;
        std::string written;
    } cases[] = {
        { "notes", "notes.mwa" },
        { "view.jpeg", "view.mwa" },
        { "plain.mwa", "plain.mwa" },
        { "a.b/inside", "a.b/inside.mwa" },
    };
    for (const auto& c : cases) {
        std::vector<FileDialogRequest> requests;
        // The hook captures this round's locals by reference, so the previous one is put back
        // before the round ends.
        FileDialogHook previous = setFileDialogHook([&](const FileDialogRequest& request) {
            requests.push_back(request);
            return std::optional<std::u16string>(fromUtf8((folder / c.chosen).string()));
        });
        run(CPlacesWnd::kExportCommand, home);
        setFileDialogHook(std::move(previous));
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_TRUE(requests[0].save);
        EXPECT_EQ(requests[0].proposedName, u"Home.mwa");
        EXPECT_EQ(requests[0].defaultExtension, u".mwa");
        EXPECT_EQ(read(folder / c.written), expected) << c.chosen;
        if (c.written != c.chosen)
            EXPECT_FALSE(std::filesystem::exists(folder / c.chosen)) << c.chosen;
    }
    EXPECT_TRUE(takeBoxTexts().empty());

    // A name with a slash is proposed without it; a file that cannot be written is reported.
    home->setName(u"In/Out");
    // The folder "missing" is never created, so opening the file fails and the error box is due.
    FileDialogHook previous = setFileDialogHook([&](const FileDialogRequest& request) {
        EXPECT_EQ(request.proposedName, u"In_Out.mwa");
        return std::optional<std::u16string>(fromUtf8((folder / "missing" / "x.mwa").string()));
    });
    run(CPlacesWnd::kExportCommand, home);
    setFileDialogHook(std::move(previous));
    EXPECT_EQ(takeBoxTexts(), std::vector<std::u16string> { message(40146) });
}

// ---------------------------------------------------------------------------
// Adding placemarks

TEST_F(PlacesCommands, ProposedNamesCountOnlyTheTopLevelOfMyPlaces)
{
    const std::u16string base = message(40120);
    // The plain name and number 1 are taken at the top level, while number 2 exists only inside
    // Alps, so the proposal must be number 2.
    place(base.c_str(), mine);
    place((base + u" (1)").c_str(), mine);
    place((base + u" (2)").c_str(), alps); // inside a folder: does not count
    refresh(CPlacesWnd::kRefreshMine);
    std::u16string proposed;
    then(ui::kAddPlacemarkDialog, [&](HWND dialog) {
        proposed = getDlgItemText(dialog, ui::kPlaceNameEdit);
        // The proposal is accepted unchanged, which shows that the check for clashing names agrees
        // with the search for a free one.
        PostMessage(dialog, WM_COMMAND, IDOK, 0);
    });
    HTREEITEM item = pane->addPlacemarkAtView();
    EXPECT_EQ(proposed, base + u" (2)");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(ui::getItemValue(tree, item)->parent, mine);
}

TEST_F(PlacesCommands, ThePlacementDialogIsOneAtATimeAndAddsAtTheView)
{
    pane->openPlacementDialog();
    HWND dialog = pane->placementDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(at(u"placementCursor").getBool());
    // A second call while the dialog is open beeps and keeps the same window, so the handle must
    // not change.
    pane->openPlacementDialog();
    EXPECT_EQ(beeper.beeps, 1);
    EXPECT_EQ(pane->placementDialog(), dialog);

    SendMessage(dialog, WM_COMMAND, IDCANCEL, 0);
    EXPECT_FALSE(at(u"placementCursor").getBool());
    EXPECT_EQ(pane->placementDialog(), nullptr);
    // The script's hook has recorded nothing: cancelling the placement dialog does not lead on to
    // the add dialog.
    EXPECT_TRUE(opened.empty());

    at(u"model.longitude").setDouble(138.25);
    pane->OnFirstAction();
    dialog = pane->placementDialog();
    ASSERT_NE(dialog, nullptr);
    // Queued before OK is sent, as the add dialog opens as a result of it and would be cancelled
    // if it found no step.
    then(ui::kAddPlacemarkDialog, [](HWND add) { typeAndAccept(add, ui::kPlaceNameEdit, u"Fuji"); });
    SendMessage(dialog, WM_COMMAND, IDOK, 0);
    skintest::pump();
    EXPECT_FALSE(at(u"placementCursor").getBool());
    mwValue* fuji = childNamed(mine, u"Fuji");
    ASSERT_NE(fuji, nullptr);
    EXPECT_DOUBLE_EQ(fuji->find(u"longitude")->getDouble(), 138.25);
    EXPECT_TRUE(checked(fuji));
    EXPECT_EQ(ui::getItemValue(tree, nullptr), fuji);
    pane->openPlacementDialog();
    EXPECT_NE(pane->placementDialog(), nullptr) << "a new one opens after the last one closed";
    SendMessage(pane->placementDialog(), WM_COMMAND, IDCANCEL, 0);
}

TEST_F(PlacesCommands, AddPlacemarkTakesAPositionOnlyWhenItIsOne)
{
    at(u"model.longitude").setDouble(10.0);
    at(u"model.latitude").setDouble(20.0);
    // Longitude and latitude are judged as a pair: with a latitude of 91 the valid longitude of 1
    // is dropped as well, and the view's 10 and 20 are stored. The same goes for NaN and infinity.
    const struct {
        double longitude;
        double latitude;
        double storedLongitude;
        double storedLatitude;
    } cases[] = {
        { -122.5, 37.75, -122.5, 37.75 },
        { std::nan(""), 1.0, 10.0, 20.0 },
        { 1.0, 91.0, 10.0, 20.0 },
        { INFINITY, 0.0, 10.0, 20.0 },
    };
    int n = 0;
    for (const auto& c : cases) {
        // Gives "Spot A" to "Spot D". The names must differ because all four places stay at the
        // top level, where a repeated name is refused.
        const std::u16string name = u"Spot " + std::u16string(1, char16_t(u'A' + n++));
        then(ui::kAddPlacemarkDialog, [](HWND add) { PostMessage(add, WM_COMMAND, IDOK, 0); });
        HTREEITEM item = pane->AddPlacemark(c.longitude, c.latitude, name, u"", u"", 0);
        ASSERT_NE(item, nullptr);
        mwValue* made = ui::getItemValue(tree, item);
        EXPECT_EQ(made->nameText(), name);
        EXPECT_DOUBLE_EQ(made->find(u"longitude")->getDouble(), c.storedLongitude) << toUtf8(name);
        EXPECT_DOUBLE_EQ(made->find(u"latitude")->getDouble(), c.storedLatitude) << toUtf8(name);
    }
}

TEST_F(PlacesCommands, AnAddedPlaceTheGlobeRefusesShowsUnchecked)
{
    then(ui::kAddPlacemarkDialog, [&](HWND add) { typeAndAccept(add, ui::kPlaceNameEdit, u"Off the map"); });
    // My Places is checked before the globe starts refusing, so its own placemarks are made and
    // the later loss of its check can only come from the added place.
    clickStateIcon(mine);
    // The new value is made inside the dialog: the globe refuses whatever comes.
    placemarks.refuseAll = true;
    HTREEITEM item = pane->addPlacemarkAtView();
    // The refusal concerns the placemark alone: the place itself is still added and its item
    // returned.
    ASSERT_NE(item, nullptr);
    mwValue* refusedPlace = ui::getItemValue(tree, item);
    EXPECT_FALSE(checked(refusedPlace));
    EXPECT_EQ(stateImage(refusedPlace), CPlacesWnd::kUnchecked);
    EXPECT_FALSE(checked(mine)) << "My Places now holds an unchecked place";
    EXPECT_EQ(stateImage(mine), CPlacesWnd::kUnchecked);
}

} // namespace
