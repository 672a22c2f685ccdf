#include "ui/MainFrameLayout.h"

#include "app/UiFacade.h"

namespace mainframe {

namespace {

using win::DWORD;

// Window styles of the table, spelled out once.
constexpr DWORD kButton = 0x54020000; // child, visible, clip siblings, tab stop
constexpr DWORD kPlainButton = 0x54000000; // child, visible, clip siblings
constexpr DWORD kDataWindow = 0x46020000; // child, clip siblings and children, tab stop; hidden until shown
constexpr DWORD kEdit = 0x50810080; // child, visible, border, tab stop, auto-scroll
constexpr DWORD kHtmlHost = 0x50020000; // child, visible, tab stop
constexpr DWORD kControlParent = 0x10000; // WS_EX_CONTROLPARENT

constexpr std::array<ItemRow, kItemCount> kItems { {
    { u"", kButton, 0 }, { u"ghkdhg", 0x54000800, 0 }, { u"", 0x54030000, 0 }, { u"tab 1", kButton, 0 },
    { u"tab 2", kButton, 0 }, { u"tab 3", kButton, 0 }, { u"", kDataWindow, kControlParent },
    { u"", kDataWindow, kControlParent }, { u"", kDataWindow, kControlParent }, { u"measuring", kButton, 0 },
    { u"find && display", kPlainButton, 0 }, { u"go to", kPlainButton, 0 }, { u"take me to:", kButton, 0 },
    { u"street or address", kEdit, 0 }, { u"city, state, zip/postal", kEdit, 0 }, { u"country", kEdit, 0 },
    { u"go", kButton, 0 }, { u"MSHTML:<HTML><BODY></BODY></HTML>", kHtmlHost, kControlParent },
    { u"[close]", kButton, 0 }, { u"e-mail this view", kButton, 0 }, { u"preferences", kPlainButton, 0 },
    { u"help", kPlainButton, 0 }, { u"[resize]", kPlainButton, 0 }, { u"[close]", kPlainButton, 0 },
    { u"[restore]", kPlainButton, 0 }, { u"[min]", kPlainButton, 0 }, { u"[logo]", kPlainButton, 0 },
    { u"clearAll", kPlainButton, 0 }, { u"", 0, 0 }, // style 0: created with the panel's default, visible
} };

// Placement flags of alignRect, shortened for the table.
constexpr uint32_t kCentreX = kAlignCentreX;
constexpr uint32_t kRight = kAlignRight;
constexpr uint32_t kBottom = kAlignBottom;
constexpr uint32_t kFillX = kAlignStretchX; // x and width are the left and right margins
constexpr uint32_t kFillY = kAlignStretchY;

struct Placement {
    int item;
    int x, y, width, height;
    uint32_t flags;
};

// Every item but the render window (its right margin depends on the side
// panel) and the HTML view and its close button (empty until the view opens).
constexpr Placement kPlacements[] = {
    { kTitle, -12, 21, 150, 22, kCentreX },
    { kTab0, 212, 53, 60, 37, kRight },
    { kTab1, 150, 53, 60, 37, kRight },
    { kTab2, 88, 53, 60, 37, kRight },
    { kData0, 57, 92, 215, 172, kRight | kFillY },
    { kData1, 57, 92, 215, 172, kRight | kFillY },
    { kData2, 57, 92, 215, 172, kRight | kFillY },
    { kUnused9, 179, 1, 46, 46, kRight },
    { kFindPanelButton, 135, 7, 40, 41, kRight },
    { kGoToPanelButton, 98, 12, 33, 34, kRight },
    { kExit, 12, 100, 24, 25, kRight },
    { kMinimise, 9, 127, 24, 25, kRight },
    { kMaximise, 5, 154, 25, 25, kRight },
    { kActivity, 0, 0, 88, 89, kRight },
    { kSearchLabel, 134, 129, 136, 18, kRight | kBottom },
    { kAddress0, 87, 105, 183, 18, kRight | kBottom },
    { kAddress1, 87, 81, 183, 18, kRight | kBottom },
    { kAddress2, 87, 57, 183, 18, kRight | kBottom },
    { kSearchButton, 45, 86, 39, 37, kRight | kBottom },
    { kMail, 179, 6, 46, 46, kRight | kBottom },
    { kPrint, 130, 6, 46, 46, kRight | kBottom },
    { kPreferences, 89, 11, 41, 41, kRight | kBottom },
    { kHelp, 53, 19, 34, 33, kRight | kBottom },
    { kSizeGrip, 26, 43, 12, 12, kRight | kBottom },
    { kClearResults, 57, 150, 215, 22, kRight | kBottom },
};

constexpr int kRenderLeft = 38;
constexpr int kRenderTop = 52;
constexpr int kRenderBottomMargin = 52;
constexpr int kRenderMarginBesidePanel = 274; // 215 data window + 57 margin + 2 gap
constexpr int kRenderMarginAlone = 40; // the window buttons' column
constexpr int kControlStripHeight = 100;
constexpr int kControlStripLeft = 100;

} // namespace

const std::array<ItemRow, kItemCount>& itemTable()
{
    return kItems;
}

bool allTabsEnabled(const LayoutInput& input)
{
    return input.myPlacesTab && input.measuringTab && input.overlayTab;
}

Layout computeLayout(const LayoutInput& input)
{
    Layout layout;
    layout.sidePanelShown = input.sidePanelShown;
    const int w = input.width;
    const int h = input.height;
    for (const Placement& p : kPlacements)
        layout.items[p.item] = alignRect(p.x, p.y, p.width, p.height, w, h, p.flags);

    const bool besidePanel = layout.sidePanelShown && allTabsEnabled(input);
    const int rightMargin = besidePanel ? kRenderMarginBesidePanel : kRenderMarginAlone;
    const win::RECT render
        = alignRect(kRenderLeft, kRenderTop, rightMargin, kRenderBottomMargin, w, h, kFillX | kFillY);
    layout.items[kRender] = render;
    // kHtmlView and kHtmlClose keep the empty rectangle.

    if (!input.myPlacesTab && !input.measuringTab && !input.overlayTab)
        layout.sidePanelShown = false;
    const int renderWidth = render.right - render.left;
    const int renderHeight = render.bottom - render.top;
    // Without the side panel the strip stops where the address box begins.
    const int stripRight = layout.sidePanelShown ? renderWidth : layout.items[kSearchLabel].left - render.left;
    layout.controlStrip = { kControlStripLeft, renderHeight - kControlStripHeight, stripRight, renderHeight };
    return layout;
}

} // namespace mainframe
