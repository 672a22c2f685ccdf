// The common-controls page of ui_demo: every control the panes and dialogs
// use, filled with a few items, for trying them by hand. What each control
// tells its parent is printed as it arrives.
#include "ControlsDemo.h"
#include "DemoDisplay.h"
#include "WindowPng.h"

#include "platform/win/CommonControls.h"
#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"
#include "platform/win/Gdi.h"
#include "platform/win/Input.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"
#include "platform/winx11/X11Backend.h"

#include "common/base/Utf8.h"

#include <cstdio>
#include <iterator>
#include <string>

namespace {

using namespace win;

// Ids given to the controls in controlsTemplate; they come back as idFrom in WM_NOTIFY and in the
// low word of wParam in WM_COMMAND, where controlsProc and printNotice compare them.
enum : int {
    kTree = 100,
    kList = 101,
    kTrackbar = 102,
    kTabs = 103,
    kCombo = 104,
    kOpenButton = 105,
    kSaveButton = 106,
    kTrackbarValue = 107,
};

// Cells of the places strip: 1 unchecked, 2 checked, 3 closed folder, 4 open folder, 5 place.
constexpr UINT kPlacesStrip = 129;
constexpr UINT kLayersStrip = 10100;
// Red and blue full, green zero: the value reads the same in RGB and in BGR order.
constexpr COLORREF kStripKey = 0xFF00FF;
// Cells count from 1 because a tree view takes state image 0 as "no state image". The first two
// can therefore serve directly as the two states of a check box.
enum : int { kUnchecked = 1, kChecked = 2, kClosedFolder = 3, kOpenFolder = 4, kPlace = 5 };

// State shared by the window procedure and its helpers. runControlsDemo fills the image lists
// before the dialog exists, since WM_INITDIALOG hands them to the controls. A non-null dragImage
// is also the flag that a drag is running.
struct Demo {
    const ResourceModule* module = nullptr;
    HIMAGELIST places = nullptr;
    HIMAGELIST layers = nullptr;
    HIMAGELIST dragImage = nullptr; // while a tree item is dragged
    // Set together with dragImage and used for the printed line only: a drop moves nothing in the
    // tree.
    HTREEITEM dragged = nullptr;
};
Demo demo;

const FileDialogFilterEntry kFilters[] = {
    { u"Places (*.kml;*.kmz)", u"*.kml;*.kmz" },
    { u"Pictures (*.jpg;*.png)", u"*.jpg;*.jpeg;*.png" },
    { u"All files (*.*)", u"*.*" },
};

// Returns a temporary, so a c_str() taken from it inside a printf argument lasts until that call
// is over.
std::string narrow(std::u16string_view text)
{
    return toUtf8(text);
}

// Appends an item after its siblings, so the order of calls is the order on screen. The handle
// returned is what a later call passes as parent to build the next level.
HTREEITEM addTreeItem(HWND tree, HTREEITEM parent, const char16_t* text, bool bold, bool checked, bool folder = false)
{
    TVINSERTSTRUCTW insert;
    insert.parent = parent;
    insert.insertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_STATE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    insert.item.image = folder ? kClosedFolder : kPlace;
    insert.item.selectedImage = folder ? kOpenFolder : kPlace;
    // The struct has a writable text pointer because it also serves for reading text back; an
    // insert only reads from it.
    insert.item.text = const_cast<char16_t*>(text);
    // The state image index is kept in bits 12 to 15 of the state, next to flags such as bold:
    // checked gives 2 << 12 = 0x2000, unchecked 0x1000. stateMask has to name both groups of bits
    // for them to be applied.
    insert.item.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1) | (bold ? TVIS_BOLD : 0u);
    insert.item.stateMask = TVIS_STATEIMAGEMASK | TVIS_BOLD;
    return reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_INSERTITEMW, 0, LPARAM(&insert)));
}

void fillTree(HWND tree)
{
    // One strip serves as both lists: cells 1 and 2 are drawn as check boxes through the state
    // list, cells 3 to 5 as icons through the normal list.
    SendMessage(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, LPARAM(demo.places));
    SendMessage(tree, TVM_SETIMAGELIST, TVSIL_STATE, LPARAM(demo.places));
    HTREEITEM places = addTreeItem(tree, TVI_ROOT, u"My Places", true, true, true);
    HTREEITEM tour = addTreeItem(tree, places, u"Sightseeing", false, true, true);
    for (const char16_t* name : { u"Harbour", u"Old town", u"Lighthouse" })
        addTreeItem(tree, tour, name, false, true);
    addTreeItem(tree, places, u"Hiking", false, false);
    HTREEITEM temporary = addTreeItem(tree, TVI_ROOT, u"Temporary Places", true, false, true);
    addTreeItem(tree, temporary, u"Search result", false, false);
    // Expanding comes after the inserts, as an item without children has nothing to open.
    // "Temporary Places" is left closed, so there is one to open by hand.
    SendMessage(tree, TVM_EXPAND, TVE_EXPAND, LPARAM(places));
    SendMessage(tree, TVM_EXPAND, TVE_EXPAND, LPARAM(tour));
}

void fillList(HWND list)
{
    RECT area;
    GetClientRect(list, &area);
    LVCOLUMNW column;
    column.mask = LVCF_WIDTH;
    // Report view shows items only through columns, so there has to be one even though the header
    // is hidden; it takes the full client width.
    column.width = area.right - area.left;
    SendMessage(list, LVM_INSERTCOLUMNW, 0, LPARAM(&column));
    SendMessage(list, LVM_SETIMAGELIST, LVSIL_SMALL, LPARAM(demo.layers));
    const char16_t* names[] = { u"Borders", u"Roads", u"Lodging", u"Dining", u"Terrain", u"Parks", u"Transit" };
    for (int i = 0; i < int(std::size(names)); ++i) {
        LVITEMW item;
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.item = i;
        item.text = const_cast<char16_t*>(names[i]);
        // The seven names get images 0 to 6; the remainder would matter from a ninth name on,
        // which would start again at image 0.
        item.image = i % 8;
        item.param = i;
        SendMessage(list, LVM_INSERTITEMW, 0, LPARAM(&item));
    }
}

// Fills the tabs and the combo box, and also sets up the trackbar and the number beside it.
void fillTabsAndCombo(HWND dialog)
{
    HWND tabs = GetDlgItem(dialog, kTabs);
    const char16_t* pages[] = { u"General", u"3D View", u"Cache", u"Navigation" };
    for (int i = 0; i < int(std::size(pages)); ++i) {
        TCITEMW tab;
        tab.mask = TCIF_TEXT;
        tab.text = const_cast<char16_t*>(pages[i]);
        SendMessage(tabs, TCM_INSERTITEMW, WPARAM(i), LPARAM(&tab));
    }
    HWND combo = GetDlgItem(dialog, kCombo);
    SendMessage(combo, CBEM_SETIMAGELIST, 0, LPARAM(demo.places));
    const char16_t* icons[] = { u"Unchecked", u"Checked", u"Closed folder", u"Open folder", u"Place" };
    for (int i = 0; i < int(std::size(icons)); ++i) {
        COMBOBOXEXITEMW item;
        item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_LPARAM;
        item.item = i;
        item.text = const_cast<char16_t*>(icons[i]);
        // The names above must stay in the order of the strip's cells: i = 2, "Closed folder",
        // gives 1 + 2 = 3, which is kClosedFolder.
        item.image = item.selectedImage = kUnchecked + i;
        item.param = i;
        SendMessage(combo, CBEM_INSERTITEMW, 0, LPARAM(&item));
    }
    SendMessage(combo, CB_SETCURSEL, 0, 0);
    HWND trackbar = GetDlgItem(dialog, kTrackbar);
    // The range is packed as minimum in the low word and maximum in the high word.
    SendMessage(trackbar, TBM_SETRANGE, true, MAKELPARAM(0, 100));
    SendMessage(trackbar, TBM_SETPOS, true, 40);
    // Setting the position by message sends no WM_HSCROLL, so the first number is written here and
    // must match the position set above. Later ones come from controlsProc.
    SetDlgItemInt(dialog, kTrackbarValue, 40, false);
}

// Runs the open or the save dialog, modal to the page, with the same options for both, and prints
// the outcome.
void runFileDialog(HWND dialog, bool save)
{
    // Starts empty, so no name is proposed, and receives the chosen path; the size passed below
    // includes the terminating zero.
    char16_t name[4096] = u"";
    FileDialogOptions options;
    options.owner = dialog;
    options.filters = kFilters;
    options.filterCount = int(std::size(kFilters));
    options.defaultExtension = u"kml";
    options.fileName = name;
    options.fileNameMax = int(std::size(name));
    BOOL chosen = save ? GetSaveFileNameW(&options) : GetOpenFileNameW(&options);
    // False means cancelled as well as failed. The extended error tells them apart: it is 0 after
    // a cancel.
    if (chosen)
        std::printf("%s dialog: %s (filter %d)\n", save ? "save" : "open", narrow(name).c_str(), options.filterIndex);
    else
        std::printf("%s dialog: none, error %u\n", save ? "save" : "open", unsigned(CommDlgExtendedError()));
}

// A click on a state image flips the check box, as the places pane does.
void toggleCheckBox(HWND tree)
{
    // NM_CLICK brings only the plain header without a position, so the place of the click is taken
    // from the cursor and turned into tree coordinates for the hit test.
    TVHITTESTINFO hit;
    GetCursorPos(&hit.pt);
    ScreenToClient(tree, &hit.pt);
    SendMessage(tree, TVM_HITTEST, 0, LPARAM(&hit));
    if (!hit.item || !(hit.flags & TVHT_ONITEMSTATEICON))
        return;
    TVITEMW item;
    item.mask = TVIF_STATE | TVIF_HANDLE;
    item.item = hit.item;
    // The mask limits both the read and the write below to the state image bits, so bold,
    // selection and expansion stay as they are.
    item.stateMask = TVIS_STATEIMAGEMASK;
    SendMessage(tree, TVM_GETITEMW, 0, LPARAM(&item));
    bool checked = (item.state & TVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(kChecked);
    item.state = INDEXTOSTATEIMAGEMASK(checked ? kUnchecked : kChecked);
    SendMessage(tree, TVM_SETITEMW, 0, LPARAM(&item));
    std::printf("tree: %s\n", checked ? "unchecked" : "checked");
}

// Starts a drag that dragTo continues and ends. If the tree gives no drag image, dragImage stays
// null and the later mouse messages are ignored, so no drag takes place.
void beginDrag(HWND dialog, const NMTREEVIEWW& start)
{
    HWND tree = start.header.from;
    // The image list made here belongs to the caller; dragTo destroys it at the end of the drag.
    demo.dragImage
        = reinterpret_cast<HIMAGELIST>(SendMessage(tree, TVM_CREATEDRAGIMAGE, 0, LPARAM(start.itemNew.item)));
    if (!demo.dragImage)
        return;
    demo.dragged = start.itemNew.item;
    // ptDrag is in the tree's client coordinates, while the drag image is placed relative to the
    // desktop window.
    POINT at = start.ptDrag;
    ClientToScreen(tree, &at);
    ImageList_BeginDrag(demo.dragImage, 0, 0, 0);
    ImageList_DragEnter(GetDesktopWindow(), at.x, at.y);
    // With the capture on the dialog, mouse moves and the button release reach controlsProc even
    // while the cursor is over the tree or outside the window.
    SetCapture(dialog);
}

// Gives the item whose icon, label or state image lies under the point. Indentation and empty
// space give null, which clears the drop highlight when dragTo passes it on.
HTREEITEM dropTarget(HWND tree, POINT screen)
{
    TVHITTESTINFO hit;
    hit.pt = screen;
    ScreenToClient(tree, &hit.pt);
    SendMessage(tree, TVM_HITTEST, 0, LPARAM(&hit));
    return (hit.flags & TVHT_ONITEM) ? hit.item : nullptr;
}

// Moves the drag image and the highlight while dropped is false; with dropped true it takes the
// drag down and prints source and target.
void dragTo(HWND dialog, bool dropped)
{
    HWND tree = GetDlgItem(dialog, kTree);
    POINT at;
    GetCursorPos(&at);
    HTREEITEM target = dropTarget(tree, at);
    if (!dropped) {
        ImageList_DragMove(at.x, at.y);
        // The image is hidden while the highlight changes, because the tree repaints underneath it
        // and the saved background would otherwise be put back over the new drawing.
        ImageList_DragShowNolock(false);
        SendMessage(tree, TVM_SELECTITEM, TVGN_DROPHILITE, LPARAM(target));
        ImageList_DragShowNolock(true);
        return;
    }
    // The drag image leaves the screen first, so the highlight is cleared on a tree that has
    // nothing drawn over it.
    ImageList_DragLeave(GetDesktopWindow());
    ImageList_EndDrag();
    ReleaseCapture();
    SendMessage(tree, TVM_SELECTITEM, TVGN_DROPHILITE, 0);
    ImageList_Destroy(demo.dragImage);
    demo.dragImage = nullptr;
    std::printf("tree: item %p dropped on %p\n", static_cast<void*>(demo.dragged), static_cast<void*>(target));
    demo.dragged = nullptr;
}

void printNotice(HWND dialog, const NMHDR& header)
{
    std::printf("notify from %d: code %d", int(header.idFrom), header.code);
    // The longer notification structs begin with the NMHDR, so the header can be cast to them, but
    // only once sender and code show which struct was sent.
    if (header.idFrom == kTree
        && (header.code == TVN_SELCHANGEDW || header.code == TVN_ITEMEXPANDINGW || header.code == TVN_BEGINDRAGW)) {
        const auto& change = reinterpret_cast<const NMTREEVIEWW&>(header);
        std::printf(", item %p, action %u", static_cast<void*>(change.itemNew.item), change.action);
    }
    if (header.idFrom == kList && header.code == LVN_ITEMCHANGED) {
        const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
        std::printf(", item %d, state %#x -> %#x", change.item, change.oldState, change.newState);
    }
    if (header.idFrom == kTabs && header.code == TCN_SELCHANGE) {
        RECT page;
        GetClientRect(header.from, &page);
        // False turns the control's own rectangle into the area left for a page below the tabs;
        // true would compute the reverse.
        SendMessage(header.from, TCM_ADJUSTRECT, false, LPARAM(&page));
        std::printf(", page %d, area %d,%d-%d,%d", int(SendMessage(header.from, TCM_GETCURSEL, 0, 0)), page.left,
            page.top, page.right, page.bottom);
    }
    std::printf("\n");
    (void)dialog;
}

// True means the message was handled, false leaves it to the dialog's default processing. A
// notification's own answer travels separately, through setDialogMessageResult.
intptr_t controlsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        fillTree(GetDlgItem(dialog, kTree));
        fillList(GetDlgItem(dialog, kList));
        fillTabsAndCombo(dialog);
        // True lets the dialog manager put the focus on the first control that takes it.
        return true;
    case WM_NOTIFY: {
        const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
        printNotice(dialog, header);
        if (header.idFrom == kTree && header.code == NM_CLICK)
            toggleCheckBox(header.from);
        if (header.idFrom == kTree && header.code == TVN_BEGINDRAGW)
            beginDrag(dialog, reinterpret_cast<const NMTREEVIEWW&>(header));
        // A label edit keeps the text typed.
        if (header.code == TVN_ENDLABELEDITW)
            setDialogMessageResult(dialog, 1);
        return true;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
        // Outside a drag these are ordinary mouse messages and go to the default processing.
        if (!demo.dragImage)
            return false;
        dragTo(dialog, message == WM_LBUTTONUP);
        return true;
    case WM_CAPTURECHANGED:
        if (demo.dragImage && reinterpret_cast<HWND>(lParam) != dialog)
            dragTo(dialog, true);
        return false;
    case WM_HSCROLL: {
        // The position is asked from the trackbar, whose handle is in lParam, since wParam carries
        // it only for the thumb codes and not for keys or page clicks.
        int position = int(SendMessage(reinterpret_cast<HWND>(lParam), TBM_GETPOS, 0, 0));
        SetDlgItemInt(dialog, kTrackbarValue, UINT(position), false);
        std::printf("trackbar: code %d, position %d\n", LOWORD(wParam), position);
        return true;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kOpenButton:
        case kSaveButton:
            runFileDialog(dialog, LOWORD(wParam) == kSaveButton);
            return true;
        case kCombo:
            if (HIWORD(wParam) == CBN_SELCHANGE)
                std::printf("combo: selection %d\n", int(SendDlgItemMessageW(dialog, kCombo, CB_GETCURSEL, 0, 0)));
            return true;
        // The Close button sends IDOK; IDCANCEL has no button here and comes from Escape or the
        // caption's close box. The id becomes the result of the modal dialog.
        case IDOK:
        case IDCANCEL:
            EndDialog(dialog, LOWORD(wParam));
            return true;
        }
        return false;
    }
    return false;
}

// Builds the page in dialog units, which scale with the font. The order of the items is also the
// tab order.
DialogTemplate controlsTemplate()
{
    constexpr DWORD kShown = DWORD(WS_CHILD) | DWORD(WS_VISIBLE);
    // Each control that takes the focus starts its own group, so Tab stops at each and the arrow
    // keys do not wander between neighbours.
    constexpr DWORD kStop = kShown | DWORD(WS_TABSTOP) | DWORD(WS_GROUP);
    DialogTemplate page;
    // The right column ends at 333, for example 175 + 158 for the list and 283 + 50 for Close,
    // which leaves the same margin of 7 as on the left.
    page.cx = 340;
    page.cy = 230;
    page.style = DWORD(WS_POPUP) | DWORD(WS_CAPTION) | DWORD(WS_SYSMENU) | DWORD(DS_MODALFRAME) | DWORD(DS_CENTER);
    page.caption = u"Common controls";
    page.items = {
        { -1, u"STATIC", u"Places (check, drag, rename):", 7, 7, 160, 10, kShown, 0 },
        { kTree, WC_TREEVIEWW, u"", 7, 19, 160, 120,
            kStop | WS_BORDER | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS | TVS_EDITLABELS,
            WS_EX_CLIENTEDGE },
        { -1, u"STATIC", u"Layers (icons):", 175, 7, 158, 10, kShown, 0 },
        { kList, WC_LISTVIEWW, u"", 175, 19, 158, 120,
            kStop | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOCOLUMNHEADER, WS_EX_CLIENTEDGE },
        { kTabs, WC_TABCONTROLW, u"", 7, 146, 160, 40, kStop, 0 },
        { -1, u"STATIC", u"Opacity:", 175, 148, 40, 10, kShown, 0 },
        { kTrackbar, TRACKBAR_CLASSW, u"", 215, 145, 95, 16, kStop | TBS_HORZ | TBS_AUTOTICKS, 0 },
        { kTrackbarValue, u"STATIC", u"", 312, 148, 21, 10, kShown | SS_RIGHT, 0 },
        { -1, u"STATIC", u"Icon:", 175, 169, 40, 10, kShown, 0 },
        { kCombo, WC_COMBOBOXEXW, u"", 215, 167, 118, 90, kStop | WS_VSCROLL | CBS_DROPDOWNLIST, 0 },
        { kOpenButton, u"BUTTON", u"&Open file...", 7, 209, 60, 14, kStop | BS_PUSHBUTTON, 0 },
        { kSaveButton, u"BUTTON", u"&Save file...", 72, 209, 60, 14, kStop | BS_PUSHBUTTON, 0 },
        { IDOK, u"BUTTON", u"Close", 283, 209, 50, 14, kStop | BS_DEFPUSHBUTTON, 0 },
    };
    return page;
}

} // namespace

int runControlsDemo(std::shared_ptr<const win::ResourceModule> bundle, const std::string& png)
{
    INITCOMMONCONTROLSEX init;
    // The first set registers tree, list, trackbar and tabs, the second the combo box with images.
    // Without this the dialog would name window classes that do not exist yet.
    init.classes = ICC_WIN95_CLASSES | ICC_USEREX_CLASSES;
    InitCommonControlsEx(&init);
    // The strips are drawn at build time: give ui_demo the build's art folder (--skin) to see them.
    demo.module = bundle.get();
    // Each strip is cut into cells 16 pixels wide, with the key colour transparent; places needs
    // at least 96 pixels to hold cells 0 to 5.
    demo.places = ImageList_LoadImage(demo.module, kPlacesStrip, 16, 1, kStripKey, IMAGE_BITMAP, LR_CREATEDIBSECTION);
    demo.layers = ImageList_LoadImage(demo.module, kLayersStrip, 16, 1, kStripKey, IMAGE_BITMAP, LR_CREATEDIBSECTION);
    // Missing strips are only reported: the page still runs, without icons.
    if (!demo.places || !demo.layers)
        std::fprintf(stderr, "ui_demo: no image strips; pass the build's art folder with --skin\n");
    // Frees the lists on each way out of the function. It is declared before the display, so the
    // display closes first.
    struct ReleaseImages {
        ~ReleaseImages()
        {
            for (HIMAGELIST list : { demo.places, demo.layers })
                if (list)
                    ImageList_Destroy(list);
        }
    } releaseImages;
    if (!png.empty()) {
        // Without a display there is no message loop: creation runs WM_INITDIALOG, which fills the
        // controls, and the redraw below paints them all at once before the pixels are read.
        HWND window = createDialogIndirect(controlsTemplate(), nullptr, controlsProc, 0);
        if (!window) {
            std::fprintf(stderr, "ui_demo: the controls page could not be made\n");
            return 1;
        }
        ShowWindow(window, SW_SHOW);
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        return writeWindowPng(window, png);
    }
    auto display = openDemoDisplay();
    if (!display)
        return 1;
    intptr_t result = dialogBoxIndirect(controlsTemplate(), nullptr, controlsProc, 0);
    std::printf("controls page ended with %ld\n", long(result));
    // Close gives 1 and cancel 2, so both exit with 0; a negative result counts as failure.
    return result < 0 ? 1 : 0;
}
