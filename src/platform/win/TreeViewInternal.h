// Internal to the tree view: its per-window state, the geometry of a row and
// the helpers its message handling (TreeView.cpp), layout and scrolling
// (TreeViewLayout.cpp) and painting (TreeViewPaint.cpp) share. Everything
// here runs on the control's thread.
#pragma once

#include "platform/win/CommonControls.h"
#include "platform/win/ControlsInternal.h"
#include "platform/win/ScrollBars.h"
#include "platform/win/Text.h"
#include "platform/win/TreeViewItems.h"

#include <cstdint>
#include <memory>

namespace win::treeview {

constexpr int kDefaultIndent = 19; // pixels per level
constexpr int kMinimumIndent = 16; // a 9-pixel button with its lines either side
constexpr int kMaxIndent = kMaxWindowSize; // a level wider than any window shows nothing more
constexpr int kMaxItemHeight = kMaxWindowSize;
// Row geometry is worked out in 64 bits and pinned here: a deep tree, a huge
// indent or a far row lies off the window without overflowing.
constexpr int64_t kMaxCoordinate = kMaxRegionCoordinate;
constexpr int kButtonSize = 9;
constexpr int kLabelPadding = 2; // between the label's highlight and its text, either side
constexpr int kDragThreshold = 4; // pixels the pointer moves with the button down before a press becomes a drag
constexpr int kWheelDelta = 120; // one notch
constexpr int kWheelLines = 3; // rows scrolled per notch
constexpr int kHorizontalLine = 8; // pixels per SB_LINELEFT / SB_LINERIGHT
constexpr int kInsertMarkTick = 3; // half the height of the insert mark's end ticks
// A click on the selected label starts an edit when this timer fires, unless a double click came first.
constexpr uintptr_t kLabelEditTimer = 0x7EED;
constexpr COLORREF kDragMask = RGB(255, 0, 255); // the drag image's transparent colour
constexpr int kMaxLabelEditLength = 1023; // units; the panes' rename buffers hold 1024

// Keys the tree answers that the shared key list does not name.
constexpr UINT kKeyPageUp = 0x21;
constexpr UINT kKeyPageDown = 0x22;
constexpr UINT kKeyF2 = 0x71;

struct Press {
    ItemId item = 0;
    POINT point;
    UINT hit = 0;
    bool active = false;
};

struct TreeState {
    ~TreeState()
    {
        if (boldFont)
            DeleteObject(boldFont);
    }
    TreeItems items;
    bool destroyed = false; // set at WM_NCDESTROY: a message still running must stop

    ItemId caret = 0;
    ItemId dropHighlight = 0;
    ItemId insertMark = 0;
    bool insertMarkAfter = false;
    ItemId top = 0; // the first visible item; topRow follows it when rows change
    int topRow = 0;
    int scrollX = 0;

    ItemId editItem = 0;
    HWND edit = nullptr;
    ItemId pendingEdit = 0; // a click on the selected label waits for the double-click time
    Press press;
    bool rightPressed = false;
    int deleting = 0; // depth of deletions under way: no notification carries item data meanwhile
    bool focused = false;

    int indent = kDefaultIndent;
    int customItemHeight = -1; // TVM_SETITEMHEIGHT; -1: from the font and the images
    COLORREF background = CLR_DEFAULT;
    COLORREF textColor = CLR_DEFAULT;
    COLORREF lineColor = CLR_DEFAULT;
    COLORREF insertMarkColor = CLR_DEFAULT;
    HIMAGELIST normalImages = nullptr;
    HIMAGELIST stateImages = nullptr;
    std::unique_ptr<ScrollBars> bars;

    // Metrics, worked out again when the font or an image list changes.
    bool metricsValid = false;
    HFONT measuredFont = nullptr;
    HFONT boldFont = nullptr;
    int textHeight = 0;
    int itemHeight = 16;
    int normalWidth = 0, normalHeight = 0;
    int stateWidth = 0, stateHeight = 0;
    // The widest row (at no horizontal scroll), for the horizontal bar; kept
    // while the rows and their labels stay as they were measured.
    bool widestValid = false;
    uint64_t widestStamp = 0;
    int widest = 0;
};

struct RowLayout {
    int top = 0;
    int bottom = 0;
    int connectorLeft = 0; // the column with this item's button and its line to the parent
    bool hasConnector = false;
    bool hasButton = false;
    int stateLeft = 0;
    int iconLeft = 0;
    int labelLeft = 0;
    int labelRight = 0;
};

// The item's font: the control's, or its bold form for TVIS_BOLD.
HFONT fontOf(HWND window, TreeState& s, const Item& item);

// Measures labels with one DC for a whole pass.
class Measurer {
public:
    Measurer(HWND window, TreeState& s)
        : window_(window)
        , s_(s)
    {
    }
    ~Measurer()
    {
        if (dc_) {
            SelectObject(dc_, previous_);
            ReleaseDC(window_, dc_);
        }
    }
    int width(Item& item)
    {
        if (item.textWidth >= 0)
            return item.textWidth;
        HFONT font = fontOf(window_, s_, item);
        if (!dc_) {
            dc_ = GetDC(window_);
            previous_ = SelectObject(dc_, font);
        } else if (font != selected_)
            SelectObject(dc_, font);
        selected_ = font;
        SIZE extent {};
        GetTextExtentPoint32(dc_, item.text, &extent);
        item.textWidth = extent.cx;
        return item.textWidth;
    }

private:
    HWND window_;
    TreeState& s_;
    HDC dc_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    HFONT selected_ = nullptr;
};

DWORD styleOf(HWND window);
HTREEITEM handleOf(ItemId id);
// A handle from a caller: a number that may name nothing, or TVI_ROOT & co.
ItemId idOf(HTREEITEM handle);
bool isSpecial(HTREEITEM handle);
int stateImageOf(const Item& item);
// A colour set by message, or the system colour `fallback` for CLR_DEFAULT.
COLORREF resolved(COLORREF color, int fallback);
// Works the font and image sizes out again when they changed.
void updateMetrics(HWND window, TreeState& s);
// The client area less the scroll bars that show.
RECT contentRect(HWND window, const TreeState& s);
int clientWidth(HWND window, const TreeState& s);
// Rows that fit whole in the view (at least one).
int fullRows(HWND window, const TreeState& s);
// Re-anchors the first visible row on its item, keeps the view within range
// and the scroll bars in step with it.
void syncTop(HWND window, TreeState& s);
int pinned(int64_t value);
bool hasRootColumn(DWORD style);
// The left edge of the column holding the button and connector of items at `depth`.
int64_t columnLeft(const TreeState& s, DWORD style, int depth);
RowLayout layoutRow(HWND window, TreeState& s, Item& item, int row, Measurer& measure);
// The TVHT_* flags of a point in client coordinates, and the item on its row.
UINT hitTest(HWND window, TreeState& s, POINT point, ItemId* hit);
void invalidate(HWND window);

void scrollToRow(HWND window, TreeState& s, int row);
void onVerticalScroll(HWND window, TreeState& s, int code, int position);
void onHorizontalScroll(HWND window, TreeState& s, int code, int position);
// Scrolls a shown item into view (as little as needed).
void scrollIntoView(HWND window, TreeState& s, ItemId id);

void paintTree(HWND window, TreeState& s);
// An image list of one image: the item's icon and label over the mask colour.
HIMAGELIST createDragImage(HWND window, TreeState& s, ItemId id);

} // namespace win::treeview
