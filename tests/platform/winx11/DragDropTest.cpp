// Drop handles with no display: what a window is posted it reads back
// exactly, buffers are never overrun, and a finished or forged handle is
// simply not found.
#include "platform/win/DragDrop.h"
#include "platform/win/WindowFixture.h"

namespace {

using namespace wintest;

class DragDropTest : public WindowTest { };

TEST_F(DragDropTest, TheTargetReadsWhatWasDropped)
{
    HWND top = make(WS_POPUP | WS_VISIBLE, 100, 100, 200, 150);
    HWND plain = make(WS_CHILD | WS_VISIBLE, 0, 0, 100, 150, top);
    HWND accepting = make(WS_CHILD | WS_VISIBLE, 100, 0, 100, 150, top);
    HWND inner = make(WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, accepting);
    DragAcceptFiles(accepting, true);
    // The window under the point or its nearest accepting ancestor takes the files.
    EXPECT_EQ(dropTargetAt({ 150, 150 }), nullptr);
    EXPECT_EQ(dropTargetAt({ 250, 150 }), accepting);
    EXPECT_EQ(dropTargetAt({ 215, 115 }), accepting);
    (void)plain;
    (void)inner;

    const std::vector<std::u16string> paths { u"/tmp/a b/caf\u00E9.txt", u"/x" };
    ASSERT_TRUE(postDroppedFiles(accepting, { 215, 115 }, paths));
    clear();
    pump();
    std::vector<Entry> drops;
    for (const Entry& e : log())
        if (e.message == WM_DROPFILES)
            drops.push_back(e);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].window, accepting);
    auto drop = reinterpret_cast<HDROP>(drops[0].wParam);
    EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0), 2u);
    POINT point;
    ASSERT_TRUE(DragQueryPoint(drop, &point));
    EXPECT_EQ(point.x, 15);
    EXPECT_EQ(point.y, 15);

    const struct {
        const char* name;
        UINT index;
        UINT capacity;
        UINT length;
        std::u16string copied;
    } cases[] = {
        { "whole", 0, 64, 17, paths[0] },
        { "second", 1, 3, 2, u"/x" },
        { "cut to fit with its NUL", 0, 5, 17, u"/tmp" },
        { "length only", 0, 0, 17, u"" },
        { "past the end", 2, 64, 0, u"" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string buffer(70, u'#');
        EXPECT_EQ(DragQueryFileW(drop, c.index, buffer.data(), c.capacity), c.length);
        if (c.capacity && c.length) {
            EXPECT_EQ(std::u16string(buffer.c_str()), c.copied);
        }
        EXPECT_EQ(buffer[std::max<UINT>(c.capacity, 1)], u'#'); // nothing written past the capacity
        EXPECT_EQ(buffer.substr(c.capacity + 1), std::u16string(70 - c.capacity - 1, u'#'));
    }
    EXPECT_EQ(DragQueryFileW(drop, 0, nullptr, 10), 17u);

    DragFinish(drop);
    std::u16string buffer(10, u'#');
    EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0), 0u);
    EXPECT_EQ(DragQueryFileW(drop, 0, buffer.data(), 10), 0u);
    EXPECT_FALSE(DragQueryPoint(drop, &point));
    DragFinish(drop); // twice is harmless
    EXPECT_EQ(DragQueryFileW(reinterpret_cast<HDROP>(uintptr_t(0xDEAD)), 0xFFFFFFFFu, nullptr, 0), 0u);

    // Nothing is posted for no paths, a dead window, or a window that stopped accepting.
    DragAcceptFiles(accepting, false);
    EXPECT_EQ(dropTargetAt({ 250, 150 }), nullptr);
    EXPECT_FALSE(postDroppedFiles(accepting, { 0, 0 }, {}));
    DestroyWindow(inner);
    EXPECT_FALSE(postDroppedFiles(inner, { 0, 0 }, paths));
    clear();
    pump();
    for (const Entry& e : log())
        EXPECT_NE(e.message, WM_DROPFILES);
}

TEST_F(DragDropTest, ADisabledAcceptingWindowTakesNothing)
{
    HWND top = make(WS_POPUP | WS_VISIBLE, 100, 100, 200, 150, nullptr, 0, u"TestWindow", WS_EX_ACCEPTFILES);
    EXPECT_EQ(dropTargetAt({ 150, 150 }), top);
    EnableWindow(top, false);
    EXPECT_EQ(dropTargetAt({ 150, 150 }), nullptr);
}

} // namespace
