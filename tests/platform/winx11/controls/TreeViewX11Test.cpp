// The tree view on a real X server: a pane-like tree (bold roots, lines,
// check-box state images, a selection and an insert mark) against a golden
// picture, and an item dragged with the user's pointer: the tree starts the
// drag, the parent shows the item's drag image the way the places pane does,
// and the image follows the pointer until the button is released.
#include "platform/winx11/X11Fixture.h"

#include "platform/win/CommonControls.h"
#include "platform/win/PngFile.h"

#include "platform/winx11/controls/GoldenPng.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace x11test;

const bool kTreeViewX11TestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

// 220 x 170 pixels. The tree fills the frame from its corner, so a point in the tree becomes a
// screen point by adding left and top.
constexpr RECT kFrame { 60, 40, 60 + 220, 40 + 170 }; // on the screen
constexpr int kCell = 16;
// Pixels of this colour become transparent in the image lists, so no icon may be painted with it.
constexpr COLORREF kMask = RGB(255, 0, 255);
constexpr int kChannelTolerance = 8; // per channel: anti-aliased text may differ in its last bits, nothing more
const std::string kTreeViewX11Golden = OV3D_SOURCE_DIR "/tests/platform/winx11/controls/golden/tree-view.png";

std::string treeViewX11FailureFolder()
{
    std::string folder = std::string(OV3D_BINARY_DIR) + "/test-failures/wincontrols";
    std::filesystem::create_directories(folder);
    return folder;
}

using controlstest::readPng;

// The rectangle is given within one cell and shifted to the cell's place in the strip; right and
// bottom are exclusive. For cell 2, { 2, 2, 15, 15 } becomes { 34, 2, 47, 15 }.
void fillCell(HDC dc, int cell, RECT rect, COLORREF color)
{
    HBRUSH brush = CreateSolidBrush(color);
    OffsetRect(&rect, cell * kCell, 0);
    FillRect(dc, rect, brush);
    DeleteObject(brush);
}

// A list made from a strip drawn here: `draw(dc, cell)` paints each cell over
// the mask colour.
HIMAGELIST drawnList(int cells, const std::function<void(HDC, int)>& draw)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP strip = CreateCompatibleBitmap(dc, cells * kCell, kCell);
    HGDIOBJ previous = SelectObject(dc, strip);
    HBRUSH mask = CreateSolidBrush(kMask);
    FillRect(dc, { 0, 0, cells * kCell, kCell }, mask);
    DeleteObject(mask);
    for (int cell = 0; cell < cells; ++cell)
        draw(dc, cell);
    // The strip has to leave the device context before the image list can read it and before it is
    // deleted.
    SelectObject(dc, previous);
    DeleteDC(dc);
    HIMAGELIST list = ImageList_Create(kCell, kCell, ILC_COLOR32 | ILC_MASK, cells, 0);
    // Adds all cells at once, as the strip is a whole number of cells wide. The list keeps its own
    // copy, so the strip can go; the caller owns the list.
    ImageList_AddMasked(list, strip, kMask);
    DeleteObject(strip);
    return list;
}

// State images: 0 unused, 1 an empty check box, 2 a checked one.
HIMAGELIST checkBoxes()
{
    return drawnList(3, [](HDC dc, int cell) {
        if (cell == 0)
            return;
        // A dark 13 x 13 square with a white 11 x 11 one over it leaves a frame one pixel wide.
        fillCell(dc, cell, { 2, 2, 15, 15 }, RGB(0x40, 0x40, 0x40));
        fillCell(dc, cell, { 3, 3, 14, 14 }, RGB(0xFF, 0xFF, 0xFF));
        if (cell == 2) {
            // The tick is made of columns three pixels tall. This stroke goes down through x = 4
            // to 6 with tops at y = 7 to 9; the next goes up through x = 7 to 11 with tops at y =
            // 9 to 5. Both meet at y = 9 and stay within the white square.
            for (int i = 0; i < 3; ++i)
                fillCell(dc, cell, { 4 + i, 7 + i, 5 + i, 10 + i }, RGB(0x10, 0x60, 0x10));
            for (int i = 0; i < 5; ++i)
                fillCell(dc, cell, { 7 + i, 9 - i, 8 + i, 12 - i }, RGB(0x10, 0x60, 0x10));
        }
    });
}

// Normal images: 0 a closed folder, 1 a place marker.
HIMAGELIST icons()
{
    return drawnList(2, [](HDC dc, int cell) {
        if (cell == 0) {
            fillCell(dc, cell, { 1, 3, 7, 5 }, RGB(0xC0, 0x90, 0x20));
            fillCell(dc, cell, { 1, 5, 15, 14 }, RGB(0xE0, 0xB0, 0x30));
        } else {
            fillCell(dc, cell, { 5, 2, 11, 8 }, RGB(0xC0, 0x20, 0x20));
            fillCell(dc, cell, { 7, 8, 9, 14 }, RGB(0x60, 0x10, 0x10));
        }
    });
}

class TreeViewX11 : public X11Test {
public:
    void SetUp() override
    {
        X11Test::SetUp();
        INITCOMMONCONTROLSEX init { sizeof(INITCOMMONCONTROLSEX), ICC_TREEVIEW_CLASSES };
        ASSERT_TRUE(InitCommonControlsEx(&init));
    }
    void TearDown() override
    {
        // The base teardown goes first, so the lists are still alive while it runs. If build() was
        // never called, there is nothing to destroy.
        X11Test::TearDown();
        for (HIMAGELIST list : lists)
            ImageList_Destroy(list);
    }
    // Makes the same tree for both tests. The frame stays hidden until the last line, so the first
    // picture shown already has the items, the selection and the insert mark.
    void build()
    {
        openBackend();
        frame = make(WS_POPUP, kFrame.left, kFrame.top, kFrame.right - kFrame.left, kFrame.bottom - kFrame.top);
        tree = make(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS, 0, 0,
            kFrame.right - kFrame.left, kFrame.bottom - kFrame.top, frame, 100, WC_TREEVIEWW);
        // The order matters: the first list holds the item icons and the second the state images,
        // and TearDown frees both.
        lists = { icons(), checkBoxes() };
        SendMessage(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, LPARAM(lists[0]));
        SendMessage(tree, TVM_SETIMAGELIST, TVSIL_STATE, LPARAM(lists[1]));
        SendMessage(tree, TVM_SETBKCOLOR, 0, LPARAM(RGB(0xFF, 0xFF, 0xFF)));
        SendMessage(tree, TVM_SETTEXTCOLOR, 0, LPARAM(RGB(0, 0, 0)));
        // Every parent is inserted expanded, so all eight items have a row. This branch carries no
        // state image index and thus no check boxes.
        HTREEITEM world = add(TVI_ROOT, u"World Places", TVIS_BOLD | TVIS_EXPANDED, 0);
        HTREEITEM sights = add(world, u"Sights", TVIS_EXPANDED, 0);
        add(sights, u"Tower", 0, 1);
        add(sights, u"Bridge", 0, 1);
        add(world, u"Harbour", 0, 1);
        // The state image index sits in bits 12 to 15 of the state: index 1, the empty box, is
        // 0x1000 and index 2, the checked box, is 0x2000.
        HTREEITEM mine = add(TVI_ROOT, u"My Places", TVIS_BOLD | TVIS_EXPANDED | INDEXTOSTATEIMAGEMASK(1), 0);
        home = add(mine, u"Home", INDEXTOSTATEIMAGEMASK(2), 1);
        work = add(mine, u"Work", INDEXTOSTATEIMAGEMASK(1), 1);
        SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, LPARAM(home));
        // A wParam of 0 puts the mark before the item, so it lies between Home and Work.
        SendMessage(tree, TVM_SETINSERTMARK, 0, LPARAM(work));
        ShowWindow(frame, SW_SHOW);
    }
    // Inserts one item and returns its handle, which build() passes on as the parent of later
    // items. The text is taken by value to give the message a writable buffer that lives through
    // the call.
    HTREEITEM add(HTREEITEM parent, std::u16string text, UINT state, int image)
    {
        TVINSERTSTRUCTW insert;
        insert.parent = parent;
        insert.item.mask = TVIF_TEXT | TVIF_STATE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        insert.item.text = text.data();
        insert.item.state = state;
        // Covers the bold and expanded bits and the state image index, so one state value sets
        // them all.
        insert.item.stateMask = 0xFFFF;
        // The same icon for both cases, so selecting an item does not change its picture.
        insert.item.image = insert.item.selectedImage = image;
        return reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_INSERTITEMW, 0, LPARAM(&insert)));
    }
    // The screen point in the middle of an item's label.
    POINT labelCentre(HTREEITEM item)
    {
        RECT rect;
        *reinterpret_cast<HTREEITEM*>(&rect) = item;
        // The message reads the item's handle from the start of the rectangle and then overwrites
        // it with the result. A wParam of 1 asks for the label alone, without icon and lines; the
        // call fails for an item that is not visible.
        EXPECT_TRUE(SendMessage(tree, TVM_GETITEMRECT, 1, LPARAM(&rect)));
        return { kFrame.left + (rect.left + rect.right) / 2, kFrame.top + (rect.top + rect.bottom) / 2 };
    }

    HWND frame = nullptr;
    HWND tree = nullptr;
    HTREEITEM home = nullptr, work = nullptr;
    std::vector<HIMAGELIST> lists;
    // The parent's drag, kept here: the parent's hook outlives the test's body.
    HIMAGELIST dragImage = nullptr;
    // True from the moment the drag image is up until the button's release; the test waits on it
    // for both.
    bool dragging = false;
    // Codes of the notifications the frame received, in order of arrival.
    std::vector<int> codes;
    // Pointer positions on the screen, recorded only while dragging.
    std::vector<POINT> moves;
};

TEST_F(TreeViewX11, APaneTreeLooksLikeItsGoldenPicture)
{
    build();
    const int width = kFrame.right - kFrame.left, height = kFrame.bottom - kFrame.top;
    std::vector<uint32_t> shown;
    // Shown once the window is mapped and painted: the selection's highlight is there.
    RECT selected;
    *reinterpret_cast<HTREEITEM*>(&selected) = home;
    ASSERT_TRUE(SendMessage(tree, TVM_GETITEMRECT, 1, LPARAM(&selected)));
    // The tree never gets the focus here, so TVS_SHOWSELALWAYS draws the selection in the button
    // face colour rather than the highlight colour.
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    // A COLORREF keeps red in its low byte while the screen's pixels are 0x00rrggbb, so the
    // channels are put in the other order.
    const uint32_t faceRgb
        = uint32_t(GetRValue(face)) << 16 | uint32_t(GetGValue(face)) << 8 | uint32_t(GetBValue(face));
    ASSERT_TRUE(serveUntil([&] {
        shown = screen(kFrame);
        // One pixel inside the label's corner, as an index into the rows of the capture. A label
        // at (60, 97) would give 98 * 220 + 61 = 21621. The size is tested before the index is
        // used, so an empty capture only means another attempt.
        size_t at = size_t(selected.top + 1) * size_t(width) + size_t(selected.left + 1);
        return shown.size() == size_t(width * height) && near(shown[at], faceRgb);
    })) << "the tree never showed";
    int goldenWidth = 0, goldenHeight = 0;
    std::vector<uint32_t> golden = readPng(kTreeViewX11Golden, &goldenWidth, &goldenHeight);
    int bad = 0, firstX = -1, firstY = -1;
    // An unreadable golden leaves both sizes at 0 and ends here as well. The -1 keeps this case
    // apart from a count of differing pixels, and the loop below never indexes a golden of another
    // size.
    if (goldenWidth != width || goldenHeight != height) {
        bad = -1;
    } else {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint32_t a = shown[size_t(y * width + x)], e = golden[size_t(y * width + x)];
                for (int shift : { 0, 8, 16 })
                    if (std::abs(int((a >> shift) & 0xFF) - int((e >> shift) & 0xFF)) > kChannelTolerance) {
                        // Only the first differing pixel, in row order, finds the count at 0 and
                        // records its place; the break then keeps a pixel from counting once per
                        // channel.
                        if (!bad++)
                            firstX = x, firstY = y;
                        break;
                    }
            }
    }
    if (bad != 0) {
        std::string actual = treeViewX11FailureFolder() + "/tree-view-actual.png";
        win::writePng(actual, shown.data(), width, height, width);
        ADD_FAILURE() << (bad < 0 ? "no golden picture of the right size at " + kTreeViewX11Golden
                                  : std::to_string(bad) + " pixels differ, first at " + std::to_string(firstX) + ","
                    + std::to_string(firstY))
                      << "; the picture shown is in " << actual;
    }
}

TEST_F(TreeViewX11, ADraggedItemsImageFollowsThePointerUntilRelease)
{
    build();
    // The hook sits on the frame because the tree reports to its parent with WM_NOTIFY, and
    // because the frame takes the capture once the drag begins.
    hook(frame, [this](HWND self, UINT message, WPARAM, LPARAM lParam, LRESULT& result) {
        switch (message) {
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            // Recorded before the code is looked at, so the test can also show that no click was
            // reported.
            codes.push_back(header->code);
            if (header->code == TVN_BEGINDRAGW) {
                const auto* notice = reinterpret_cast<const NMTREEVIEWW*>(lParam);
                SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, LPARAM(notice->itemNew.item));
                dragImage = reinterpret_cast<HIMAGELIST>(
                    SendMessage(tree, TVM_CREATEDRAGIMAGE, 0, LPARAM(notice->itemNew.item)));
                // Without an image the drag is not started: dragging stays false and the test
                // stops at its wait for the drag.
                if (!dragImage)
                    return false;
                POINT at;
                GetCursorPos(&at);
                // With the hotspot at (0, 0) the image's top-left corner is exactly at the
                // pointer; the position check in the test relies on this.
                ImageList_BeginDrag(dragImage, 0, 0, 0);
                ImageList_DragEnter(GetDesktopWindow(), at.x, at.y);
                // From here on the moves and the release go to the frame, even with the pointer
                // over the tree or outside the window.
                SetCapture(self);
                dragging = true;
            }
            result = 0;
            return true;
        }
        case WM_MOUSEMOVE:
            if (dragging) {
                POINT at;
                // The cursor's screen position is what the drag image needs, so the message's
                // client coordinates are left unused.
                GetCursorPos(&at);
                moves.push_back(at);
                ImageList_DragMove(at.x, at.y);
            }
            return false;
        case WM_LBUTTONUP:
            if (dragging) {
                dragging = false;
                // The drag ends before its image list is destroyed. The list came from
                // TVM_CREATEDRAGIMAGE, and freeing it is up to the receiver.
                ImageList_EndDrag();
                ReleaseCapture();
                ImageList_Destroy(dragImage);
                dragImage = nullptr;
            }
            return false;
        }
        return false;
    });
    POINT start = labelCentre(work);
    // The input is sent only once the window is on the screen, as the server gives a press to
    // whatever window lies under the pointer.
    ASSERT_TRUE(serveUntil([&] { return IsWindowVisible(frame) && !screen(kFrame).empty(); }));
    fake([&] { XTestFakeMotionEvent(user, DefaultScreen(user), start.x, start.y, CurrentTime); });
    fake([&] { XTestFakeButtonEvent(user, 1, True, CurrentTime); });
    // The move away from the press, with the button still down, is what turns it into a drag.
    fake([&] { XTestFakeMotionEvent(user, DefaultScreen(user), start.x + 12, start.y + 3, CurrentTime); });
    ASSERT_TRUE(serveUntil([&] { return dragging; })) << "no drag began";
    EXPECT_EQ(std::count(codes.begin(), codes.end(), TVN_BEGINDRAGW), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), NM_CLICK), 0) << "a drag is no click";
    // Looked up anew at each call, since the popup exists only for the time of a drag.
    auto popup = [] { return FindWindow(u"ov3d.DragImage", u""); };
    for (POINT to : { POINT { start.x + 40, start.y + 30 }, POINT { start.x - 30, start.y - 60 },
             POINT { kFrame.right + 50, kFrame.bottom + 20 } }) {
        SCOPED_TRACE(std::to_string(to.x) + "," + std::to_string(to.y));
        fake([&] { XTestFakeMotionEvent(user, DefaultScreen(user), to.x, to.y, CurrentTime); });
        ASSERT_TRUE(serveUntil([&] {
            RECT at {};
            HWND shown = popup();
            return shown && IsWindowVisible(shown) && GetWindowRect(shown, &at) && at.left == to.x && at.top == to.y;
        })) << "the drag image is not at the pointer";
        // The item's icon (image 1, a red marker) shows on the screen at the image's left.
        RECT probe { to.x, to.y, to.x + kCell, to.y + 30 };
        std::vector<uint32_t> pixels;
        // The marker's head is 6 x 6, or 36 pixels of 0xC02020, so more than 10 proves the icon is
        // there without asking for an exact match. It is waited for because the popup can be in
        // place before it is painted.
        EXPECT_TRUE(serveUntil([&] {
            pixels = screen(probe);
            return std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) { return near(p, 0xC02020); }) > 10;
        }));
    }
    EXPECT_FALSE(moves.empty());
    fake([&] { XTestFakeButtonEvent(user, 1, False, CurrentTime); });
    // The frame's hook clears the flag on the release, so this proves that the button's event
    // reached the frame through the capture.
    ASSERT_TRUE(serveUntil([&] { return !dragging; }));
    // Either outcome will do: the popup is destroyed or only hidden.
    EXPECT_TRUE(serveUntil([&] {
        HWND shown = popup();
        return !shown || !IsWindowVisible(shown);
    })) << "the drag image stays after the release";
}

} // namespace
