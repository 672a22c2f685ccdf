// A read-only multi-line edit (a place's description): its lines wrap at word
// breaks, the caret and the selection show while it has the focus, the keys
// and the pointer move the caret by shown lines, and the view scrolls so that
// the caret stays in it.
#include "platform/win/Controls.h"
#include "platform/win/WindowFixture.h"

#include <cstdlib>
#include <string>

namespace {

using namespace win;
using namespace wintest;

const bool kMultiLineEditTestFonts
    = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

constexpr DWORD kReadOnlyMultiLine = ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY;

class MultiLineEdit : public WindowTest {
public:
    void SetUp() override
    {
        (void)kMultiLineEditTestFonts;
        WindowTest::SetUp();
        registerControlClasses();
        parent = make(WS_VISIBLE, 10, 10, 300, 200);
    }
    HWND edit(std::u16string_view text, RECT r)
    {
        HWND e = CreateWindowEx(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE | kReadOnlyMultiLine, r.left, r.top,
            r.right - r.left, r.bottom - r.top, parent, 100, nullptr);
        EXPECT_NE(e, nullptr);
        SetWindowText(e, text);
        place = r;
        return e;
    }
    static DWORD caret(HWND e)
    {
        DWORD start = 0, end = 0;
        SendMessage(e, EM_GETSEL, WPARAM(&start), LPARAM(&end));
        return end;
    }
    static std::pair<DWORD, DWORD> selection(HWND e)
    {
        DWORD start = 0, end = 0;
        SendMessage(e, EM_GETSEL, WPARAM(&start), LPARAM(&end));
        return { start, end };
    }
    void key(HWND e, UINT virtualKey, bool shift = false, bool control = false)
    {
        if (shift)
            routeKey(VK_SHIFT, true, 0, false);
        if (control)
            routeKey(VK_CONTROL, true, 0, false);
        pump();
        SendMessage(e, WM_KEYDOWN, virtualKey, 0);
        if (control)
            routeKey(VK_CONTROL, false, 0, false);
        if (shift)
            routeKey(VK_SHIFT, false, 0, false);
        pump();
    }
    // The control's pixels, painted now, row by row (control coordinates).
    std::vector<uint32_t> painted(HWND e)
    {
        InvalidateRect(e, nullptr, false);
        UpdateWindow(e);
        int width = 0, height = 0;
        const uint32_t* pixels = windowSurfacePixels(parent, &width, &height);
        std::vector<uint32_t> out;
        if (!pixels)
            return out;
        for (int y = place.top; y < place.bottom; ++y)
            for (int x = place.left; x < place.right; ++x)
                out.push_back(pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF);
        return out;
    }
    // Where the focused picture differs from the unfocused one: the caret.
    RECT caretDrawn(HWND e)
    {
        SetFocus(parent);
        std::vector<uint32_t> without = painted(e);
        SetFocus(e);
        std::vector<uint32_t> with = painted(e);
        RECT found { 1 << 20, 1 << 20, -1, -1 };
        const int w = place.right - place.left;
        for (size_t i = 0; i < with.size() && i < without.size(); ++i)
            if (with[i] != without[i]) {
                const int x = int(i % size_t(w)), y = int(i / size_t(w));
                found = { std::min<int>(found.left, x), std::min<int>(found.top, y), std::max<int>(found.right, x + 1),
                    std::max<int>(found.bottom, y + 1) };
            }
        return found;
    }
    LPARAM at(int x, int y) { return MAKELPARAM(x, y); }
    HWND parent = nullptr;
    RECT place {};
};

TEST_F(MultiLineEdit, TheCaretShowsOnItsLineWhileFocused)
{
    HWND e = edit(u"one\r\ntwo\r\nthree", { 10, 10, 210, 110 });
    // The caret at the start of each line: one pixel wide, at the same x, one
    // line height lower each time.
    std::vector<RECT> drawn;
    for (DWORD position : { 0u, 5u, 10u }) {
        SCOPED_TRACE(position);
        SendMessage(e, EM_SETSEL, position, position);
        RECT r = caretDrawn(e);
        ASSERT_GE(r.right, 0) << "no caret drawn";
        EXPECT_EQ(r.right - r.left, 1);
        drawn.push_back(r);
    }
    EXPECT_EQ(drawn[1].left, drawn[0].left);
    EXPECT_EQ(drawn[2].left, drawn[0].left);
    const int height = drawn[1].top - drawn[0].top;
    EXPECT_GT(height, 8);
    EXPECT_EQ(drawn[2].top - drawn[1].top, height);
    // At the end of the last line: right of where its line starts.
    SendMessage(e, EM_SETSEL, 15, 15);
    RECT end = caretDrawn(e);
    EXPECT_GT(end.left, drawn[2].left + 10);
    EXPECT_EQ(end.top, drawn[2].top);
}

TEST_F(MultiLineEdit, TheSelectionIsHighlightedOnEveryLineItCovers)
{
    HWND e = edit(u"one\r\ntwo\r\nthree", { 10, 10, 210, 110 });
    SetFocus(e);
    const COLORREF c = GetSysColor(COLOR_HIGHLIGHT);
    const uint32_t highlight = uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | uint32_t(GetBValue(c));
    auto highlightedRows = [&](std::pair<int, int> range) {
        SendMessage(e, EM_SETSEL, range.first, range.second);
        std::vector<uint32_t> pixels = painted(e);
        std::vector<int> rows;
        const int w = place.right - place.left;
        for (size_t i = 0; i < pixels.size(); ++i)
            if (pixels[i] == highlight && (rows.empty() || rows.back() != int(i / size_t(w))))
                rows.push_back(int(i / size_t(w)));
        return rows;
    };
    const std::vector<int> all = highlightedRows({ 0, -1 });
    ASSERT_FALSE(all.empty());
    const std::vector<int> first = highlightedRows({ 1, 3 });
    const std::vector<int> last = highlightedRows({ 11, 15 });
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(last.empty());
    EXPECT_LT(first.back(), last.front()); // different lines
    EXPECT_EQ(all.front(), first.front());
    EXPECT_EQ(all.back(), last.back());
    EXPECT_TRUE(highlightedRows({ 4, 4 }).empty());
    // Without the focus the selection is hidden.
    SetFocus(parent);
    EXPECT_TRUE(highlightedRows({ 0, -1 }).empty());
}

TEST_F(MultiLineEdit, KeysMoveTheCaretByShownLines)
{
    // Lines sharing their first letters, so that a column is the same x on each.
    HWND e = edit(u"abcdef\r\nab\r\nabcd", { 10, 10, 210, 110 });
    SetFocus(e);
    struct Step {
        const char* name;
        UINT key;
        bool shift, control;
        std::pair<DWORD, DWORD> selection;
    };
    const Step steps[] = {
        { "end of the first line", VK_END, false, false, { 6, 6 } },
        { "right steps over the line break", VK_RIGHT, false, false, { 8, 8 } },
        { "left steps back over it", VK_LEFT, false, false, { 6, 6 } },
        { "down to a shorter line: its end", VK_DOWN, false, false, { 10, 10 } },
        { "down keeps the column", VK_DOWN, false, false, { 14, 14 } },
        { "down past the last line goes to the end", VK_DOWN, false, false, { 16, 16 } },
        { "home of the last line", VK_HOME, false, false, { 12, 12 } },
        { "shift+up selects a line up", VK_UP, true, false, { 8, 12 } },
        { "shift+up again", VK_UP, true, false, { 0, 12 } },
        { "up past the first line goes to the start", VK_UP, false, false, { 0, 0 } },
        { "ctrl+end goes to the text's end", VK_END, false, true, { 16, 16 } },
        { "ctrl+home to its start", VK_HOME, false, true, { 0, 0 } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        key(e, step.key, step.shift, step.control);
        EXPECT_EQ(selection(e), step.selection);
    }
    EXPECT_EQ(GetWindowText(e), u"abcdef\r\nab\r\nabcd"); // read-only throughout
}

TEST_F(MultiLineEdit, LongLinesWrapAtBlanks)
{
    // A narrow control: the paragraph wraps into several shown lines, each
    // starting at a word.
    const std::u16string text = u"alpha beta gamma delta epsilon zeta eta theta";
    HWND e = edit(text, { 10, 10, 90, 190 });
    SetFocus(e);
    std::vector<DWORD> starts { 0 };
    for (;;) {
        key(e, VK_DOWN);
        key(e, VK_HOME);
        const DWORD start = caret(e);
        if (start == starts.back())
            break;
        starts.push_back(start);
        ASSERT_LT(starts.size(), text.size()) << "no progress";
    }
    ASSERT_GE(starts.size(), 3u);
    for (DWORD start : starts) {
        if (start > 0) {
            EXPECT_EQ(text[start - 1], u' ') << "a line starts inside a word at " << start;
        }
    }
    // Each wrapped line's caret is drawn a line lower than the one before.
    SendMessage(e, EM_SETSEL, starts[1], starts[1]);
    RECT second = caretDrawn(e);
    SendMessage(e, EM_SETSEL, starts[2], starts[2]);
    RECT third = caretDrawn(e);
    EXPECT_GT(third.top, second.top);
    EXPECT_EQ(third.left, second.left);
    // A word wider than the control is broken inside it, never lost.
    HWND narrow = edit(u"incomprehensibilities", { 10, 10, 40, 190 });
    SetFocus(narrow);
    key(narrow, VK_DOWN);
    EXPECT_GT(caret(narrow), 0u);
    EXPECT_LT(caret(narrow), 21u);
}

TEST_F(MultiLineEdit, TheViewFollowsTheCaretAndTheWheelScrollsIt)
{
    // Room for about two lines of six.
    HWND e = edit(u"l1\r\nl2\r\nl3\r\nl4\r\nl5\r\nl6", { 10, 10, 110, 50 });
    SendMessage(e, EM_SETSEL, 0, 0);
    const RECT top = caretDrawn(e);
    ASSERT_GE(top.right, 0);
    for (int i = 0; i < 5; ++i)
        key(e, VK_DOWN);
    EXPECT_EQ(caret(e), 20u);
    // The last line's caret is in view, no lower than the control's second line.
    const RECT bottom = caretDrawn(e);
    ASSERT_GE(bottom.right, 0) << "the caret scrolled out of view";
    EXPECT_LT(bottom.bottom, place.bottom - place.top);
    // Scrolled back up by the wheel, the caret's line is out of view.
    SendMessage(e, WM_MOUSEWHEEL, WPARAM(MAKELPARAM(0, 240)), 0);
    EXPECT_LT(caretDrawn(e).right, 0);
    // A click on the top line puts the caret there: l1 is shown again.
    SendMessage(e, WM_LBUTTONDOWN, MK_LBUTTON, at(4, 5));
    SendMessage(e, WM_LBUTTONUP, 0, at(4, 5));
    EXPECT_EQ(caret(e), 0u);
}

TEST_F(MultiLineEdit, ThePointerPlacesAndDragsTheCaretAcrossLines)
{
    HWND e = edit(u"one\r\ntwo\r\nthree", { 10, 10, 210, 110 });
    SendMessage(e, EM_SETSEL, 5, 5);
    const RECT second = caretDrawn(e);
    SendMessage(e, EM_SETSEL, 10, 10);
    const RECT third = caretDrawn(e);
    const int lineTop = second.top, lineHeight = third.top - second.top;
    ASSERT_GT(lineHeight, 0);
    // Left of the second line's text: its start; far right on the third line: the end.
    SendMessage(e, WM_LBUTTONDOWN, MK_LBUTTON, at(1, lineTop + lineHeight / 2));
    EXPECT_EQ(selection(e), std::make_pair(5u, 5u));
    SendMessage(e, WM_MOUSEMOVE, MK_LBUTTON, at(190, lineTop + lineHeight + lineHeight / 2));
    SendMessage(e, WM_LBUTTONUP, 0, at(190, lineTop + lineHeight + lineHeight / 2));
    EXPECT_EQ(selection(e), std::make_pair(5u, 15u));
    // Below the last line: the last line.
    SendMessage(e, WM_LBUTTONDOWN, MK_LBUTTON, at(1, 95));
    SendMessage(e, WM_LBUTTONUP, 0, at(1, 95));
    EXPECT_EQ(selection(e), std::make_pair(10u, 10u));
    EXPECT_EQ(GetCapture(), nullptr);
}

} // namespace
