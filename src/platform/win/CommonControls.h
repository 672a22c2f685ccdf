// The common controls of the window layer: tree view, list view, trackbar,
// tab control, the combo box with images, the scroll bars the scrolling
// controls draw, image lists with their drag image, and the file dialogs
// built from them. This header holds what callers exchange with them: class
// names, styles, messages, notifications and the records they carry. The
// numbers keep their customary values because panes store and compare them.
// Text is UTF-16 (char16_t), like every text of the layer.
#pragma once

#include "platform/win/Gdi.h"
#include "platform/win/ResourceBundle.h"
#include "platform/win/WinTypes.h"

#include <cstdint>
#include <functional>

namespace win {

// ---------------------------------------------------------------------------
// Class names and registration

inline constexpr const char16_t* WC_TREEVIEWW = u"SysTreeView32";
inline constexpr const char16_t* WC_LISTVIEWW = u"SysListView32";
inline constexpr const char16_t* TRACKBAR_CLASSW = u"msctls_trackbar32";
inline constexpr const char16_t* WC_TABCONTROLW = u"SysTabControl32";
inline constexpr const char16_t* WC_COMBOBOXEXW = u"ComboBoxEx32";

struct INITCOMMONCONTROLSEX {
    DWORD size = sizeof(INITCOMMONCONTROLSEX);
    DWORD classes = 0;
};
enum : DWORD {
    ICC_LISTVIEW_CLASSES = 0x0001,
    ICC_TREEVIEW_CLASSES = 0x0002,
    ICC_BAR_CLASSES = 0x0004,
    ICC_TAB_CLASSES = 0x0008,
    ICC_USEREX_CLASSES = 0x0200,
    ICC_WIN95_CLASSES = 0x00FF,
};
// Registers the common-control classes (all of them, whatever the flags);
// true unless the record's size is wrong.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);

// Each control's class registration; InitCommonControlsEx calls them all once.
void registerTreeViewClass();
void registerListViewClass();
void registerTrackbarClass();
void registerTabControlClass();
void registerComboBoxExClass();

// ---------------------------------------------------------------------------
// Notifications

constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT CCM_SETUNICODEFORMAT = 0x2005;

// The header every WM_NOTIFY record starts with.
struct NMHDR {
    HWND from = nullptr;
    uintptr_t idFrom = 0;
    int code = 0;
};

enum : int {
    NM_CLICK = -2,
    NM_DBLCLK = -3,
    NM_RETURN = -4,
    NM_RCLICK = -5,
    NM_RDBLCLK = -6,
    NM_SETFOCUS = -7,
    NM_KILLFOCUS = -8,
};

// Sends WM_NOTIFY with `header` (from, idFrom filled here) to the control's
// parent and returns its answer; 0 without a parent.
LRESULT sendNotify(HWND control, NMHDR& header, int code);

// ---------------------------------------------------------------------------
// Scroll bars of the scrolling controls

constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;

enum : int {
    SB_LINEUP = 0,
    SB_LINELEFT = 0,
    SB_LINEDOWN = 1,
    SB_LINERIGHT = 1,
    SB_PAGEUP = 2,
    SB_PAGELEFT = 2,
    SB_PAGEDOWN = 3,
    SB_PAGERIGHT = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5,
    SB_TOP = 6,
    SB_LEFT = 6,
    SB_BOTTOM = 7,
    SB_RIGHT = 7,
    SB_ENDSCROLL = 8,
};
enum : int { SB_HORZ = 0, SB_VERT = 1 };

struct SCROLLINFO {
    UINT size = sizeof(SCROLLINFO);
    UINT mask = 0;
    int min = 0;
    int max = 0;
    UINT page = 0;
    int pos = 0;
    int trackPos = 0;
};
enum : UINT { SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_TRACKPOS = 0x10, SIF_ALL = 0x17 };

// The bars of a window whose control owns a ScrollBars part (ScrollBars.h);
// 0 for any other window.
int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, BOOL redraw);
BOOL GetScrollInfo(HWND window, int bar, SCROLLINFO* info);
int GetScrollPos(HWND window, int bar);

// ---------------------------------------------------------------------------
// Image lists and drag images

struct ImageListObject;
using HIMAGELIST = ImageListObject*;

enum : UINT { ILC_MASK = 0x0001, ILC_COLOR24 = 0x0018, ILC_COLOR32 = 0x0020 };
enum : UINT { ILD_NORMAL = 0x0000, ILD_TRANSPARENT = 0x0001, ILD_SELECTED = 0x0004 };
enum : UINT { IMAGE_BITMAP = 0 };
enum : UINT { LR_DEFAULTCOLOR = 0x0000, LR_CREATEDIBSECTION = 0x2000 };
constexpr COLORREF CLR_NONE = 0xFFFFFFFFu;
constexpr COLORREF CLR_DEFAULT = 0xFF000000u;

HIMAGELIST ImageList_Create(int cellWidth, int cellHeight, UINT flags, int initial, int grow);
// Cuts bitmap `id` of `module` into cells `cellWidth` wide (the bitmap's
// height tall); pixels of colour `mask` are transparent (CLR_NONE: none).
HIMAGELIST ImageList_LoadImage(
    HINSTANCE module, UINT id, int cellWidth, int grow, COLORREF mask, UINT type, UINT flags);
// Appends the cells of `image`; returns the first new index, -1 on failure.
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask);
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* width, int* height);
BOOL ImageList_Destroy(HIMAGELIST list);

// One drag image per process, shown as a shaped popup that follows the
// pointer (drawn into the surface under the null backend).
BOOL ImageList_BeginDrag(HIMAGELIST list, int index, int hotspotX, int hotspotY);
BOOL ImageList_DragEnter(HWND lock, int x, int y);
BOOL ImageList_DragMove(int x, int y);
BOOL ImageList_DragLeave(HWND lock);
BOOL ImageList_DragShowNolock(BOOL show);
void ImageList_EndDrag();

// ---------------------------------------------------------------------------
// Tree view

enum : DWORD {
    TVS_HASBUTTONS = 0x0001,
    TVS_HASLINES = 0x0002,
    TVS_LINESATROOT = 0x0004,
    TVS_EDITLABELS = 0x0008,
    TVS_SHOWSELALWAYS = 0x0020,
};

struct TreeItemTag;
using HTREEITEM = TreeItemTag*;
inline const HTREEITEM TVI_ROOT = reinterpret_cast<HTREEITEM>(intptr_t(-0x10000));
inline const HTREEITEM TVI_FIRST = reinterpret_cast<HTREEITEM>(intptr_t(-0x0FFFF));
inline const HTREEITEM TVI_LAST = reinterpret_cast<HTREEITEM>(intptr_t(-0x0FFFE));

enum : UINT {
    TVIF_TEXT = 0x0001,
    TVIF_IMAGE = 0x0002,
    TVIF_PARAM = 0x0004,
    TVIF_STATE = 0x0008,
    TVIF_HANDLE = 0x0010,
    TVIF_SELECTEDIMAGE = 0x0020,
    TVIF_CHILDREN = 0x0040,
};
enum : UINT {
    TVIS_SELECTED = 0x0002,
    TVIS_CUT = 0x0004,
    TVIS_DROPHILITED = 0x0008,
    TVIS_BOLD = 0x0010,
    TVIS_EXPANDED = 0x0020,
    TVIS_STATEIMAGEMASK = 0xF000,
};
constexpr UINT INDEXTOSTATEIMAGEMASK(int index)
{
    return UINT(index) << 12;
}

struct TVITEMW {
    UINT mask = 0;
    HTREEITEM item = nullptr;
    UINT state = 0;
    UINT stateMask = 0;
    char16_t* text = nullptr; // on get: the caller's buffer of textMax units
    int textMax = 0;
    int image = 0;
    int selectedImage = 0;
    int children = 0;
    LPARAM param = 0;
};
struct TVINSERTSTRUCTW {
    HTREEITEM parent = nullptr; // null or TVI_ROOT: a root item
    HTREEITEM insertAfter = TVI_LAST;
    TVITEMW item;
};

enum : UINT {
    TV_FIRST = 0x1100,
    TVM_DELETEITEM = TV_FIRST + 1,
    TVM_EXPAND = TV_FIRST + 2,
    TVM_GETITEMRECT = TV_FIRST + 4,
    TVM_GETCOUNT = TV_FIRST + 5,
    TVM_GETINDENT = TV_FIRST + 6,
    TVM_SETINDENT = TV_FIRST + 7,
    TVM_GETIMAGELIST = TV_FIRST + 8,
    TVM_SETIMAGELIST = TV_FIRST + 9,
    TVM_GETNEXTITEM = TV_FIRST + 10,
    TVM_SELECTITEM = TV_FIRST + 11,
    TVM_GETEDITCONTROL = TV_FIRST + 15,
    TVM_HITTEST = TV_FIRST + 17,
    TVM_CREATEDRAGIMAGE = TV_FIRST + 18,
    TVM_ENSUREVISIBLE = TV_FIRST + 20,
    TVM_ENDEDITLABELNOW = TV_FIRST + 22,
    TVM_SETINSERTMARK = TV_FIRST + 26,
    TVM_SETITEMHEIGHT = TV_FIRST + 27,
    TVM_GETITEMHEIGHT = TV_FIRST + 28,
    TVM_SETBKCOLOR = TV_FIRST + 29,
    TVM_SETTEXTCOLOR = TV_FIRST + 30,
    TVM_GETBKCOLOR = TV_FIRST + 31,
    TVM_GETTEXTCOLOR = TV_FIRST + 32,
    TVM_SETINSERTMARKCOLOR = TV_FIRST + 37,
    TVM_SETLINECOLOR = TV_FIRST + 40,
    TVM_INSERTITEMW = TV_FIRST + 50,
    TVM_GETITEMW = TV_FIRST + 62,
    TVM_SETITEMW = TV_FIRST + 63,
    TVM_EDITLABELW = TV_FIRST + 65,
};
enum : WPARAM { TVSIL_NORMAL = 0, TVSIL_STATE = 2 };
enum : WPARAM { TVE_COLLAPSE = 0x0001, TVE_EXPAND = 0x0002, TVE_TOGGLE = 0x0003 };
enum : WPARAM {
    TVGN_ROOT = 0x0000,
    TVGN_NEXT = 0x0001,
    TVGN_PREVIOUS = 0x0002,
    TVGN_PARENT = 0x0003,
    TVGN_CHILD = 0x0004,
    TVGN_FIRSTVISIBLE = 0x0005,
    TVGN_NEXTVISIBLE = 0x0006,
    TVGN_PREVIOUSVISIBLE = 0x0007,
    TVGN_DROPHILITE = 0x0008,
    TVGN_CARET = 0x0009,
    TVGN_LASTVISIBLE = 0x000A,
};
struct TVHITTESTINFO {
    POINT pt;
    UINT flags = 0;
    HTREEITEM item = nullptr;
};
enum : UINT {
    TVHT_NOWHERE = 0x0001,
    TVHT_ONITEMICON = 0x0002,
    TVHT_ONITEMLABEL = 0x0004,
    TVHT_ONITEMINDENT = 0x0008,
    TVHT_ONITEMBUTTON = 0x0010,
    TVHT_ONITEMRIGHT = 0x0020,
    TVHT_ONITEMSTATEICON = 0x0040,
    TVHT_ONITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON,
    TVHT_ABOVE = 0x0100,
    TVHT_BELOW = 0x0200,
    TVHT_TORIGHT = 0x0400,
    TVHT_TOLEFT = 0x0800,
};

enum : int {
    TVN_FIRST = -400,
    TVN_SELCHANGEDW = TVN_FIRST - 51,
    TVN_ITEMEXPANDINGW = TVN_FIRST - 54,
    TVN_ITEMEXPANDEDW = TVN_FIRST - 55,
    TVN_BEGINDRAGW = TVN_FIRST - 56,
    TVN_BEGINRDRAGW = TVN_FIRST - 57,
    TVN_DELETEITEMW = TVN_FIRST - 58,
    TVN_BEGINLABELEDITW = TVN_FIRST - 59,
    TVN_ENDLABELEDITW = TVN_FIRST - 60,
    TVN_KEYDOWN = TVN_FIRST - 12,
};
// The narrow-text codes some panes also answer; this layer sends only the W forms.
enum : int {
    TVN_SELCHANGEDA = TVN_FIRST - 2,
    TVN_ITEMEXPANDINGA = TVN_FIRST - 5,
    TVN_BEGINDRAGA = TVN_FIRST - 7,
    TVN_BEGINLABELEDITA = TVN_FIRST - 10,
    TVN_ENDLABELEDITA = TVN_FIRST - 11,
};
// How a selection changed (NMTREEVIEWW::action of TVN_SELCHANGEDW).
enum : UINT { TVC_UNKNOWN = 0x0000, TVC_BYMOUSE = 0x0001, TVC_BYKEYBOARD = 0x0002 };

struct NMTREEVIEWW {
    NMHDR header;
    UINT action = 0;
    TVITEMW itemOld;
    TVITEMW itemNew;
    POINT ptDrag;
};
struct NMTVDISPINFOW {
    NMHDR header;
    TVITEMW item;
};
struct NMTVKEYDOWN {
    NMHDR header;
    uint16_t virtualKey = 0;
    UINT flags = 0;
};

// ---------------------------------------------------------------------------
// List view (report mode, one column)

enum : DWORD {
    LVS_REPORT = 0x0001,
    LVS_SINGLESEL = 0x0004,
    LVS_SHOWSELALWAYS = 0x0008,
    LVS_ALIGNLEFT = 0x0800,
    LVS_NOCOLUMNHEADER = 0x4000,
    LVS_NOSORTHEADER = 0x8000,
};
enum : UINT {
    LVIF_TEXT = 0x0001,
    LVIF_IMAGE = 0x0002,
    LVIF_PARAM = 0x0004,
    LVIF_STATE = 0x0008,
    LVIF_INDENT = 0x0010,
};
enum : UINT {
    LVIS_FOCUSED = 0x0001,
    LVIS_SELECTED = 0x0002,
    LVIS_STATEIMAGEMASK = 0xF000,
};
struct LVITEMW {
    UINT mask = 0;
    int item = 0;
    int subItem = 0;
    UINT state = 0;
    UINT stateMask = 0;
    char16_t* text = nullptr;
    int textMax = 0;
    int image = 0;
    LPARAM param = 0;
    int indent = 0;
};
enum : UINT { LVCF_FMT = 0x0001, LVCF_WIDTH = 0x0002, LVCF_TEXT = 0x0004, LVCF_SUBITEM = 0x0008 };
enum : int { LVCFMT_LEFT = 0x0000 };
struct LVCOLUMNW {
    UINT mask = 0;
    int format = LVCFMT_LEFT;
    int width = 0;
    char16_t* text = nullptr;
    int textMax = 0;
    int subItem = 0;
};
struct LVHITTESTINFO {
    POINT pt;
    UINT flags = 0;
    int item = -1;
    int subItem = 0;
};
enum : UINT {
    LVHT_NOWHERE = 0x0001,
    LVHT_ONITEMICON = 0x0002,
    LVHT_ONITEMLABEL = 0x0004,
    LVHT_ONITEMSTATEICON = 0x0008,
    LVHT_ONITEM = LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON,
    LVHT_ABOVE = 0x0008 << 1,
    LVHT_BELOW = 0x0008 << 2,
    LVHT_TORIGHT = 0x0008 << 3,
    LVHT_TOLEFT = 0x0008 << 4,
};
enum : LPARAM { LVNI_ALL = 0x0000, LVNI_FOCUSED = 0x0001, LVNI_SELECTED = 0x0002 };
enum : WPARAM { LVSIL_NORMAL = 0, LVSIL_SMALL = 1, LVSIL_STATE = 2 };

enum : UINT {
    LVM_FIRST = 0x1000,
    LVM_GETBKCOLOR = LVM_FIRST + 0,
    LVM_SETBKCOLOR = LVM_FIRST + 1,
    LVM_GETIMAGELIST = LVM_FIRST + 2,
    LVM_SETIMAGELIST = LVM_FIRST + 3,
    LVM_GETITEMCOUNT = LVM_FIRST + 4,
    LVM_DELETEITEM = LVM_FIRST + 8,
    LVM_DELETEALLITEMS = LVM_FIRST + 9,
    LVM_GETNEXTITEM = LVM_FIRST + 12,
    LVM_GETITEMRECT = LVM_FIRST + 14,
    LVM_ENSUREVISIBLE = LVM_FIRST + 19,
    LVM_GETCOLUMNWIDTH = LVM_FIRST + 29,
    LVM_SETCOLUMNWIDTH = LVM_FIRST + 30,
    LVM_GETTOPINDEX = LVM_FIRST + 39,
    LVM_GETCOUNTPERPAGE = LVM_FIRST + 40,
    LVM_GETTEXTCOLOR = LVM_FIRST + 35,
    LVM_SETTEXTCOLOR = LVM_FIRST + 36,
    LVM_GETTEXTBKCOLOR = LVM_FIRST + 37,
    LVM_SETTEXTBKCOLOR = LVM_FIRST + 38,
    LVM_SETITEMSTATE = LVM_FIRST + 43,
    LVM_GETITEMSTATE = LVM_FIRST + 44,
    LVM_SUBITEMHITTEST = LVM_FIRST + 57,
    LVM_GETITEMW = LVM_FIRST + 75,
    LVM_SETITEMW = LVM_FIRST + 76,
    LVM_INSERTITEMW = LVM_FIRST + 77,
    LVM_SETCOLUMNW = LVM_FIRST + 96,
    LVM_INSERTCOLUMNW = LVM_FIRST + 97,
    LVM_GETITEMTEXTW = LVM_FIRST + 115,
    LVM_GETCOLUMNW = LVM_FIRST + 95,
};
enum : int { LVIR_BOUNDS = 0, LVIR_ICON = 1, LVIR_LABEL = 2 };

enum : int {
    LVN_FIRST = -100,
    LVN_ITEMCHANGING = LVN_FIRST - 0,
    LVN_ITEMCHANGED = LVN_FIRST - 1,
    LVN_KEYDOWN = LVN_FIRST - 55,
};
struct NMLISTVIEW {
    NMHDR header;
    int item = -1;
    int subItem = 0;
    UINT newState = 0;
    UINT oldState = 0;
    UINT changed = 0; // LVIF_* of what changed
    POINT ptAction;
    LPARAM param = 0;
};
struct NMITEMACTIVATE {
    NMHDR header;
    int item = -1;
    int subItem = 0;
    UINT newState = 0;
    UINT oldState = 0;
    UINT changed = 0;
    POINT ptAction;
    LPARAM param = 0;
    UINT keyFlags = 0;
};
struct NMLVKEYDOWN {
    NMHDR header;
    uint16_t virtualKey = 0;
    UINT flags = 0;
};
// Modifier keys held during a click (NMITEMACTIVATE::keyFlags).
enum : UINT { LVKF_ALT = 0x0001, LVKF_CONTROL = 0x0002, LVKF_SHIFT = 0x0004 };

// Keys and wheel steps the scrolling controls and the trackbar act on.
enum : UINT { VK_PRIOR = 0x21, VK_NEXT = 0x22 };
constexpr int WHEEL_DELTA = 120;

// ---------------------------------------------------------------------------
// Trackbar

enum : DWORD { TBS_AUTOTICKS = 0x0001, TBS_HORZ = 0x0000, TBS_VERT = 0x0002, TBS_NOTICKS = 0x0010 };
enum : UINT {
    TBM_GETPOS = WM_USER,
    TBM_GETRANGEMIN = WM_USER + 1,
    TBM_GETRANGEMAX = WM_USER + 2,
    TBM_SETPOS = WM_USER + 5,
    TBM_SETRANGE = WM_USER + 6,
    TBM_SETRANGEMIN = WM_USER + 7,
    TBM_SETRANGEMAX = WM_USER + 8,
    TBM_SETPAGESIZE = WM_USER + 21,
    TBM_GETPAGESIZE = WM_USER + 22,
    TBM_SETLINESIZE = WM_USER + 23,
    TBM_GETLINESIZE = WM_USER + 24,
    TBM_GETTHUMBRECT = WM_USER + 25, // lParam: RECT* in client coordinates
    TBM_GETCHANNELRECT = WM_USER + 26,
};
// The trackbar's WM_HSCROLL codes (the SB_* values).
enum : int {
    TB_LINEUP = 0,
    TB_LINEDOWN = 1,
    TB_PAGEUP = 2,
    TB_PAGEDOWN = 3,
    TB_THUMBPOSITION = 4,
    TB_THUMBTRACK = 5,
    TB_TOP = 6,
    TB_BOTTOM = 7,
    TB_ENDTRACK = 8,
};

// ---------------------------------------------------------------------------
// Tab control

enum : UINT { TCIF_TEXT = 0x0001, TCIF_IMAGE = 0x0002, TCIF_PARAM = 0x0008 };
struct TCITEMW {
    UINT mask = 0;
    DWORD state = 0;
    DWORD stateMask = 0;
    char16_t* text = nullptr;
    int textMax = 0;
    int image = -1;
    LPARAM param = 0;
};
enum : UINT {
    TCM_FIRST = 0x1300,
    TCM_GETITEMCOUNT = TCM_FIRST + 4,
    TCM_GETITEMRECT = TCM_FIRST + 10,
    TCM_HITTEST = TCM_FIRST + 13,
    TCM_DELETEITEM = TCM_FIRST + 8,
    TCM_DELETEALLITEMS = TCM_FIRST + 9,
    TCM_GETCURSEL = TCM_FIRST + 11,
    TCM_SETCURSEL = TCM_FIRST + 12,
    TCM_ADJUSTRECT = TCM_FIRST + 40,
    TCM_GETITEMW = TCM_FIRST + 60,
    TCM_SETITEMW = TCM_FIRST + 61,
    TCM_INSERTITEMW = TCM_FIRST + 62,
};
struct TCHITTESTINFO {
    POINT pt;
    UINT flags = 0;
};
enum : UINT { TCHT_NOWHERE = 0x0001, TCHT_ONITEMICON = 0x0002, TCHT_ONITEMLABEL = 0x0004, TCHT_ONITEM = 0x0006 };
enum : int {
    TCN_FIRST = -550,
    TCN_KEYDOWN = TCN_FIRST - 0,
    TCN_SELCHANGE = TCN_FIRST - 1,
    TCN_SELCHANGING = TCN_FIRST - 2
};

// ---------------------------------------------------------------------------
// Combo box with images

enum : DWORD { CBS_SIMPLE = 0x0001, CBS_DROPDOWN = 0x0002, CBS_DROPDOWNLIST = 0x0003 };
enum : UINT {
    CB_GETEDITSEL = 0x0140,
    CB_GETCOUNT = 0x0146,
    CB_GETCURSEL = 0x0147,
    CB_SETCURSEL = 0x014E,
    CB_SHOWDROPDOWN = 0x014F,
    CB_GETITEMDATA = 0x0150,
    CB_GETDROPPEDSTATE = 0x0157,
    CB_RESETCONTENT = 0x014B,
};
enum : LRESULT { CB_ERR = -1 };
enum : int {
    CBN_SELCHANGE = 1,
    CBN_DBLCLK = 2,
    CBN_SETFOCUS = 3,
    CBN_KILLFOCUS = 4,
    CBN_EDITCHANGE = 5,
    CBN_DROPDOWN = 7,
    CBN_CLOSEUP = 8,
    CBN_SELENDOK = 9,
    CBN_SELENDCANCEL = 10,
};
enum : UINT {
    CBEIF_TEXT = 0x0001,
    CBEIF_IMAGE = 0x0002,
    CBEIF_SELECTEDIMAGE = 0x0004,
    CBEIF_OVERLAY = 0x0008,
    CBEIF_INDENT = 0x0010,
    CBEIF_LPARAM = 0x0020,
};
struct COMBOBOXEXITEMW {
    UINT mask = 0;
    intptr_t item = -1; // -1 on insert: at the end
    char16_t* text = nullptr;
    int textMax = 0;
    int image = 0;
    int selectedImage = 0;
    int overlay = 0;
    int indent = 0;
    LPARAM param = 0;
};
enum : UINT {
    CBEM_SETIMAGELIST = WM_USER + 2,
    CBEM_GETIMAGELIST = WM_USER + 3,
    CBEM_DELETEITEM = 0x0144, // CB_DELETESTRING
    CBEM_GETCOMBOCONTROL = WM_USER + 6,
    CBEM_GETEDITCONTROL = WM_USER + 7,
    CBEM_INSERTITEMW = WM_USER + 11,
    CBEM_SETITEMW = WM_USER + 12,
    CBEM_GETITEMW = WM_USER + 13,
};

// ---------------------------------------------------------------------------
// File dialogs

// One filter: the text shown and its patterns separated by ';' ("*.kml;*.kmz").
struct FileDialogFilterEntry {
    const char16_t* text = nullptr;
    const char16_t* patterns = nullptr;
};
struct FileDialogOptions {
    HWND owner = nullptr;
    bool save = false; // not read: the function called decides
    const FileDialogFilterEntry* filters = nullptr;
    int filterCount = 0;
    int filterIndex = 0; // in and out: the filter shown, counted from 0
    const char16_t* defaultExtension = nullptr; // without the dot; added when the name has none
    const char16_t* initialFolder = nullptr; // null: the current folder
    char16_t* fileName = nullptr; // in: proposed name; out: the chosen path
    int fileNameMax = 0;
    const char16_t* title = nullptr;
};
// Runs the modal dialog: true with the path in options.fileName, false when
// cancelled or on failure (CommDlgExtendedError tells which).
BOOL GetOpenFileNameW(FileDialogOptions* options);
BOOL GetSaveFileNameW(FileDialogOptions* options);
enum : DWORD { CDERR_NONE = 0, CDERR_INITIALIZATION = 0x0002, FNERR_BUFFERTOOSMALL = 0x3003 };
// CDERR_NONE after a cancel, and when no display and no test hook can show
// the dialog; CDERR_INITIALIZATION for a record that cannot be used.
DWORD CommDlgExtendedError();
// The ids of the dialog's controls: the folder line, the folder list, the
// filter combo and the name box.
enum : int { stc1 = 0x0440, lst1 = 0x0460, cmb1 = 0x0470, edt1 = 0x0480 };
// Called on the dialog's thread once a file dialog is up (also without a
// display), to drive it by messages; it ends the dialog through its buttons
// (WM_COMMAND IDOK or IDCANCEL), or without a display the dialog ends
// cancelled when the hook returns.
// Empty removes it; returns the previous one.
std::function<void(HWND dialog)> setFileDialogTestHook(std::function<void(HWND dialog)> hook);

} // namespace win
