// EDIT: a single line of text (scrolled sideways with ES_AUTOHSCROLL,
// otherwise bounded by the control's width) or a multi-line text (read-only
// in the panes: wrapped at word breaks to the control's width and scrolled by
// lines so that the caret stays in view). Caret and selection move with the
// keys and the pointer and show while the edit has the focus; the text never grows past EM_LIMITTEXT's bound, whether
// typed, replaced or pasted. Ctrl+C/X/V, Ctrl+Insert, Shift+Insert and
// Shift+Delete reach the clipboard. The window text mirrors the edit's text,
// so WM_GETTEXT needs nothing of its own.
#include "platform/win/Clipboard.h"
#include "platform/win/ControlsInternal.h"
#include "platform/win/Input.h"
#include "platform/win/Message.h"
#include "platform/win/Text.h"

#include <algorithm>
#include <vector>

namespace win {

namespace {

constexpr int kMargin = 3; // pixels between the frame and the text
constexpr char16_t kPasswordChar = u'*';
constexpr char16_t kCtrlA = 0x01, kCtrlC = 0x03, kCtrlV = 0x16, kCtrlX = 0x18;

struct EditState {
    std::u16string text;
    size_t anchor = 0; // the selection runs from anchor to caret
    size_t caret = 0;
    size_t limit = kDefaultEditLimit;
    bool focused = false;
    bool tracking = false;
    int scrollX = 0; // pixels hidden on the left (single line)
    int firstLine = 0; // lines hidden above (multi-line)
};

ControlStates<EditState> edits;

DWORD editStyleOf(HWND window)
{
    return DWORD(GetWindowLongPtr(window, GWL_STYLE));
}

bool isMultiLine(HWND window)
{
    return editStyleOf(window) & ES_MULTILINE;
}

bool isReadOnly(HWND window)
{
    return editStyleOf(window) & ES_READONLY;
}

size_t selectionStart(const EditState& s)
{
    return std::min(s.anchor, s.caret);
}
size_t selectionEnd(const EditState& s)
{
    return std::max(s.anchor, s.caret);
}

bool isHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// `at`, or the start of the surrogate pair it would split: measuring
// prefixes finds positions between the two halves too.
size_t wholeCharacter(const std::u16string& text, size_t at)
{
    if (at > 0 && at < text.size() && isHighSurrogate(text[at - 1]) && isLowSurrogate(text[at]))
        return at - 1;
    return at;
}

std::u16string shownText(HWND window, const EditState& s)
{
    if (editStyleOf(window) & ES_PASSWORD)
        return std::u16string(s.text.size(), kPasswordChar);
    return s.text;
}

// A memory DC with the control's font, for measuring.
struct MeasureDC {
    explicit MeasureDC(HWND window)
        : dc(CreateCompatibleDC(nullptr))
    {
        if (dc)
            SelectObject(dc, controlFont(window));
    }
    ~MeasureDC()
    {
        if (dc)
            DeleteDC(dc);
    }
    int width(std::u16string_view text) const
    {
        SIZE extent {};
        if (!dc || text.empty() || !GetTextExtentPoint32(dc, text, &extent))
            return 0;
        return extent.cx;
    }
    HDC dc;
};

RECT textArea(HWND window)
{
    RECT client;
    GetClientRect(window, &client);
    return { client.left + kMargin, client.top + kMargin, client.right - kMargin, client.bottom - kMargin };
}

// One line of a multi-line edit as shown: text [start, end), without the line
// break that may follow it.
struct ShownLine {
    size_t start = 0;
    size_t end = 0;
};

// The lines of a multi-line edit: a new line after each "\n" (a "\r" before
// it is not shown), and a line too wide for `width` broken after its last
// blank that fits, or inside a word longer than the whole width.
std::vector<ShownLine> layoutLines(const std::u16string& text, const MeasureDC& measure, int width)
{
    std::vector<ShownLine> lines;
    size_t paragraph = 0;
    for (;;) {
        size_t breakAt = text.find(u'\n', paragraph);
        size_t last = breakAt == std::u16string::npos ? text.size() : breakAt;
        if (last > paragraph && text[last - 1] == u'\r')
            --last;
        size_t start = paragraph;
        do {
            // The longest prefix of [start, last) that fits (widths grow with the prefix).
            std::u16string_view rest(text.data() + start, last - start);
            size_t low = 0, high = rest.size();
            while (low < high) {
                size_t middle = (low + high + 1) / 2;
                if (measure.width(rest.substr(0, middle)) <= width)
                    low = middle;
                else
                    high = middle - 1;
            }
            size_t end = start + low;
            if (end < last) {
                size_t blank = std::u16string_view(text.data() + start, low).find_last_of(u' ');
                if (low > 0 && text[end] == u' ')
                    end += 1; // the blank where the line is full ends it
                else if (blank != std::u16string_view::npos && blank > 0)
                    end = start + blank + 1; // the blank stays at the end of its line
                else if (low == 0)
                    end = start + 1; // not even one character fits: show it anyway
                if (end < last && isHighSurrogate(text[end - 1]))
                    ++end; // never half a surrogate pair
            }
            lines.push_back({ start, end });
            start = end;
        } while (start < last);
        if (breakAt == std::u16string::npos)
            return lines;
        paragraph = breakAt + 1;
    }
}

// The line a text position shows on: the last line starting at or before it.
size_t lineOf(const std::vector<ShownLine>& lines, size_t position)
{
    size_t line = 0;
    while (line + 1 < lines.size() && lines[line + 1].start <= position)
        ++line;
    return line;
}

int lineHeight(HWND window)
{
    MeasureDC measure(window);
    TEXTMETRIC metrics;
    if (!measure.dc || !GetTextMetrics(measure.dc, &metrics))
        return 16;
    return std::max(1, metrics.height);
}

// The position on `line` nearest to x (pixels from the text's left edge).
size_t positionOnLine(const std::u16string& text, const ShownLine& line, const MeasureDC& measure, int x)
{
    std::u16string_view shown(text.data() + line.start, line.end - line.start);
    size_t low = 0, high = shown.size();
    while (low < high) {
        size_t middle = (low + high) / 2;
        if (measure.width(shown.substr(0, middle + 1)) <= x)
            low = middle + 1;
        else
            high = middle;
    }
    if (low < shown.size()) {
        int before = measure.width(shown.substr(0, low));
        int after = measure.width(shown.substr(0, low + 1));
        if (x - before > after - x)
            ++low;
    }
    // A line broken after a blank ends before it: the next line starts there.
    if (low == shown.size() && low > 0 && shown.back() == u' ' && line.end < text.size() && text[line.end] != u'\r'
        && text[line.end] != u'\n')
        --low;
    return line.start + low;
}

// Keeps the caret's line among the lines shown (multi-line).
void scrollToCaretLine(HWND window, EditState& s)
{
    MeasureDC measure(window);
    RECT area = textArea(window);
    std::vector<ShownLine> lines = layoutLines(s.text, measure, std::max(1, int(area.right - area.left)));
    int line = int(lineOf(lines, s.caret));
    int visible = std::max(1, int(area.bottom - area.top) / lineHeight(window));
    if (line < s.firstLine)
        s.firstLine = line;
    if (line >= s.firstLine + visible)
        s.firstLine = line - visible + 1;
    s.firstLine = std::clamp(s.firstLine, 0, std::max(0, int(lines.size()) - 1));
}

// Keeps the caret inside the visible width (single line) or its line among
// the lines shown (multi-line).
void scrollToCaret(HWND window, EditState& s)
{
    if (isMultiLine(window)) {
        scrollToCaretLine(window, s);
        return;
    }
    MeasureDC measure(window);
    RECT area = textArea(window);
    int visible = std::max(1, int(area.right - area.left));
    int caretX = measure.width(std::u16string_view(shownText(window, s)).substr(0, s.caret));
    if (caretX - s.scrollX > visible)
        s.scrollX = caretX - visible;
    if (caretX < s.scrollX)
        s.scrollX = caretX;
    if (!(editStyleOf(window) & ES_AUTOHSCROLL))
        s.scrollX = 0;
}

void mirror(HWND window, const EditState& s)
{
    DefWindowProc(window, WM_SETTEXT, 0, LPARAM(s.text.c_str()));
}

void changed(HWND window, EditState& s, bool notify)
{
    mirror(window, s);
    scrollToCaret(window, s);
    InvalidateRect(window, nullptr, false);
    if (notify)
        notifyParent(window, EN_CHANGE);
}

// One step of the caret, and what Delete and Backspace take: a surrogate
// pair is one character and a line break "\r\n" one stop, so neither is
// ever split in half.
size_t stepBack(const std::u16string& text, size_t at)
{
    if (at == 0)
        return 0;
    if (at >= 2
        && ((text[at - 2] == u'\r' && text[at - 1] == u'\n')
            || (isHighSurrogate(text[at - 2]) && isLowSurrogate(text[at - 1]))))
        return at - 2;
    return at - 1;
}
size_t stepForward(const std::u16string& text, size_t at)
{
    if (at >= text.size())
        return text.size();
    if (at + 1 < text.size()
        && ((text[at] == u'\r' && text[at + 1] == u'\n')
            || (isHighSurrogate(text[at]) && isLowSurrogate(text[at + 1]))))
        return at + 2;
    return at + 1;
}

void moveCaret(HWND window, EditState& s, size_t to, bool extend)
{
    s.caret = std::min(to, s.text.size());
    if (!extend)
        s.anchor = s.caret;
    scrollToCaret(window, s);
    InvalidateRect(window, nullptr, false);
}

// What text from outside may become in this edit: a single line stops at its
// first line break; other control characters are dropped; a lone surrogate
// becomes U+FFFD, so that the text stays valid UTF-16 for whoever reads it.
std::u16string acceptable(HWND window, std::u16string_view piece)
{
    constexpr char16_t kReplacement = 0xFFFD;
    bool multi = isMultiLine(window);
    std::u16string out;
    for (size_t i = 0; i < piece.size(); ++i) {
        char16_t c = piece[i];
        bool high = isHighSurrogate(c);
        bool low = isLowSurrogate(c);
        if (high && i + 1 < piece.size() && isLowSurrogate(piece[i + 1])) {
            out.push_back(c);
            out.push_back(piece[++i]);
            continue;
        }
        if (high || low) {
            out.push_back(kReplacement);
            continue;
        }
        if (!multi && (c == u'\r' || c == u'\n'))
            break;
        if (c < 0x20 && c != u'\t' && c != u'\r' && c != u'\n')
            continue;
        if (c == 0x7F)
            continue;
        out.push_back(c);
    }
    return out;
}

// Replaces the selection with `piece`, cut to the room the limit leaves.
// Returns false when nothing could change.
bool replaceSelection(HWND window, EditState& s, std::u16string_view piece, bool wholeOrNothing)
{
    size_t start = selectionStart(s);
    size_t end = selectionEnd(s);
    size_t kept = s.text.size() - (end - start);
    size_t room = s.limit > kept ? s.limit - kept : 0;
    if (piece.size() > room) {
        notifyParent(window, EN_MAXTEXT);
        if (wholeOrNothing)
            return false;
        piece = piece.substr(0, room);
        if (!piece.empty() && isHighSurrogate(piece.back()))
            piece.remove_suffix(1); // never half a surrogate pair
    }
    if (piece.empty() && start == end)
        return false;
    std::u16string next = s.text.substr(0, start);
    next.append(piece);
    next.append(s.text.substr(end));
    if (!isMultiLine(window) && !(editStyleOf(window) & ES_AUTOHSCROLL)) {
        // Without sideways scrolling the text must fit the control.
        MeasureDC measure(window);
        RECT area = textArea(window);
        std::u16string shown = (editStyleOf(window) & ES_PASSWORD) ? std::u16string(next.size(), kPasswordChar) : next;
        if (measure.dc && measure.width(shown) > area.right - area.left && next.size() > s.text.size()) {
            notifyParent(window, EN_MAXTEXT);
            return false;
        }
    }
    s.text = std::move(next);
    s.caret = s.anchor = start + piece.size();
    return true;
}

void copySelection(HWND window, const EditState& s)
{
    if (selectionStart(s) == selectionEnd(s) || (editStyleOf(window) & ES_PASSWORD))
        return;
    if (!OpenClipboard(window))
        return;
    EmptyClipboard();
    SetClipboardData(
        CF_UNICODETEXT, std::u16string_view(s.text).substr(selectionStart(s), selectionEnd(s) - selectionStart(s)));
    CloseClipboard();
}

void paste(HWND window, EditState& s)
{
    if (isReadOnly(window) || !OpenClipboard(window))
        return;
    std::u16string text;
    bool got = GetClipboardData(CF_UNICODETEXT, &text);
    CloseClipboard();
    if (got && replaceSelection(window, s, acceptable(window, text), false))
        changed(window, s, true);
}

void cut(HWND window, EditState& s)
{
    if (isReadOnly(window))
        return;
    copySelection(window, s);
    if (replaceSelection(window, s, u"", false))
        changed(window, s, true);
}

// The caret position nearest to x (pixels in the control), single line.
size_t positionAt(HWND window, const EditState& s, int x)
{
    MeasureDC measure(window);
    std::u16string shown = shownText(window, s);
    int target = x - kMargin + s.scrollX;
    size_t low = 0, high = shown.size();
    while (low < high) { // widths grow with the prefix: the first prefix wider than target
        size_t middle = (low + high) / 2;
        if (measure.width(std::u16string_view(shown).substr(0, middle + 1)) <= target)
            low = middle + 1;
        else
            high = middle;
    }
    if (low < shown.size()) {
        int before = measure.width(std::u16string_view(shown).substr(0, low));
        int after = measure.width(std::u16string_view(shown).substr(0, low + 1));
        if (target - before > after - target)
            ++low;
    }
    return low;
}

// The caret position nearest to (x, y) (pixels in the control), multi-line.
size_t positionAt(HWND window, const EditState& s, int x, int y)
{
    MeasureDC measure(window);
    RECT area = textArea(window);
    std::vector<ShownLine> lines = layoutLines(s.text, measure, std::max(1, int(area.right - area.left)));
    int row = s.firstLine + (y - area.top) / lineHeight(window) - (y < area.top ? 1 : 0);
    row = std::clamp(row, 0, int(lines.size()) - 1);
    return positionOnLine(s.text, lines[size_t(row)], measure, x - area.left);
}

// The position one shown line up (-1) or down (+1) from the caret, nearest
// to its x; the text's start or end past the first or last line.
size_t positionOnNextLine(HWND window, const EditState& s, int direction)
{
    MeasureDC measure(window);
    RECT area = textArea(window);
    std::vector<ShownLine> lines = layoutLines(s.text, measure, std::max(1, int(area.right - area.left)));
    size_t line = lineOf(lines, s.caret);
    if (direction < 0 && line == 0)
        return 0;
    if (direction > 0 && line + 1 >= lines.size())
        return s.text.size();
    const ShownLine& from = lines[line];
    int x = measure.width(std::u16string_view(s.text.data() + from.start, std::min(s.caret, from.end) - from.start));
    return wholeCharacter(s.text, positionOnLine(s.text, lines[direction < 0 ? line - 1 : line + 1], measure, x));
}

void paintMultiLine(HWND window, EditState& s, HDC dc, const RECT& area)
{
    MeasureDC measure(window);
    std::vector<ShownLine> lines = layoutLines(s.text, measure, std::max(1, int(area.right - area.left)));
    const int height = lineHeight(window);
    const size_t start = selectionStart(s), end = selectionEnd(s);
    const bool showSelection = start != end && (s.focused || (editStyleOf(window) & ES_NOHIDESEL));
    const size_t caretLine = lineOf(lines, s.caret);
    for (size_t i = size_t(std::max(0, s.firstLine)); i < lines.size(); ++i) {
        const int y = area.top + (int(i) - s.firstLine) * height;
        if (y >= area.bottom)
            break;
        const ShownLine& line = lines[i];
        std::u16string_view shown(s.text.data() + line.start, line.end - line.start);
        if (showSelection && start < line.end && end > line.start) {
            int from = measure.width(shown.substr(0, std::max(start, line.start) - line.start));
            int to = measure.width(shown.substr(0, std::min(end, line.end) - line.start));
            FillRect(dc, { area.left + from, y, area.left + to, y + height }, GetSysColorBrush(COLOR_HIGHLIGHT));
        }
        TextOut(dc, area.left, y, shown);
        if (s.focused && i == caretLine) {
            int caretX = area.left + measure.width(shown.substr(0, std::min(s.caret, line.end) - line.start));
            FillRect(dc, { caretX, y, caretX + 1, y + height }, GetSysColorBrush(COLOR_WINDOWTEXT));
        }
    }
}

void paintEdit(HWND window, EditState& s)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    bool grey = isReadOnly(window) || !IsWindowEnabled(window);
    HBRUSH brush
        = controlBrush(window, dc, grey ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT, grey ? COLOR_BTNFACE : COLOR_WINDOW);
    FillRect(dc, client, brush);
    if ((editStyleOf(window) & WS_BORDER) || (GetWindowLongPtr(window, GWL_EXSTYLE) & WS_EX_CLIENTEDGE))
        FrameRect(dc, client, GetSysColorBrush(COLOR_BTNSHADOW));
    RECT area = textArea(window);
    IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
    SelectObject(dc, controlFont(window));
    SetBkMode(dc, TRANSPARENT);
    if (isMultiLine(window)) {
        paintMultiLine(window, s, dc, area);
        EndPaint(window, &paint);
        return;
    }
    std::u16string shown = shownText(window, s);
    int x = area.left - s.scrollX;
    size_t start = selectionStart(s), end = selectionEnd(s);
    if (start != end && (s.focused || (editStyleOf(window) & ES_NOHIDESEL))) {
        MeasureDC measure(window);
        int from = measure.width(std::u16string_view(shown).substr(0, start));
        int to = measure.width(std::u16string_view(shown).substr(0, end));
        FillRect(dc, { x + from, area.top, x + to, area.bottom }, GetSysColorBrush(COLOR_HIGHLIGHT));
    }
    TextOut(dc, x, area.top, shown);
    if (s.focused) {
        MeasureDC measure(window);
        int caretX = x + measure.width(std::u16string_view(shown).substr(0, s.caret));
        FillRect(dc, { caretX, area.top, caretX + 1, area.bottom }, GetSysColorBrush(COLOR_WINDOWTEXT));
    }
    EndPaint(window, &paint);
}

bool onKeyDown(HWND window, EditState& s, WPARAM key)
{
    bool shift = GetKeyState(VK_SHIFT) < 0;
    bool control = GetKeyState(VK_CONTROL) < 0;
    const bool multi = isMultiLine(window);
    if (multi && (key == VK_UP || key == VK_DOWN)) {
        moveCaret(window, s, positionOnNextLine(window, s, key == VK_DOWN ? 1 : -1), shift);
        return true;
    }
    switch (key) {
    case VK_LEFT:
        if (!shift && s.anchor != s.caret)
            moveCaret(window, s, selectionStart(s), false);
        else
            moveCaret(window, s, stepBack(s.text, s.caret), shift);
        return true;
    case VK_RIGHT:
        if (!shift && s.anchor != s.caret)
            moveCaret(window, s, selectionEnd(s), false);
        else
            moveCaret(window, s, stepForward(s.text, s.caret), shift);
        return true;
    case VK_HOME:
    case VK_END:
        if (multi && !control) {
            // The start or end of the caret's shown line.
            MeasureDC measure(window);
            RECT area = textArea(window);
            std::vector<ShownLine> lines = layoutLines(s.text, measure, std::max(1, int(area.right - area.left)));
            const ShownLine& line = lines[lineOf(lines, s.caret)];
            size_t to = key == VK_HOME ? line.start : line.end;
            if (key == VK_END && to > line.start && to < s.text.size() && s.text[to] != u'\r' && s.text[to] != u'\n'
                && s.text[to - 1] == u' ')
                --to; // before the blank a wrapped line ends with, so the caret stays on this line
            moveCaret(window, s, to, shift);
        } else {
            moveCaret(window, s, key == VK_HOME ? 0 : s.text.size(), shift);
        }
        return true;
    case VK_DELETE:
        if (shift) {
            cut(window, s);
            return true;
        }
        if (isReadOnly(window))
            return true;
        if (s.anchor == s.caret)
            s.caret = stepForward(s.text, s.caret);
        if (replaceSelection(window, s, u"", false))
            changed(window, s, true);
        return true;
    case VK_INSERT:
        if (control)
            copySelection(window, s);
        else if (shift)
            paste(window, s);
        return true;
    }
    return false;
}

void onChar(HWND window, EditState& s, char16_t c)
{
    switch (c) {
    case kCtrlA:
        s.anchor = 0;
        moveCaret(window, s, s.text.size(), true);
        return;
    case kCtrlC:
        copySelection(window, s);
        return;
    case kCtrlV:
        paste(window, s);
        return;
    case kCtrlX:
        cut(window, s);
        return;
    }
    if (isReadOnly(window))
        return;
    if (c == VK_BACK) {
        if (s.anchor == s.caret)
            s.anchor = stepBack(s.text, s.caret);
        if (replaceSelection(window, s, u"", false))
            changed(window, s, true);
        return;
    }
    std::u16string piece;
    if (c == u'\r' && isMultiLine(window) && (editStyleOf(window) & ES_WANTRETURN))
        piece = u"\r\n";
    else if (c >= 0x20 && c != 0x7F)
        piece.push_back(c);
    else
        return;
    if ((editStyleOf(window) & ES_NUMBER) && !(c >= u'0' && c <= u'9'))
        return;
    if (replaceSelection(window, s, piece, true))
        changed(window, s, true);
}

// The caret position under the pointer of a mouse message.
size_t pointed(HWND window, const EditState& s, LPARAM lParam)
{
    if (isMultiLine(window))
        return wholeCharacter(s.text, positionAt(window, s, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
    return wholeCharacter(s.text, positionAt(window, s, GET_X_LPARAM(lParam)));
}

LRESULT editProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto state = edits.make(window);
        const auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
        if (create)
            state->text = acceptable(window, create->name).substr(0, size_t(kMaxEditLimit));
        LRESULT result = DefWindowProc(window, message, wParam, lParam);
        mirror(window, *state);
        return result;
    }
    auto state = edits.find(window);
    if (!state || message == WM_NCDESTROY) {
        edits.drop(window);
        return DefWindowProc(window, message, wParam, lParam);
    }
    EditState& s = *state;
    switch (message) {
    case WM_GETDLGCODE: {
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        const auto* msg = reinterpret_cast<const MSG*>(lParam);
        if (isMultiLine(window) && (editStyleOf(window) & ES_WANTRETURN) && msg && msg->message == WM_KEYDOWN
            && msg->wParam == VK_RETURN)
            code |= DLGC_WANTALLKEYS;
        return code;
    }
    case WM_PAINT:
        paintEdit(window, s);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SETTEXT: {
        const auto* text = reinterpret_cast<const char16_t*>(lParam);
        std::u16string_view view = text ? std::u16string_view(text) : std::u16string_view();
        s.text = std::u16string(view.substr(0, size_t(kMaxEditLimit)));
        s.anchor = s.caret = 0;
        s.scrollX = 0;
        s.firstLine = 0;
        changed(window, s, !isMultiLine(window));
        return 1;
    }
    case WM_SETFOCUS:
        s.focused = true;
        InvalidateRect(window, nullptr, false);
        notifyParent(window, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s.focused = false;
        InvalidateRect(window, nullptr, false);
        notifyParent(window, EN_KILLFOCUS);
        return 0;
    case WM_ENABLE:
        InvalidateRect(window, nullptr, true);
        return 0;
    case WM_KEYDOWN:
        if (onKeyDown(window, s, wParam))
            return 0;
        break;
    case WM_CHAR:
        onChar(window, s, char16_t(wParam));
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        SetFocus(window);
        moveCaret(window, s, pointed(window, s, lParam), (wParam & MK_SHIFT) != 0);
        SetCapture(window);
        s.tracking = true;
        return 0;
    case WM_MOUSEMOVE:
        if (s.tracking)
            moveCaret(window, s, pointed(window, s, lParam), true);
        return 0;
    case WM_MOUSEWHEEL:
        if (isMultiLine(window)) {
            // Three lines a notch; the caret may leave the view.
            MeasureDC measure(window);
            RECT area = textArea(window);
            const int count = int(layoutLines(s.text, measure, std::max(1, int(area.right - area.left))).size());
            const int notches = short(HIWORD(wParam)) / 120;
            const int next = std::clamp(s.firstLine - 3 * notches, 0, std::max(0, count - 1));
            if (next != s.firstLine) {
                s.firstLine = next;
                InvalidateRect(window, nullptr, false);
            }
            return 0;
        }
        break;
    case WM_LBUTTONUP:
        if (s.tracking) {
            s.tracking = false;
            if (GetCapture() == window)
                ReleaseCapture();
        }
        return 0;
    case WM_CAPTURECHANGED:
        s.tracking = false;
        return 0;
    case WM_SETCURSOR:
        if (LOWORD(uintptr_t(lParam)) == HTCLIENT) {
            SetCursor(LoadCursor(nullptr, IDC_IBEAM));
            return 1;
        }
        break;
    case EM_GETSEL: {
        auto* start = reinterpret_cast<DWORD*>(wParam);
        auto* end = reinterpret_cast<DWORD*>(lParam);
        if (start)
            *start = DWORD(selectionStart(s));
        if (end)
            *end = DWORD(selectionEnd(s));
        return LRESULT(MAKELPARAM(
            int(std::min<size_t>(selectionStart(s), 0xFFFF)), int(std::min<size_t>(selectionEnd(s), 0xFFFF))));
    }
    case EM_SETSEL: {
        long long start = (long long)(intptr_t)wParam;
        long long end = (long long)lParam;
        size_t size = s.text.size();
        if (start < 0) {
            s.anchor = s.caret; // no selection
        } else {
            s.anchor = size_t(std::min<long long>(start, (long long)size));
            s.caret = end < 0 ? size : size_t(std::min<long long>(end, (long long)size));
        }
        scrollToCaret(window, s);
        InvalidateRect(window, nullptr, false);
        return 0;
    }
    case EM_REPLACESEL: {
        const auto* text = reinterpret_cast<const char16_t*>(lParam);
        if (text && replaceSelection(window, s, acceptable(window, text), false))
            changed(window, s, true);
        return 0;
    }
    case EM_LIMITTEXT: {
        size_t limit = wParam == 0 ? size_t(kMaxEditLimit) : std::min<size_t>(wParam, size_t(kMaxEditLimit));
        s.limit = limit;
        return 0;
    }
    case EM_GETLIMITTEXT:
        return LRESULT(s.limit);
    case EM_SETREADONLY: {
        DWORD style = editStyleOf(window);
        SetWindowLongPtr(window, GWL_STYLE, wParam ? (style | ES_READONLY) : (style & ~DWORD(ES_READONLY)));
        InvalidateRect(window, nullptr, true);
        return 1;
    }
    case WM_COPY:
        copySelection(window, s);
        return 0;
    case WM_CUT:
        cut(window, s);
        return 0;
    case WM_PASTE:
        paste(window, s);
        return 0;
    case WM_CLEAR:
        if (!isReadOnly(window) && replaceSelection(window, s, u"", false))
            changed(window, s, true);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

} // namespace

void registerEditClass()
{
    RegisterClass({ CS_DBLCLKS, editProc, nullptr, u"EDIT" });
}

} // namespace win
