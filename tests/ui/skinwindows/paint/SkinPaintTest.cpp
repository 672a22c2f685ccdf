// A skinned window asked to paint without flicker (the main frame's back
// buffer) paints where it is invalid and nowhere else: a small invalid area
// of a large frame costs a small paint, not a repaint and copy of the whole
// client.
#include "../SkinFixture.h"

#include "ui/SkinWnd.h"

namespace skintest {
namespace {

// Records the area each paint of the picture may touch.
class ClipRecordingSkin : public ui::CSkinWnd {
public:
    using CSkinWnd::CSkinWnd;
    bool PaintImage(HDC dc, const RECT& rect) override
    {
        RECT box {};
        GetClipBox(dc, &box);
        clipBoxes.push_back(box);
        return CSkinWnd::PaintImage(dc, rect);
    }
    std::vector<RECT> clipBoxes;
};

using SkinPaintTest = SkinTest;

TEST_F(SkinPaintTest, AFlickerFreeWindowPaintsOnlyItsInvalidArea)
{
    const struct {
        const char* name;
        bool backBuffer;
    } cases[] = { { "direct", false }, { "without flicker", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClipRecordingSkin frame(1);
        frame.SetImage(0, solidImage(640, 480, 0x00335577));
        frame.SetBackgroundColor(0x00333333);
        frame.SetUseBackBuffer(c.backBuffer);
        HWND top = frame.CreateSkinWindow(nullptr, { 0, 0, 640, 480 }, u"", WS_POPUP | WS_VISIBLE, 0, 0);
        ASSERT_NE(top, nullptr);
        pump();
        ASSERT_FALSE(frame.clipBoxes.empty());
        frame.clipBoxes.clear();

        const RECT invalid { 100, 40, 132, 56 };
        InvalidateRect(top, &invalid, true);
        pump();
        ASSERT_EQ(frame.clipBoxes.size(), 1u);
        const RECT& box = frame.clipBoxes[0];
        EXPECT_GE(box.left, invalid.left);
        EXPECT_GE(box.top, invalid.top);
        EXPECT_LE(box.right, invalid.right);
        EXPECT_LE(box.bottom, invalid.bottom);
        const std::vector<uint32_t> pixels = surfaceCopy(top);
        ASSERT_EQ(pixels.size(), size_t(640 * 480));
        EXPECT_EQ(pixels[size_t(48) * 640 + 116] & 0xFFFFFF, 0x775533u); // the picture, as the screen holds it
        DestroyWindow(top);
    }
}

} // namespace
} // namespace skintest
