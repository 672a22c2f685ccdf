// The places pane's commands: the tree's context menus, the operations they
// and the action buttons run on the selected item, the placement dialog and
// the adding of placemarks. Values change first and the tree follows; every
// change of My Places asks for one save (root.saveMyPlaces).
#include "ui/PlacesWnd.h"

#include "app/IdleTour.h"
#include "app/UiFacade.h"
#include "app/ViewFile.h"
#include "common/registry/Type.h"
#include "common/registry/Value.h"
#include "navigation/Cameras.h"
#include "navigation/MotionModel.h"
#include "navigation/ViewState.h"
#include "platform/win/Backend.h"
#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"
#include "platform/win/Input.h"
#include "platform/win/Menu.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Window.h"
#include "ui/MainFrame.h"
#include "ui/PlaceDialogs.h"
#include "ui/PlaceNames.h"
#include "ui/PlaceValues.h"
#include "ui/SkinWnd.h"
#include "ui/TreeHelpers.h"

#include <cmath>
#include <string>

namespace ui {

using namespace win;

namespace {

// Resource strings: the base names of new places and folders and the messages.
constexpr int kNewPlacemarkName = 40120;
constexpr int kNewFolderName = 40121;
constexpr int kMyPlacesCaption = 40091;
constexpr int kDeleteCaption = 40105;
constexpr int kDeleteQuestion = 40106;
constexpr int kFolderWord = 40107;
constexpr int kPlaceWord = 40108;
constexpr int kDeleteDuringTour = 40113;
constexpr int kSelectAPlace = 40114;
constexpr int kRootNotEditable = 40115;
constexpr int kOnlyMyPlacesEditable = 40116;
constexpr int kFolderNotEditable = 40117;
constexpr int kSelectAFolder = 40122;
constexpr int kFoldersOnlyInMyPlaces = 40123;
constexpr int kExportCaption = 40145;
constexpr int kExportFailed = 40146;
// The texts are cut as the buffers they were formatted into would cut them.
constexpr int kWordCapacity = 256;
// Capacities count the terminator of a buffer, so 1024 leaves 1023 characters for the text.
constexpr int kProposedNameCapacity = 1024;
constexpr std::u16string_view kViewFileExtension = u".mwa";

// The pane that the one placement dialog adds to.
CPlacesWnd* placementPane = nullptr;

// Only raises the registry flag; nothing is written to disk here, and without the value the
// request is silently dropped.
void requestSave()
{
    if (mwValue* save = findValue(u"saveMyPlaces"))
        save->setBool(true);
}

void setPlacementCursor(bool on)
{
    if (mwValue* cursor = findValue(u"placementCursor"))
        cursor->setBool(on);
}

bool isFolder(const mwValue* value)
{
    // Compares the exact type: a place is a struct as well, so isStruct would not tell the two
    // apart.
    return value && value->type == gStructType;
}

HTREEITEM commandTreeNext(HWND tree, HTREEITEM item, WPARAM relation)
{
    return reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, relation, LPARAM(item)));
}

HTREEITEM selectedItem(HWND tree)
{
    return tree ? commandTreeNext(tree, nullptr, TVGN_CARET) : nullptr;
}

std::u16string numberText(int n)
{
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

std::u16string resourceText(int id, int capacity)
{
    std::u16string text = formatResourceMessage(id, {});
    // A capacity of 256 keeps at most 255 characters.
    if (text.size() >= size_t(capacity))
        text.resize(size_t(capacity - 1));
    return text;
}

// The first of base, "base (1)", "base (2)", ... that no child of folder is
// named, ignoring case.
std::u16string uniquePlaceName(mwValue* folder, const std::u16string& base)
{
    std::u16string candidate = base;
    // With "Place" and "place (1)" already in the folder, the base and n = 1 both clash and the
    // result is "Place (2)". The number is always put on the base, never on the previous
    // candidate.
    for (int n = 1; hasChildNamed(folder, candidate, nullptr); ++n)
        candidate = base + u" (" + numberText(n) + u")";
    return candidate;
}

// The path the view file goes to: the chosen name's extension becomes
// ".mwa", and a name without one gets it.
std::u16string viewFilePath(std::u16string path)
{
    const size_t slash = path.rfind(u'/');
    const size_t nameStart = slash == std::u16string::npos ? 0 : slash + 1;
    const size_t dot = path.rfind(u'.');
    // The dot must lie past the first character of the last path part. "a.b/view" keeps its
    // folder's dot and becomes "a.b/view.mwa", "view.txt" becomes "view.mwa", and ".view" is taken
    // as a name without extension and becomes ".view.mwa".
    if (dot != std::u16string::npos && dot > nameStart)
        path.resize(dot);
    return path + std::u16string(kViewFileExtension);
}

intptr_t placementProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace

// What the placement dialog's procedure may reach of its pane.
struct PlacementDialogAccess {
    static void accepted(CPlacesWnd& pane)
    {
        // Closed first because addPlacemarkAtView stays in a modal dialog until the user answers;
        // by then the pane has already let go of this one.
        pane.closePlacementDialog();
        pane.addPlacemarkAtView();
    }
    static void cancelled(CPlacesWnd& pane) { pane.closePlacementDialog(); }
};

namespace {

// Serves the modeless placement dialog. It learns its pane from a WM_USER message sent after
// creation, and it hands OK and Cancel on to that pane through PlacementDialogAccess. Until the
// pane is known, either button only ends the dialog and resets the cursor.
intptr_t placementProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        // With Close greyed in the system menu, the dialog is left through its OK and Cancel
        // commands, which put the cursor back.
        EnableMenuItem(GetSystemMenu(dialog, false), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
        setPlacementCursor(true);
        return 1;
    case WM_USER:
        if (wParam == 1)
            placementPane = reinterpret_cast<CPlacesWnd*>(lParam);
        return 1;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 2);
            // Reset before the pane is told, since accepting runs another dialog and would
            // otherwise keep the placement cursor on for as long as that is open.
            setPlacementCursor(false);
            if (placementPane) {
                if (LOWORD(wParam) == IDOK)
                    PlacementDialogAccess::accepted(*placementPane);
                else
                    PlacementDialogAccess::cancelled(*placementPane);
            }
        }
        return 1;
    default:
        return 0;
    }
}

} // namespace

// Runs a command on the item selected at this moment. True means that the id is one of the pane's,
// not that anything was done: the operations refuse unsuitable selections themselves.
bool CPlacesWnd::OnPlacesCommand(int id)
{
    HWND treeWindow = tree();
    switch (id) {
    case kPlacementCommand:
        openPlacementDialog();
        return true;
    case kEditCommand:
        editSelected();
        return true;
    case kRenameCommand:
        renameSelected();
        return true;
    case kDeleteCommand:
        deleteSelected();
        return true;
    case kNewFolderCommand:
        newFolder();
        return true;
    case kFlyToCommand:
        // A selected folder is ignored, and the flight is not entered in the recent places.
        if (mwValue* value = getItemValue(treeWindow, selectedItem(treeWindow)); isPlaceValue(value))
            flyToPlace(value, false);
        return true;
    case kEmailCommand:
        if (mwValue* value = getItemValue(treeWindow, selectedItem(treeWindow))) {
            const std::u16string subject(displayName(value));
            // A mailer set on the pane takes precedence over the main frame; with neither, the
            // command does nothing.
            if (mailer_)
                mailer_(value, subject);
            else if (MainFrame* frame = MainFrame::current())
                frame->EmailPlace(value, subject);
        }
        return true;
    case kSetToViewCommand:
        setSelectedToView();
        return true;
    case kExportCommand:
        exportSelected();
        return true;
    default:
        return false;
    }
}

void CPlacesWnd::OnFirstAction()
{
    openPlacementDialog();
}

void CPlacesWnd::OnSecondAction()
{
    editSelected();
}

// Chooses the menu by where the item is and what it holds. Outside My Places only places have a
// menu; 0 for a folder there, or for an item without a value, means that none is shown.
int CPlacesWnd::ContextMenuFor(HTREEITEM item)
{
    mwValue* value = getItemValue(tree(), item);
    if (!item || !value)
        return 0;
    if (isInMyPlaces(item))
        return isFolder(value) ? kFolderMenu : kPlaceMenu;
    return isPlaceValue(value) ? kOtherPlaceMenu : 0;
}

void CPlacesWnd::onContextMenu()
{
    HWND treeWindow = tree();
    TVHITTESTINFO hit;
    GetCursorPos(&hit.pt);
    // Kept because the conversion below overwrites hit.pt: the hit test wants client coordinates,
    // the popup menu screen coordinates.
    const POINT screen = hit.pt;
    ScreenToClient(treeWindow, &hit.pt);
    HTREEITEM item = reinterpret_cast<HTREEITEM>(SendMessage(treeWindow, TVM_HITTEST, 0, LPARAM(&hit)));
    if (!item)
        return;
    // The menu's commands act on the selection, and a right click alone does not move it, so the
    // item under the cursor is selected first.
    SendMessage(treeWindow, TVM_SELECTITEM, TVGN_CARET, LPARAM(item));
    const int menuId = ContextMenuFor(item);
    if (!menuId)
        return;
    HMENU menu = LoadMenuW(uiResourceModule(), UINT(menuId));
    if (!menu)
        return;
    // The popup is the first submenu of the loaded menu, as a menu resource's top level is a bar.
    // The chosen command is sent to the pane's window; nothing is returned here.
    TrackPopupMenu(GetSubMenu(menu, 0), TPM_RIGHTBUTTON, screen.x, screen.y, 0, window(), nullptr);
    DestroyMenu(menu);
}

void CPlacesWnd::renameSelected()
{
    HWND treeWindow = tree();
    HTREEITEM item = selectedItem(treeWindow);
    if (!item)
        return;
    // Only opens the label editor; the value keeps its name at this point.
    if (isInsideMyPlaces(item))
        SendMessage(treeWindow, TVM_EDITLABELW, 0, LPARAM(item));
    else
        MessageBeep(0);
}

// Deletes the selected entry with everything below it after a question. The steps have a fixed
// order: states and placemarks, then the tree item, then the value, so that nothing is left
// pointing at a destroyed value.
void CPlacesWnd::deleteSelected()
{
    HWND treeWindow = tree();
    HTREEITEM item = selectedItem(treeWindow);
    mwValue* value = getItemValue(treeWindow, item);
    if (!isInsideMyPlaces(item) || !value)
        return;
    const std::u16string kind = resourceText(isFolder(value) ? kFolderWord : kPlaceWord, kWordCapacity);
    std::u16string quoted = u"\"" + std::u16string(displayName(value)) + u"\"";
    if (quoted.size() >= size_t(kWordCapacity))
        quoted.resize(size_t(kWordCapacity - 1));
    mwValue* touring = findValue(u"demoMode.isActive");
    // A running tour gets its own question, because a yes also stops the tour; a no leaves it
    // running.
    const int question = touring && touring->getBool() ? kDeleteDuringTour : kDeleteQuestion;
    if (showErrorBox(question, kDeleteCaption, MB_YESNO | MB_ICONQUESTION, { kind, quoted }) != IDYES)
        return;
    stopDemoMode();
    // The tree item may have gone while the question was up (a refill).
    item = findTreeItemByData(treeWindow, myRoot_, value);
    // The value is read only after the tree has been found to hold it still. The root itself and a
    // value without a parent are never deleted.
    if (!item || item == myRoot_ || !value->parent)
        return;
    // States are keyed by address: they and their placemarks go before the
    // value, whose address a later value may take.
    states_->purgeSubtree(value);
    // Fetched while the item still exists; once it is deleted its parent can no longer be asked
    // for.
    HTREEITEM parentItem = commandTreeNext(treeWindow, item, TVGN_PARENT);
    SendMessage(treeWindow, TVM_DELETEITEM, 0, LPARAM(item));
    value->destroy(); // leaves its parent by identity, never by name
    // Comes after the removal, so that the folders above are judged by the children that remain.
    settleFrom(parentItem);
    requestSave();
}

void CPlacesWnd::newFolder()
{
    HWND treeWindow = tree();
    HTREEITEM item = selectedItem(treeWindow);
    mwValue* folder = getItemValue(treeWindow, item);
    if (!item || !folder)
        return;
    if (!isFolder(folder)) {
        showErrorBox(kSelectAFolder, kMyPlacesCaption, MB_ICONERROR);
        return;
    }
    if (!isInMyPlaces(item)) {
        showErrorBox(kFoldersOnlyInMyPlaces, kMyPlacesCaption, MB_ICONERROR);
        return;
    }
    const std::u16string base = resourceText(kNewFolderName, kWordCapacity);
    std::u16string name = base;
    // Numbering starts at 2 and has no brackets, unlike that of places: with "Folder" and "Folder
    // 2" taken, the new one is "Folder 3".
    for (int n = 2; !isAcceptablePlaceName(folder, name, nullptr); ++n)
        name = base + u" " + numberText(n);
    mwValue* made = makeFolder(name.c_str(), folder);
    // The state starts unchecked with a check box, which is what the state image of the item
    // inserted below shows.
    states_->insertState(made, true);

    TVINSERTSTRUCTW insert;
    insert.parent = item;
    insert.insertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_PARAM | TVIF_STATE | TVIF_SELECTEDIMAGE;
    insert.item.text = name.data();
    insert.item.image = insert.item.selectedImage = kClosedFolder;
    insert.item.state = TVIS_SELECTED | INDEXTOSTATEIMAGEMASK(kUnchecked);
    insert.item.stateMask = TVIS_SELECTED | TVIS_STATEIMAGEMASK;
    insert.item.param = LPARAM(made);
    HTREEITEM madeItem = reinterpret_cast<HTREEITEM>(SendMessage(treeWindow, TVM_INSERTITEMW, 0, LPARAM(&insert)));
    requestSave();
    // The folder exists and its save is requested even when the tree could not take an item; only
    // the display steps are left out.
    if (!madeItem)
        return;
    // An empty folder holds no unchecked child: its parent's check stands.
    SendMessage(treeWindow, TVM_EXPAND, TVE_EXPAND, LPARAM(item));
    // The folder already has a usable name and is in My Places; selecting it and opening its label
    // merely offers the user a better one.
    SendMessage(treeWindow, TVM_SELECTITEM, TVGN_CARET, LPARAM(madeItem));
    SendMessage(treeWindow, TVM_EDITLABELW, 0, LPARAM(madeItem));
}

void CPlacesWnd::editSelected()
{
    HWND treeWindow = tree();
    HTREEITEM item = selectedItem(treeWindow);
    mwValue* value = getItemValue(treeWindow, item);
    if (!item) {
        showErrorBox(kSelectAPlace, kMyPlacesCaption, MB_OK);
        return;
    }
    // The root comes first so that it gets its own message instead of a later one. A null value
    // fails isPlaceValue, so the dialog below is only made for a real place.
    const int refusal = item == myRoot_ ? kRootNotEditable
        : !isInMyPlaces(item)           ? kOnlyMyPlacesEditable
        : !isPlaceValue(value)          ? kFolderNotEditable
                                        : 0;
    if (refusal) {
        showErrorBox(refusal, kMyPlacesCaption, MB_ICONERROR);
        return;
    }
    CEditPlacemarkDlg dialog(value);
    if (dialog.DoModal(GetActiveWindow()) != IDOK || !dialog.changed())
        return;
    // Looked up again by value, since a refill during the modal dialog may have replaced the
    // tree's items.
    item = findTreeItemByData(treeWindow, myRoot_, value);
    if (!item)
        return;
    std::u16string text(displayName(value));
    TVITEMW change;
    change.mask = TVIF_TEXT | TVIF_HANDLE;
    change.item = item;
    change.text = text.data();
    SendMessage(treeWindow, TVM_SETITEMW, 0, LPARAM(&change));
    if (PlaceItemState* state = states_->find(value)) {
        // Marks the state as seen in the current generation, so that a purgeUnseen before the next
        // refill keeps it.
        state->generation = states_->generation();
        if (state->checked()) {
            // The placemark carries the name and icon: make it again.
            states_->uncheckState(*state);
            states_->checkState(*state);
            // Making the placemark can fail, and checkState then leaves the place unchecked; the
            // box and the folders above must follow.
            if (!state->checked()) {
                setStateImage(item, kUnchecked);
                settleFrom(commandTreeNext(treeWindow, item, TVGN_PARENT));
            }
        }
    }
    // Asks for a new frame, so that the changed placemark appears.
    if (mwValue* draw = findValue(u"model.draw"))
        draw->setBool(true);
}

void CPlacesWnd::setSelectedToView()
{
    HWND treeWindow = tree();
    HTREEITEM item = selectedItem(treeWindow);
    mwValue* value = getItemValue(treeWindow, item);
    if (!isInsideMyPlaces(item) || !isPlaceValue(value))
        return;
    PlaceItemState* old = states_->find(value);
    // Remembered as a plain bool because the purge below erases the state that old points to.
    const bool wasChecked = old && old->checked();
    // The placemark stands where the place was: it goes with its state.
    states_->purgeSubtree(value);
    takeCurrentView(*value);
    // The fresh state is unchecked, so the earlier check is restored below through checkState,
    // which builds the placemark at the new position.
    states_->insertState(value, true);
    if (wasChecked) {
        if (PlaceItemState* state = states_->find(value)) {
            states_->checkState(*state);
            if (!state->checked()) {
                setStateImage(item, kUnchecked);
                settleFrom(commandTreeNext(treeWindow, item, TVGN_PARENT));
            }
        }
    }
    requestSave();
}

void CPlacesWnd::exportSelected()
{
    HWND treeWindow = tree();
    mwValue* value = getItemValue(treeWindow, selectedItem(treeWindow));
    if (!isPlaceValue(value))
        return;
    // A "/" in the place's name would make the proposal a path.
    std::u16string proposed(displayName(value));
    for (char16_t& c : proposed)
        if (c == u'/')
            c = u'_';
    // 1024 less the terminator and the four characters of ".mwa" leaves 1019, so a long name is
    // shortened and never its extension.
    const size_t room = size_t(kProposedNameCapacity - 1) - kViewFileExtension.size();
    if (proposed.size() > room)
        proposed.resize(room);
    proposed += kViewFileExtension;
    // The proposal goes in and the chosen path comes back in the same string; any result but 0
    // ends the export without a message.
    if (showSaveFileDialog({ { u"MWA File", u"*.mwa" } }, kViewFileExtension, proposed) != 0)
        return;
    if (!writePlaceViewFile(viewFilePath(proposed), value))
        showErrorBox(kExportFailed, kExportCaption, MB_ICONERROR);
}

// ---------------------------------------------------------------------------
// Adding placemarks

void CPlacesWnd::openPlacementDialog()
{
    // One placement dialog per pane: while it is open, a second request only beeps.
    if (placementDialog_) {
        MessageBeep(MB_ICONASTERISK);
        return;
    }
    HWND owner = FindWindow(kSkinWindowClass, u"");
    placementDialog_ = CreateDialogParamW(uiResourceModule(), kPlacementDialog, owner, placementProcedure, 0);
    if (!placementDialog_)
        return;
    // Movement is stopped only once the dialog exists, so a failed creation leaves the view as it
    // was.
    if (ViewState* view = cameras().viewState; view && view->current)
        view->current->stop();
    // WM_INITDIALOG has already run inside the creation call, so the procedure gets its pane by
    // this separate message, before the dialog is shown and can be answered.
    SendMessage(placementDialog_, WM_USER, 1, LPARAM(this));
    ShowWindow(placementDialog_, SW_SHOW);
}

void CPlacesWnd::closePlacementDialog()
{
    // The pointer is shared by all panes, so it is cleared only while it still names this one.
    if (placementPane == this)
        placementPane = nullptr;
    // The dialog closes from inside its own procedure: it is hidden now and
    // destroyed with the next one or the pane.
    if (retiredPlacement_ && IsWindow(retiredPlacement_))
        DestroyWindow(retiredPlacement_);
    // At most one closed dialog waits for destruction. Clearing placementDialog_ is what lets
    // openPlacementDialog make the next one.
    retiredPlacement_ = placementDialog_;
    placementDialog_ = nullptr;
}

// Brings the checks of folder and its ancestors into line, from the bottom up, since each folder's
// check depends on those below it. The walk ends at the top or at a folder without children: when
// the last child of a folder goes, that folder's check is unchanged and so its ancestors need
// nothing.
void CPlacesWnd::settleFrom(HTREEITEM folder)
{
    HWND treeWindow = tree();
    // An emptied folder keeps its check: it holds nothing to agree with.
    for (HTREEITEM up = folder; up && commandTreeNext(treeWindow, up, TVGN_CHILD);
         up = commandTreeNext(treeWindow, up, TVGN_PARENT))
        settleFolder(up);
}

HTREEITEM CPlacesWnd::addPlacemarkAtView()
{
    return runAddDialog({}, {}, {}, 0, nullptr);
}

HTREEITEM CPlacesWnd::AddPlacemark(double longitude, double latitude, std::u16string_view name,
    std::u16string_view description, std::u16string_view url, int iconId)
{
    const double position[2] = { longitude, latitude };
    // The array is a local, which is enough because runAddDialog returns only after the modal
    // dialog is done with.
    return runAddDialog(name, description, url, iconId, position);
}

// The common path of both ways to add: it proposes a free name, lets the dialog make the place,
// then moves, checks and shows it. A null position means that the place stays where the current
// view put it.
HTREEITEM CPlacesWnd::runAddDialog(std::u16string_view name, std::u16string_view description, std::u16string_view url,
    int iconId, const double* position)
{
    mwValue* mine = findValue(u"export.places.myPlaces");
    const std::u16string base = name.empty() ? resourceText(kNewPlacemarkName, kProposedNameCapacity)
                                             : std::u16string(name.substr(0, kProposedNameCapacity - 1));
    CAddPlacemarkDlg dialog;
    // Free only among the direct children of My Places, as the folder is not chosen until the
    // dialog runs.
    dialog.SetName(uniquePlaceName(mine, base));
    dialog.SetDescription(description);
    dialog.SetUrl(url);
    dialog.SetIconGid(iconId);
    if (dialog.DoModal(GetActiveWindow()) != IDOK)
        return nullptr;
    mwValue* place = dialog.place();
    if (!place)
        return nullptr;
    // A position from elsewhere reaches the globe only when it is one.
    if (position && std::isfinite(position[0]) && std::isfinite(position[1]) && std::fabs(position[0]) <= 180.0
        && std::fabs(position[1]) <= 90.0) {
        // Reached for finite values up to and including 180 and 90. A longitude of 200 or a NaN is
        // ignored, and the place stays at the view's position.
        if (mwValue* field = place->find(u"longitude"))
            field->setDouble(position[0]);
        if (mwValue* field = place->find(u"latitude"))
            field->setDouble(position[1]);
    }
    states_->insertState(place, true);
    // A new place is shown on the globe at once. If its placemark cannot be made the state stays
    // unchecked, and showNewPlace draws the box from that state.
    if (PlaceItemState* state = states_->find(place))
        states_->checkState(*state);
    return showNewPlace(place);
}

HTREEITEM CPlacesWnd::showNewPlace(mwValue* place)
{
    HWND treeWindow = tree();
    // Without a tree or its root the place still exists with its state; only the item is missing,
    // and null says so.
    if (!treeWindow || !myRoot_)
        return nullptr;
    HTREEITEM made = nullptr;
    if (HTREEITEM folderItem = findTreeItemByData(treeWindow, myRoot_, place->parent)) {
        PlaceItemState* state = states_->find(place);
        std::u16string text(displayName(place));
        TVINSERTSTRUCTW insert;
        insert.parent = folderItem;
        insert.insertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_PARAM | TVIF_STATE | TVIF_SELECTEDIMAGE;
        insert.item.text = text.data();
        insert.item.image = insert.item.selectedImage = kPlaceImage;
        insert.item.state = INDEXTOSTATEIMAGEMASK(state && state->checked() ? kChecked : kUnchecked);
        insert.item.stateMask = TVIS_STATEIMAGEMASK;
        insert.item.param = LPARAM(place);
        made = reinterpret_cast<HTREEITEM>(SendMessage(treeWindow, TVM_INSERTITEMW, 0, LPARAM(&insert)));
        // The new child may disagree with the check of its folder, so the folders above are
        // settled once it is in the tree.
        if (made)
            settleFrom(folderItem);
    } else {
        // A folder made in the dialog has no item yet.
        Refresh(kRefreshMine);
        made = findTreeItemByData(treeWindow, myRoot_, place);
    }
    if (made) {
        SetFocus(treeWindow);
        // Scrolls the item to the top of the view; the next message is the one that selects it.
        SendMessage(treeWindow, TVM_SELECTITEM, TVGN_FIRSTVISIBLE, LPARAM(made));
        SendMessage(treeWindow, TVM_SELECTITEM, TVGN_CARET, LPARAM(made));
    }
    return made;
}

} // namespace ui
