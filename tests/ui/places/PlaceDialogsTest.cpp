// The place dialogs run modally on the null backend, filled and closed by a
// script as a user would: names that must be refused or trimmed, the length
// limit, the icon box's preselection, placement and the icon a choice
// stores (also a choice past the icon table), notes with line-break marks,
// and the new-folder button of the add dialog.
#include "PlaceDialogScript.h"

namespace {

using namespace win;
using namespace placestest;
using ui::CPlacesWnd;

// Every test queues its steps with then() before it calls the pane, since the call returns only
// once the modal dialog has closed. A step therefore has to end with a posted OK or Cancel, and
// what it reads goes into locals captured by reference, which are checked after the call.
class PlaceDialogs : public PlaceDialogScript { };

TEST_F(PlaceDialogs, TheAddDialogTrimsRefusesAndLimitsNames)
{
    // The loop branches on refusal and not on stored: 0 means the name is accepted, any other
    // number is the resource id of the text the refusal box must show.
    struct Case {
        const char* what;
        std::u16string typed;
        std::u16string stored; // empty: refused
        int refusal;
    } cases[] = {
        { "blanks at both ends", u"  Lake Geneva \t", u"Lake Geneva", 0 },
        { "one letter", u"X", u"X", 0 },
        { "dots, brackets and quotes", u"St. Moritz [\"old\"]", u"St. Moritz [\"old\"]", 0 },
        { "CJK and accents", u"東京 Café", u"東京 Café", 0 },
        { "blanks only", u"  \t ", u"", 40092 },
        { "a top-level name in other case", u"hOME", u"", 40093 },
        { "a control character inside", u"Lake\x01Geneva", u"", 40092 },
        { "past the limit", std::u16string(300, u'w'), std::u16string(255, u'w'), 0 },
    };
    // A refused name leaves the add dialog open, so without the cancel posted from the responder
    // the modal call would not return.
    cancelAfterEachBox();
    watchSaves();
    int accepted = 0;
    for (const Case& c : cases) {
        const int32_t before = mine->childCount();
        int limit = 0;
        then(ui::kAddPlacemarkDialog, [&](HWND dialog) {
            // The limit is read from the edit control itself before the name goes in. In the last
            // case 300 letters are set in one piece, and the place made must carry 255 of them.
            limit = int(SendDlgItemMessageW(dialog, ui::kPlaceNameEdit, EM_GETLIMITTEXT, 0, 0));
            typeAndAccept(dialog, ui::kPlaceNameEdit, c.typed);
        });
        HTREEITEM item = pane->addPlacemarkAtView();
        EXPECT_EQ(limit, ui::kPlaceNameLimit) << c.what;
        if (c.refusal) {
            EXPECT_EQ(item, nullptr) << c.what;
            EXPECT_EQ(mine->childCount(), before) << c.what;
            // Exactly one box is needed before boxes[0] is read. Caption and type are checked
            // first because takeBoxTexts() empties the list, which also lets the next case start
            // from zero.
            ASSERT_EQ(boxes.size(), 1u) << c.what;
            EXPECT_EQ(boxes[0].caption, message(40091)) << c.what;
            EXPECT_EQ(boxes[0].type & MB_ICONMASK, UINT(MB_ICONERROR)) << c.what;
            EXPECT_EQ(takeBoxTexts(), std::vector<std::u16string> { message(c.refusal) }) << c.what;
            continue;
        }
        EXPECT_TRUE(takeBoxTexts().empty()) << c.what;
        ASSERT_NE(item, nullptr) << c.what;
        ++accepted;
        // A place added at the top level goes to the end of My Places, so the last child is the
        // one just made.
        mwValue* made = mine->childAt(mine->childCount() - 1);
        EXPECT_EQ(made->nameText(), c.stored) << c.what;
        EXPECT_EQ(ui::getItemValue(tree, nullptr), made) << "the new place is selected: " << c.what;
        EXPECT_EQ(stateImage(made), CPlacesWnd::kChecked) << c.what;
        EXPECT_EQ(placemarks.countFor(made), 1) << c.what;
    }
    // Five of the eight names are accepted, so five saves are due; one more would mean that a
    // refused name had written something.
    EXPECT_EQ(saves(), accepted) << "one save per added place";
}

TEST_F(PlaceDialogs, ATrimmedNameIsShownBeforeItIsRefused)
{
    std::u16string shown;
    // The responder runs while the box is up and the dialog is still open under it, so the text
    // read here is what the user sees behind the message. The text is read before the cancel is
    // posted, as the edit goes away with the dialog.
    respond = [&](const MessageBoxRequest&) {
        shown = getDlgItemText(current, ui::kPlaceNameEdit);
        PostMessage(current, WM_COMMAND, IDCANCEL, 0);
        return 0;
    };
    then(ui::kAddPlacemarkDialog, [](HWND dialog) { typeAndAccept(dialog, ui::kPlaceNameEdit, u"  home  "); });
    EXPECT_EQ(pane->addPlacemarkAtView(), nullptr);
    EXPECT_EQ(shown, u"home");
    EXPECT_EQ(takeBoxTexts(), std::vector<std::u16string> { message(40093) });
}

TEST_F(PlaceDialogs, TheIconBoxPreselectsTheGidsEntryOrTheDefault)
{
    // A gid without an entry (0x999, 0, -1) falls back to index 22. 0xFFFF is a real entry, the
    // last one at 36, and -1 must not be mistaken for it, as it would be if the gid were cut to 16
    // bits.
    const struct {
        int gid;
        LRESULT index;
    } cases[] = { { 0x405, 35 }, { 0x999, 22 }, { 0, 22 }, { 0x202, 0 }, { 0x21F, 1 }, { 0xFFFF, 36 }, { -1, 22 } };
    for (const auto& c : cases) {
        // CB_GETCURSEL answers -1 when nothing is selected, so starting from -2 tells a step that
        // never ran from an empty selection.
        LRESULT selected = -2, count = 0;
        then(ui::kAddPlacemarkDialog, [&](HWND dialog) {
            selected = SendMessage(iconBox(dialog), CB_GETCURSEL, 0, 0);
            count = SendMessage(iconBox(dialog), CB_GETCOUNT, 0, 0);
            PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        // The step cancels, so the call has to return null for every gid; only the preselection is
        // of interest.
        EXPECT_EQ(pane->AddPlacemark(6.0, 46.0, u"Spot", u"", u"", c.gid), nullptr);
        EXPECT_EQ(selected, c.index) << std::hex << c.gid;
        EXPECT_EQ(count, ui::kPlaceIconCount);
    }
}

TEST_F(PlaceDialogs, TheStoredIconIsAnEntryOfTheTableWhateverTheBoxHolds)
{
    // The table's last index is 36. Six extra items take the box up to index 42, so a selection of
    // 40 is valid for the box but has no table entry, and the stored gid must then be 0x202, that
    // of entry 0.
    const struct {
        const char* what;
        int extraItems; // items a longer strip would have added
        WPARAM selection;
        int gid;
    } cases[] = {
        { "the last entry", 0, 36, 0xFFFF },
        { "an entry in the middle", 0, 13, 0x21F },
        { "an item past the table", 6, 40, 0x202 },
    };
    for (const auto& c : cases) {
        then(ui::kAddPlacemarkDialog, [&](HWND dialog) {
            for (int i = 0; i < c.extraItems; ++i) {
                COMBOBOXEXITEMW item;
                item.mask = CBEIF_IMAGE;
                // An index of -1 appends the item, so the real entries keep their positions.
                item.item = -1;
                SendMessage(iconBox(dialog), CBEM_INSERTITEMW, 0, LPARAM(&item));
            }
            SendMessage(iconBox(dialog), CB_SETCURSEL, c.selection, 0);
            typeAndAccept(dialog, ui::kPlaceNameEdit, u"Icon test");
        });
        ASSERT_NE(pane->addPlacemarkAtView(), nullptr) << c.what;
        mwValue* made = childNamed(mine, u"Icon test");
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->find(u"iconID")->getInt(), c.gid) << c.what;
        // The states are purged while the value still exists, since purgeSubtree() starts from it.
        // Removing the place also frees the name, which the next case uses again and which would
        // otherwise be refused as a clash.
        pane->states().purgeSubtree(made);
        made->destroy();
        refresh(CPlacesWnd::kRefreshMine);
    }
}

TEST_F(PlaceDialogs, BarPairsBecomeLineBreaksExceptAtTheEnd)
{
    std::u16string description, url;
    then(ui::kAddPlacemarkDialog, [&](HWND dialog) {
        description = getDlgItemText(dialog, ui::kPlaceDescriptionEdit);
        url = getDlgItemText(dialog, ui::kPlaceUrlEdit);
        PostMessage(dialog, WM_COMMAND, IDOK, 0);
    });
    // Pairs are taken from left to right: in "x||y|||z" the first two of the three bars become a
    // break and the third stays as text before z. The pair that ends "a||b||" is left as it is.
    HTREEITEM item = pane->AddPlacemark(7.5, 46.5, u"Notes", u"a||b||", u"x||y|||z", 0);
    EXPECT_EQ(description, u"a\r\nb||");
    EXPECT_EQ(url, u"x\r\ny\r\n|z");
    ASSERT_NE(item, nullptr);
    mwValue* made = ui::getItemValue(tree, item);
    // A null string and an empty one both count as nothing stored.
    const char16_t* stored = made->find(u"description")->getString();
    EXPECT_TRUE(!stored || !*stored) << "the description shown is not stored";
    EXPECT_DOUBLE_EQ(made->find(u"longitude")->getDouble(), 7.5);
    EXPECT_DOUBLE_EQ(made->find(u"latitude")->getDouble(), 46.5);
}

TEST_F(PlaceDialogs, TheIconBoxSitsWhereTheLanguageWantsIt)
{
    const struct {
        const char16_t* language;
        POINT at;
    } cases[] = { { u"en", { 230, 30 } }, { u"jp", { 310, 35 } } };
    for (const auto& c : cases) {
        at(u"appLanguage").setString(c.language);
        RECT box {};
        then(ui::kAddPlacemarkDialog, [&](HWND dialog) {
            GetWindowRect(iconBox(dialog), &box);
            // GetWindowRect gives screen coordinates. Subtracting the screen position of the
            // client area's origin makes the result independent of where the dialog itself was
            // placed.
            POINT origin { 0, 0 };
            ClientToScreen(dialog, &origin);
            box = { box.left - origin.x, box.top - origin.y, box.right - origin.x, box.bottom - origin.y };
            PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        pane->addPlacemarkAtView();
        EXPECT_EQ(box.left, c.at.x) << toUtf8(c.language);
        EXPECT_EQ(box.top, c.at.y) << toUtf8(c.language);
        EXPECT_EQ(box.right - box.left, 40) << toUtf8(c.language);
    }
}

TEST_F(PlaceDialogs, TheNewFolderButtonMakesTheFolderBesideASelectedPlace)
{
    mwValue* chosen = nullptr;
    then(ui::kAddPlacemarkDialog, [&](HWND dialog) {
        // The chooser shows folders only; a place item stands for one a
        // caller's tree might hold.
        HWND chooser = GetDlgItem(dialog, ui::kPlaceFolderTree);
        HTREEITEM rootItem = reinterpret_cast<HTREEITEM>(SendMessage(chooser, TVM_GETNEXTITEM, TVGN_ROOT, 0));
        EXPECT_EQ(ui::getItemValue(chooser, rootItem), mine);
        HTREEITEM alpsItem = ui::findTreeItemByData(chooser, rootItem, alps);
        EXPECT_EQ(ui::findTreeItemByData(chooser, rootItem, zermatt), nullptr) << "places are not offered";
        // Returning alone would leave the dialog open and the modal call waiting, so the failure
        // is recorded and a cancel posted first.
        if (!alpsItem) {
            ADD_FAILURE() << "Alps is not offered";
            PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
            return;
        }
        TVINSERTSTRUCTW insert;
        insert.parent = alpsItem;
        insert.item.mask = TVIF_TEXT | TVIF_PARAM;
        insert.item.text = const_cast<char16_t*>(u"Zermatt");
        insert.item.param = LPARAM(zermatt);
        HTREEITEM placeItem = reinterpret_cast<HTREEITEM>(SendMessage(chooser, TVM_INSERTITEMW, 0, LPARAM(&insert)));
        SendMessage(chooser, TVM_SELECTITEM, TVGN_CARET, LPARAM(placeItem));
        // Sent and not posted: the folder dialog opens, takes the second step of the script and
        // closes inside this call. Only then can the next line read which folder the chooser has
        // selected.
        SendMessage(dialog, WM_COMMAND, ui::kPlaceNewFolderButton, 0);
        chosen = ui::getItemValue(chooser, nullptr);
        typeAndAccept(dialog, ui::kPlaceNameEdit, u"Hut");
    });
    // This step is queued before the add dialog opens, because the hook needs it while the first
    // step is still running.
    then(ui::kFolderNameDialog, [](HWND dialog) {
        EXPECT_EQ(GetWindowText(dialog), u"New Folder Name");
        EXPECT_EQ(getDlgItemText(dialog, ui::kFolderNameLabel), u"New folder:");
        typeAndAccept(dialog, ui::kFolderNameEdit, u" Huts ");
    });
    HTREEITEM item = pane->addPlacemarkAtView();
    // The name typed was " Huts ", so finding "Huts" in Alps shows both the trimming and that a
    // selected place stands for its parent folder.
    mwValue* huts = childNamed(alps, u"Huts");
    ASSERT_NE(huts, nullptr) << "made beside Zermatt, in Alps";
    EXPECT_EQ(chosen, huts) << "the new folder is chosen";
    ASSERT_NE(item, nullptr);
    mwValue* hut = ui::getItemValue(tree, item);
    EXPECT_EQ(hut->parent, huts);
    EXPECT_EQ(hut->nameText(), u"Hut");
    EXPECT_TRUE(checked(hut));
}

TEST_F(PlaceDialogs, TheFolderDialogRefusesEmptyAndClashingNames)
{
    // The script's current handle follows the last dialog opened, here the folder name dialog, so
    // the responder needs the add dialog's own handle to close it.
    HWND addDialog = nullptr;
    then(ui::kAddPlacemarkDialog, [&](HWND dialog) {
        addDialog = dialog;
        SendMessage(dialog, WM_COMMAND, ui::kPlaceNewFolderButton, 0);
    });
    then(ui::kFolderNameDialog, [](HWND dialog) {
        // Blanks only: the dialog stays open without a word (had it closed,
        // the clash below would name an empty folder).
        SetDlgItemTextW(dialog, ui::kFolderNameEdit, u"   ");
        // Sent so that the blank name is dealt with before the next line replaces it; a posted OK
        // would find "tRIPS" already in the edit.
        SendMessage(dialog, WM_COMMAND, IDOK, 0);
        typeAndAccept(dialog, ui::kFolderNameEdit, u"tRIPS");
    });
    respond = [&](const MessageBoxRequest&) {
        PostMessage(addDialog, WM_COMMAND, IDCANCEL, 0);
        return 0;
    };
    const std::vector<std::u16string> before = childNames(mine);
    EXPECT_EQ(pane->addPlacemarkAtView(), nullptr);
    // Two presses of OK must give a single box, the one for the clash, whose inserts are the name
    // as typed and the name of the folder it clashes in.
    EXPECT_EQ(takeBoxTexts(), std::vector<std::u16string> { message(40090, { u"tRIPS", u"myPlaces" }) });
    EXPECT_EQ(childNames(mine), before);
}

} // namespace
