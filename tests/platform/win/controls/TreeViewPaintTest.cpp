// Where the tree view's parts are, seen two ways: the hit test's flags over
// each part of a row, and pixels probed in the window surface under the null
// backend (lines, buttons, state images, selection, drop highlight, the
// insert mark) and in the drag image it makes.
#include "TreeViewFixture.h"
#include "platform/win/PixelCheck.h"

#include <cstdlib>

namespace {

using namespace win;
using namespace wintest;

// The variable exists so that setenv runs while the program's globals are initialised, ahead of
// the tests, and the font configuration is in place when the first label is measured. The final
// argument 1 replaces a value already in the environment.
const bool kTreeViewPaintTestFonts
    = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

// TVS_SHOWSELALWAYS is part of the common set because the probes expect a selection without the
// focus to be filled with the button face colour. A case that needs a flag missing spells out its
// own style.
constexpr DWORD kTreeViewPaintPaneStyle = TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS;
// Indent and icon width fix the columns the probes count on. For Root the button column is x 0 to
// 19, the state image 20 to 35 and the icon 36 to 51. Leaf is a level deeper and has no state
// image, so its icon starts at 40.
constexpr int kIndent = 20;
constexpr int kIcon = 16;

// Image cells of one solid colour each, 16 pixels square, with a one-pixel
// border in the mask colour that must never reach the surface.
constexpr COLORREF kMaskColor = RGB(255, 0, 255);
// Paints the cells side by side on a canvas, copies the strip into a bitmap and has the image list
// cut it up, turning the mask colour into transparency. The caller owns the returned list and must
// destroy it.
HIMAGELIST solidImages(std::initializer_list<uint32_t> colors)
{
    const int cells = int(colors.size());
    // The canvas starts out filled with the mask colour, so whatever the brushes below leave
    // uncovered becomes transparent. Magenta reads the same as 0xRRGGBB and as a COLORREF, which
    // is why this value matches kMaskColor.
    Canvas strip(cells * kIcon, kIcon, 0xFF00FF);
    int cell = 0;
    for (uint32_t rgb : colors) {
        // The tables hold 0xRRGGBB while a COLORREF keeps red in its lowest byte, so the channels
        // are taken apart and put together again: 0x20A040 becomes RGB(0x20, 0xA0, 0x40).
        HBRUSH brush = CreateSolidBrush(RGB(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF));
        // Right and bottom edges are exclusive. Cell 1 is filled from x 17 up to and including 30,
        // which leaves columns 16 and 31 in the mask colour as its border.
        FillRect(strip.dc, { cell * kIcon + 1, 1, cell * kIcon + kIcon - 1, kIcon - 1 }, brush);
        DeleteObject(brush);
        ++cell;
    }
    HIMAGELIST list = ImageList_Create(kIcon, kIcon, ILC_COLOR32 | ILC_MASK, cells, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, cells * kIcon, kIcon);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    BitBlt(dc, 0, 0, cells * kIcon, kIcon, strip.dc, 0, 0, SRCCOPY);
    // The bitmap has to leave the device context before the image list reads it and before it is
    // deleted, since GDI does not delete a bitmap that is still selected.
    SelectObject(dc, previous);
    DeleteDC(dc);
    // The answer is the index of the first image added. A 0 shows that the list was empty, so cell
    // n of the strip is image n. The list keeps its own copy, and the bitmap can go right after.
    EXPECT_EQ(ImageList_AddMasked(list, bitmap, kMaskColor), 0);
    DeleteObject(bitmap);
    return list;
}

constexpr uint32_t kNormalColors[] = { 0x102030, 0x20A040, 0x2040C0 }; // images 0, 1, 2
// INDEXTOSTATEIMAGEMASK(n) picks cell n, and index 0 in an item's state means that it has no state
// image, so the first cell merely keeps the numbering in step.
constexpr uint32_t kStateColors[] = { 0x505050, 0xC0C000, 0x00C0C0 }; // state images 0 (unused), 1, 2

// Builds a small tree whose parts have known sizes and colours, and offers the helpers to find a
// label, repaint and read back a pixel. A test calls build() first, since the handles, the row
// height and the image lists are filled in there and the other helpers rely on them.
class TreeViewParts : public TreeViewTest {
public:
    void TearDown() override
    {
        // The base class tears down first, so the image lists from the latest build() still exist
        // while it does.
        TreeViewTest::TearDown();
        for (HIMAGELIST list : lists)
            ImageList_Destroy(list);
    }
    // Root (state image 1, image 1) over Leaf (image 2), then Plain (no state image).
    void build(DWORD style)
    {
        // The points outside the view (x 200, y 120) and the insert mark probes at x 150 depend on
        // this size of 200 by 120.
        makeTree(style, 200, 120);
        send(TVM_SETINDENT, kIndent);
        HIMAGELIST normal = solidImages({ kNormalColors[0], kNormalColors[1], kNormalColors[2] });
        HIMAGELIST states = solidImages({ kStateColors[0], kStateColors[1], kStateColors[2] });
        lists = { normal, states };
        // No list was set before, hence the answer 0. Setting the same list again two lines below
        // shows that the message hands back the list it replaces.
        EXPECT_EQ(send(TVM_SETIMAGELIST, TVSIL_NORMAL, LPARAM(normal)), 0);
        EXPECT_EQ(send(TVM_SETIMAGELIST, TVSIL_STATE, LPARAM(states)), 0);
        EXPECT_EQ(send(TVM_SETIMAGELIST, TVSIL_NORMAL, LPARAM(normal)), LPARAM(normal)) << "answers the previous list";
        // Root is inserted as expanded before it has a child, so Leaf shows as soon as it is added
        // and no expand message is needed. The rows are then Root 0, Leaf 1 and Plain 2, and the
        // tests compute their y positions from that.
        root = add(TVI_ROOT, u"Root", 1, TVIS_EXPANDED | TVIS_BOLD | INDEXTOSTATEIMAGEMASK(1), TVI_LAST, 1);
        leaf = add(root, u"Leaf", 2, 0, TVI_LAST, 2);
        plain = add(TVI_ROOT, u"Plain", 3, 0, TVI_LAST, 1);
        // Taken after both image lists are set, so the value includes any effect they have on the
        // row height.
        height = int(send(TVM_GETITEMHEIGHT));
    }
    // Gives the rectangle of the item's text in tree coordinates. TVM_GETITEMRECT expects the item
    // handle in the first bytes of the very RECT it then fills, and the 1 asks for the label
    // instead of the whole row.
    RECT label(HTREEITEM item)
    {
        RECT rect;
        *reinterpret_cast<HTREEITEM*>(&rect) = item;
        EXPECT_TRUE(send(TVM_GETITEMRECT, 1, LPARAM(&rect)));
        return rect;
    }
    // Reads the parent's surface although the probes are in tree coordinates, so it counts on the
    // tree sitting at the parent's origin. The top byte is dropped to compare plain 0xRRGGBB. A
    // point outside the surface gives 0xDEAD, which matches no expected colour of the tests and so
    // fails the probe.
    uint32_t pixel(int x, int y)
    {
        int w = 0, h = 0;
        const uint32_t* pixels = windowSurfacePixels(parent, &w, &h);
        if (!pixels || x < 0 || y < 0 || x >= w || y >= h)
            return 0xDEAD;
        return pixels[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF;
    }
    // Invalidates the whole tree with its background and lets the message loop deliver the paint,
    // so that changes made by message are on the surface before a pixel is read.
    void paint()
    {
        InvalidateRect(tree, nullptr, true);
        pump();
    }
    std::vector<HIMAGELIST> lists;
    HTREEITEM root = nullptr, leaf = nullptr, plain = nullptr;
    int height = 0;
};

// Converts a COLORREF to the 0xRRGGBB form of the surface pixels. RGB(0xC8, 0, 0) is the number
// 0x0000C8 and comes out as 0xC80000.
uint32_t rgbOf(COLORREF color)
{
    return uint32_t(GetRValue(color)) << 16 | uint32_t(GetGValue(color)) << 8 | uint32_t(GetBValue(color));
}

TEST_F(TreeViewParts, HitTestNamesThePartOfTheRowUnderThePoint)
{
    // Each case gets a fresh tree, turns its symbolic position into a point in the middle of a
    // row, and checks the flags, the item in the structure and the message's answer against each
    // other.
    enum Row { rootRow, leafRow, plainRow };
    struct Case {
        const char* name;
        DWORD style;
        int x; // kLabel + n: n pixels into the row's label; kRight + n: n pixels past it
        int row;
        UINT flags;
        int item; // 0 Root, 1 Leaf, 2 Plain, -1 none
    };
    // These offsets lie far beyond any x in a view 200 wide, so one int can hold either a plain
    // coordinate or a position relative to the label: 1003 means three pixels into it, 2004 four
    // pixels past its right edge.
    constexpr int kLabel = 1000, kRight = 2000;
    const Case cases[] = {
        { "the root's button", kTreeViewPaintPaneStyle, 10, rootRow, TVHT_ONITEMBUTTON, 0 },
        { "the root's state icon", kTreeViewPaintPaneStyle, kIndent + 8, rootRow, TVHT_ONITEMSTATEICON, 0 },
        { "the root's icon", kTreeViewPaintPaneStyle, kIndent + kIcon + 8, rootRow, TVHT_ONITEMICON, 0 },
        { "the root's label", kTreeViewPaintPaneStyle, kLabel + 3, rootRow, TVHT_ONITEMLABEL, 0 },
        { "right of the root's label", kTreeViewPaintPaneStyle, kRight + 4, rootRow, TVHT_ONITEMRIGHT, 0 },
        { "the leaf's ancestor column", kTreeViewPaintPaneStyle, 10, leafRow, TVHT_ONITEMINDENT, 1 },
        { "the leaf's own column has no button", kTreeViewPaintPaneStyle, kIndent + 10, leafRow, TVHT_ONITEMINDENT, 1 },
        { "the leaf's icon, no state image before it", kTreeViewPaintPaneStyle, 2 * kIndent + 8, leafRow,
            TVHT_ONITEMICON, 1 },
        { "the leaf's label", kTreeViewPaintPaneStyle, kLabel + 1, leafRow, TVHT_ONITEMLABEL, 1 },
        { "a childless root has no button", kTreeViewPaintPaneStyle, 10, plainRow, TVHT_ONITEMINDENT, 2 },
        { "a root without a state image has its icon first", kTreeViewPaintPaneStyle, kIndent + 8, plainRow,
            TVHT_ONITEMICON, 2 },
        { "below the last row", kTreeViewPaintPaneStyle, 50, 5, TVHT_NOWHERE, -1 },
        { "without lines at the root the state icon comes first", TVS_HASLINES | TVS_HASBUTTONS, 8, rootRow,
            TVHT_ONITEMSTATEICON, 0 },
        { "without lines at the root the leaf's column holds no button", TVS_HASLINES | TVS_HASBUTTONS, 10, leafRow,
            TVHT_ONITEMINDENT, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build(c.style);
        HTREEITEM items[] = { root, leaf, plain };
        // Row 5 has no item here. Its case uses the plain coordinate 50, so label() is not called
        // with a null handle.
        HTREEITEM rowItem = c.row <= plainRow ? items[c.row] : nullptr;
        int x = c.x;
        // The larger offset is tested first, because 2004 would also pass the test for kLabel.
        if (x >= kRight)
            x = label(rowItem).right + (x - kRight);
        else if (x >= kLabel)
            x = label(rowItem).left + (x - kLabel);
        TVHITTESTINFO hit;
        // The point for row 5 has to stay inside the view, or the answer would be TVHT_BELOW
        // instead of TVHT_NOWHERE. With rows 21 high it is 5 * 21 + 10 = 115, still under 120;
        // rows of 22 would give 121.
        hit.pt = { x, c.row * height + height / 2 };
        HTREEITEM answer = reinterpret_cast<HTREEITEM>(send(TVM_HITTEST, 0, LPARAM(&hit)));
        EXPECT_EQ(hit.flags, c.flags);
        EXPECT_EQ(hit.item, c.item < 0 ? nullptr : items[c.item]);
        EXPECT_EQ(answer, hit.item);
        // The next round builds a new parent and tree, so the handles and the height from this one
        // must not be kept.
        DestroyWindow(parent);
    }
    struct Outside {
        POINT pt;
        UINT flags;
    };
    build(kTreeViewPaintPaneStyle);
    // The client area covers x 0 to 199 and y 0 to 119, so 200 and 120 are the first coordinates
    // outside. The last point is off both edges and gets both flags joined.
    for (Outside o :
        { Outside { { -1, 5 }, TVHT_TOLEFT }, Outside { { 50, -1 }, TVHT_ABOVE }, Outside { { 200, 5 }, TVHT_TORIGHT },
            Outside { { 50, 120 }, TVHT_BELOW }, Outside { { -3, -3 }, TVHT_TOLEFT | TVHT_ABOVE } }) {
        TVHITTESTINFO hit;
        hit.pt = o.pt;
        EXPECT_EQ(send(TVM_HITTEST, 0, LPARAM(&hit)), 0);
        EXPECT_EQ(hit.flags, o.flags) << o.pt.x << "," << o.pt.y;
    }
}

TEST_F(TreeViewParts, PartsAreDrawnWhereTheHitTestFindsThem)
{
    // Background, lines, insert mark and text have colours of their own, so a probe that fails
    // also tells which part was drawn at that point.
    const uint32_t kBackground = 0xF0F0E0;
    const uint32_t kLines = 0x0000C8;
    const uint32_t kMark = 0xC80000;
    const uint32_t kText = 0x101010;
    const uint32_t highlight = rgbOf(GetSysColor(COLOR_HIGHLIGHT));
    const uint32_t face = rgbOf(GetSysColor(COLOR_BTNFACE));
    struct Probe {
        int x, y;
        uint32_t color;
    };
    struct Case {
        const char* name;
        DWORD style;
        // Runs after the colours are set and before the paint; null means that the tree is probed
        // as built.
        std::function<void(TreeViewParts&)> setup;
        // Probes come from a function because their positions depend on the row height and label
        // rectangles, which are known once the tree exists.
        std::function<std::vector<Probe>(TreeViewParts&)> probes;
    };
    const Case cases[] = {
        { "state image 1 and the icon of the root, the masked border left alone", kTreeViewPaintPaneStyle, nullptr,
            [&](TreeViewParts& t) {
                int mid = t.height / 2;
                // The icon is centred in the row, so (kIndent, top) is the corner pixel of the
                // state image. That pixel belongs to the masked border and has to show the tree's
                // background.
                int top = (t.height - kIcon) / 2;
                return std::vector<Probe> { { kIndent + 8, mid, kStateColors[1] },
                    { kIndent + kIcon + 8, mid, kNormalColors[1] }, { kIndent, top, kBackground } };
            } },
        { "state image 2 after a pane toggles the check box", kTreeViewPaintPaneStyle,
            [](TreeViewParts& t) {
                TVITEMW set;
                set.mask = TVIF_STATE | TVIF_HANDLE;
                set.item = t.root;
                set.state = INDEXTOSTATEIMAGEMASK(2);
                set.stateMask = TVIS_STATEIMAGEMASK;
                t.send(TVM_SETITEMW, 0, LPARAM(&set));
            },
            [&](TreeViewParts& t) {
                return std::vector<Probe> { { kIndent + 8, t.height / 2, kStateColors[2] } };
            } },
        { "lines from the root down to its child and along to it", kTreeViewPaintPaneStyle, nullptr,
            [&](TreeViewParts& t) {
                // This is the centre of Leaf's own column, x 30, halfway down row 1. The line
                // comes down from Root and turns right there. Below it is background since Leaf is
                // the last child, while the line at x 10 runs on towards Plain.
                int x = kIndent + kIndent / 2, y = t.height + t.height / 2;
                return std::vector<Probe> { { x, t.height + 1, kLines }, { x + 5, y, kLines },
                    { x, y + 3, kBackground }, { kIndent / 2, t.height + 2, kLines } };
            } },
        { "no lines without TVS_HASLINES", TVS_HASBUTTONS | TVS_LINESATROOT, nullptr,
            [&](TreeViewParts& t) {
                int x = kIndent + kIndent / 2, y = t.height + t.height / 2;
                return std::vector<Probe> { { x, t.height + 1, kBackground }, { x + 5, y, kBackground } };
            } },
        { "an expanded button shows a minus", kTreeViewPaintPaneStyle, nullptr,
            [&](TreeViewParts& t) {
                // The button is centred in Root's column at x 10. A minus leaves the pixel two
                // above the centre empty and a plus fills it, so that pixel tells the two apart.
                // Four pixels to the left is the button's frame.
                int x = kIndent / 2, y = t.height / 2;
                return std::vector<Probe> { { x, y, kText }, { x, y - 2, kBackground },
                    { x - 4, y, rgbOf(GetSysColor(COLOR_BTNSHADOW)) } };
            } },
        { "a collapsed button shows a plus", kTreeViewPaintPaneStyle,
            [](TreeViewParts& t) { t.send(TVM_EXPAND, TVE_COLLAPSE, LPARAM(t.root)); },
            [&](TreeViewParts& t) {
                return std::vector<Probe> { { kIndent / 2, t.height / 2 - 2, kText },
                    { kIndent / 2, t.height / 2, kText } };
            } },
        { "the selection without the focus, shown always", kTreeViewPaintPaneStyle,
            [](TreeViewParts& t) { t.send(TVM_SELECTITEM, TVGN_CARET, LPARAM(t.plain)); },
            [&](TreeViewParts& t) {
                // One pixel inside the corner of the label the fill shows, clear of the letters.
                RECT r = t.label(t.plain);
                return std::vector<Probe> { { r.left + 1, r.top + 1, face } };
            } },
        { "the selection without the focus, hidden", TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT,
            [](TreeViewParts& t) { t.send(TVM_SELECTITEM, TVGN_CARET, LPARAM(t.plain)); },
            [&](TreeViewParts& t) {
                RECT r = t.label(t.plain);
                return std::vector<Probe> { { r.left + 1, r.top + 1, kBackground } };
            } },
        { "the selection with the focus", kTreeViewPaintPaneStyle,
            [](TreeViewParts& t) {
                t.send(TVM_SELECTITEM, TVGN_CARET, LPARAM(t.plain));
                SetFocus(t.tree);
            },
            [&](TreeViewParts& t) {
                RECT r = t.label(t.plain);
                return std::vector<Probe> { { r.left + 2, r.top + 2, highlight } };
            } },
        { "the drop highlight, which hides the selection meanwhile", kTreeViewPaintPaneStyle,
            [](TreeViewParts& t) {
                // Plain stays selected and TVS_SHOWSELALWAYS is set, yet its label must read as
                // background as long as Leaf is the drop target.
                t.send(TVM_SELECTITEM, TVGN_CARET, LPARAM(t.plain));
                t.send(TVM_SELECTITEM, TVGN_DROPHILITE, LPARAM(t.leaf));
            },
            [&](TreeViewParts& t) {
                RECT leaf = t.label(t.leaf), plain = t.label(t.plain);
                return std::vector<Probe> { { leaf.left + 1, leaf.top + 1, highlight },
                    { plain.left + 1, plain.top + 1, kBackground } };
            } },
        { "the drop highlight removed", kTreeViewPaintPaneStyle,
            [](TreeViewParts& t) {
                t.send(TVM_SELECTITEM, TVGN_DROPHILITE, LPARAM(t.leaf));
                t.send(TVM_SELECTITEM, TVGN_DROPHILITE, 0);
            },
            [&](TreeViewParts& t) {
                RECT leaf = t.label(t.leaf);
                return std::vector<Probe> { { leaf.left + 1, leaf.top + 1, kBackground } };
            } },
        { "an insert mark before an item: a line across its top", kTreeViewPaintPaneStyle,
            [](TreeViewParts& t) { t.send(TVM_SETINSERTMARK, 0, LPARAM(t.plain)); },
            [&](TreeViewParts& t) {
                // Plain is row 2, so its top edge is at twice the row height. The mark straddles
                // the seam, covering the last line of Leaf's row and the first of Plain's.
                int y = 2 * t.height;
                return std::vector<Probe> { { 150, y, kMark }, { 150, y - 1, kMark }, { 150, y + 3, kBackground },
                    { 150, 3 * t.height - 1, kBackground } };
            } },
        { "an insert mark after an item: a line across its bottom", kTreeViewPaintPaneStyle,
            [](TreeViewParts& t) { t.send(TVM_SETINSERTMARK, 1, LPARAM(t.plain)); },
            [&](TreeViewParts& t) {
                // With 1 as the first argument the mark goes after the item, here on the last
                // pixel line of row 2, and the top of the row stays clear.
                int y = 3 * t.height - 1;
                return std::vector<Probe> { { 150, y, kMark }, { 150, 2 * t.height, kBackground } };
            } },
        { "an insert mark removed", kTreeViewPaintPaneStyle,
            [](TreeViewParts& t) {
                t.send(TVM_SETINSERTMARK, 0, LPARAM(t.plain));
                // A null item takes the mark away; both lines it covered must be background again.
                t.send(TVM_SETINSERTMARK, 0, 0);
            },
            [&](TreeViewParts& t) {
                return std::vector<Probe> { { 150, 2 * t.height, kBackground },
                    { 150, 2 * t.height - 1, kBackground } };
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build(c.style);
        // This window sits at y 130, below the tree, and takes the focus, so a case sees the tree
        // unfocused unless its setup moves the focus there.
        HWND other = make(WS_CHILD | WS_VISIBLE, 0, 130, 10, 10, parent, 5);
        SetFocus(other);
        send(TVM_SETBKCOLOR, 0, LPARAM(RGB(0xF0, 0xF0, 0xE0)));
        send(TVM_SETLINECOLOR, 0, LPARAM(RGB(0, 0, 0xC8)));
        send(TVM_SETINSERTMARKCOLOR, 0, LPARAM(RGB(0xC8, 0, 0)));
        send(TVM_SETTEXTCOLOR, 0, LPARAM(RGB(0x10, 0x10, 0x10)));
        if (c.setup)
            c.setup(*this);
        paint();
        for (const Probe& p : c.probes(*this))
            EXPECT_EQ(pixel(p.x, p.y), p.color) << std::hex << "at " << std::dec << p.x << "," << p.y;
        DestroyWindow(parent);
    }
}

TEST_F(TreeViewParts, ScrollBarsShowWhatTheRowsNeedAndPaintingSettles)
{
    struct Case {
        const char* name;
        int rows;
        bool longLabel;
        bool vertical, horizontal;
    };
    const Case cases[] = {
        { "everything fits", 3, false, false, false },
        { "more rows than fit", 40, false, true, false },
        { "a label wider than the view", 3, true, false, true },
        { "both", 40, true, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeTree(kTreeViewPaintPaneStyle, 200, 120);
        for (int i = 0; i < c.rows; ++i)
            add(TVI_ROOT,
                i == 1 && c.longLabel ? u"a label far wider than the two hundred pixels of the view" : u"row");
        UpdateWindow(tree);
        RECT pending {};
        // Painting must not invalidate the tree again, or the window would repaint without end.
        // The second round starts from bars that are already in place and has to settle as well.
        EXPECT_FALSE(GetUpdateRect(tree, &pending, false)) << "a paint left more to paint";
        InvalidateRect(tree, nullptr, false);
        UpdateWindow(tree);
        EXPECT_FALSE(GetUpdateRect(tree, &pending, false));
        SCROLLINFO vertical;
        vertical.mask = SIF_ALL;
        ASSERT_TRUE(GetScrollInfo(tree, SB_VERT, &vertical));
        SCROLLINFO horizontal;
        horizontal.mask = SIF_ALL;
        ASSERT_TRUE(GetScrollInfo(tree, SB_HORZ, &horizontal));
        const int height = int(send(TVM_GETITEMHEIGHT));
        const int thickness = GetSystemMetrics(SM_CXVSCROLL);
        // A horizontal bar takes its thickness off the height left for rows, which is what makes
        // the page in the "both" case smaller.
        const int viewHeight = 120 - (c.horizontal ? thickness : 0);
        // The vertical bar counts rows, from 0 to rows - 1.
        EXPECT_EQ(vertical.max, c.rows - 1);
        EXPECT_EQ(int(vertical.page) < c.rows, c.vertical);
        if (c.vertical) {
            // The page holds whole rows: with a view of 120 and rows 18 high it would be 6, and
            // the part of a seventh is not counted.
            EXPECT_EQ(int(vertical.page), viewHeight / height);
        }
        // The range includes its maximum, so there is something to scroll as soon as the page is
        // not larger than max. This is the same test as page < rows above, where max is rows - 1.
        EXPECT_EQ(int(horizontal.page) <= horizontal.max, c.horizontal);
        if (!c.vertical)
            continue;
        // The bar's down arrow scrolls a row; the view and the bar agree.
        send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200 - thickness / 2, viewHeight - 3));
        send(WM_LBUTTONUP, 0, MAKELPARAM(200 - thickness / 2, viewHeight - 3));
        HTREEITEM second = next(TVGN_NEXT, next(TVGN_ROOT));
        EXPECT_EQ(next(TVGN_FIRSTVISIBLE), second);
        EXPECT_EQ(GetScrollPos(tree, SB_VERT), 1);
        EXPECT_EQ(caret(), nullptr) << "a press on the bar selects nothing";
        send(WM_VSCROLL, MAKEWPARAM(SB_BOTTOM, 0), 0);
        UpdateWindow(tree);
        // The last position shows a full page at the end of the list: 40 rows with a page of 6
        // stop at 34.
        EXPECT_EQ(GetScrollPos(tree, SB_VERT), c.rows - int(vertical.page));
        DestroyWindow(parent);
    }
}

TEST_F(TreeViewParts, BoldLabelsAreWiderAndColoursAnswerThePreviousOnes)
{
    build(kTreeViewPaintPaneStyle);
    // Both items have the same text, so the difference in width comes from the font weight alone.
    HTREEITEM bold = add(TVI_ROOT, u"Same text", 0, TVIS_BOLD);
    HTREEITEM normal = add(TVI_ROOT, u"Same text");
    RECT b = label(bold), n = label(normal);
    EXPECT_GT(b.right - b.left, n.right - n.left);
    EXPECT_EQ(send(TVM_SETBKCOLOR, 0, LPARAM(RGB(1, 2, 3))), -1) << "the system colour was in use";
    // Each set answers the colour it replaces. The -1 just before stands for no colour of its own,
    // and from here on the answer is the colour that was set.
    EXPECT_EQ(send(TVM_SETBKCOLOR, 0, LPARAM(RGB(4, 5, 6))), LRESULT(RGB(1, 2, 3)));
    EXPECT_EQ(send(TVM_GETBKCOLOR), LRESULT(RGB(4, 5, 6)));
    EXPECT_EQ(send(TVM_SETTEXTCOLOR, 0, LPARAM(RGB(7, 8, 9))), -1);
    EXPECT_EQ(send(TVM_GETTEXTCOLOR), LRESULT(RGB(7, 8, 9)));
    send(TVM_SETINDENT, 0);
    EXPECT_GE(send(TVM_GETINDENT), kIcon) << "an indent of 0 takes the smallest that fits a button";
    // The row height read in build() must leave room for the icons in the list.
    EXPECT_GE(height, kIcon);
}

TEST_F(TreeViewParts, TheDragImageHoldsTheIconAndTheLabel)
{
    build(kTreeViewPaintPaneStyle);
    // The message makes a new image list and hands it over, so the test destroys it at the end.
    HIMAGELIST image = reinterpret_cast<HIMAGELIST>(send(TVM_CREATEDRAGIMAGE, 0, LPARAM(plain)));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(image), 1);
    int width = 0, height = 0;
    ASSERT_TRUE(ImageList_GetIconSize(image, &width, &height));
    RECT text = label(plain);
    // Plain has no state image, so the picture is one icon and the label side by side.
    EXPECT_EQ(width, kIcon + (text.right - text.left));
    // The local height hides the fixture's member, hence the explicit this.
    EXPECT_EQ(height, this->height);
    // Green occurs neither in the icon nor in the label, so a pixel that is still green after the
    // draw was transparent in the image.
    Canvas canvas(width, height, 0x00FF00);
    ASSERT_TRUE(ImageList_Draw(image, 0, canvas.dc, 0, 0, ILD_NORMAL));
    Pixels pixels = canvas.read();
    auto at = [&](int x, int y) { return pixels[size_t(y * width + x)]; };
    const int top = (height - kIcon) / 2;
    EXPECT_EQ(at(8, top + 8), kNormalColors[1]) << "the item's icon";
    EXPECT_EQ(at(width - 1, 0), 0x00FF00u) << "the background is transparent";
    // Counts the pixels right of the icon that are no longer green. More than ten are asked for
    // instead of an exact number, since the count depends on how the font is rasterised.
    int ink = 0;
    for (int y = 0; y < height; ++y)
        for (int x = kIcon; x < width; ++x)
            ink += at(x, y) != 0x00FF00u;
    EXPECT_GT(ink, 10) << "the label's text";
    ImageList_Destroy(image);
}

} // namespace
