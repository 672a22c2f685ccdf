/*
 * These tests drive a tab control with window messages and check what it answers, what its parent
 * hears, where its parts lie and what it draws. SetUp builds a parent window whose hook logs each
 * WM_NOTIFY, then a control with four tabs inside it. The tests steer the hook through refuse and
 * onNotify and read its log in codes and selectionSeen. That log grows until a test clears it, so
 * a step that checks it must start from a cleared one.
 */
#include "platform/win/CommonControls.h"
#include "platform/win/Controls.h"
#include "platform/win/WindowFixture.h"

#include <cstdlib>
#include <string>

namespace {

using namespace win;
using namespace wintest;

// Text is measured with the project's fonts only.
const bool kTabControlTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

class TabControl : public WindowTest {
public:
    void SetUp() override
    {
        WindowTest::SetUp();
        INITCOMMONCONTROLSEX init { sizeof(INITCOMMONCONTROLSEX), ICC_TAB_CLASSES };
        ASSERT_TRUE(InitCommonControlsEx(&init));
        parent = make(WS_VISIBLE, 0, 0, 500, 400);
        // A message other than WM_NOTIFY returns false and is left unanswered here. A notification
        // returns true, with its answer in result.
        hook(parent, [this](HWND, UINT message, WPARAM, LPARAM lParam, LRESULT& result) {
            if (message != WM_NOTIFY)
                return false;
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            codes.push_back(header->code);
            // The control is asked for its selection while it is still sending the notification,
            // so the log shows whether the change had happened by then. A click from tab 0 to tab
            // 2 logs 0 for TCN_SELCHANGING and 2 for TCN_SELCHANGE.
            selectionSeen.push_back(int(SendMessage(header->from, TCM_GETCURSEL, 0, 0)));
            result = 0;
            if (header->code == TCN_SELCHANGING)
                result = refuse;
            // Runs after the code and the selection are logged, because the handler may delete
            // tabs or destroy the control.
            if (onNotify)
                onNotify(header->code);
            return true;
        });
        // The offset of 10, 10 inside the parent matters to TheSelectedTabIsRaised, which adds it
        // to reach the control's pixels.
        tabs = make(WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 400, 300, parent, 12, WC_TABCONTROLW);
        // The insert index is the current item count, so each tab goes to the end: View is 0,
        // Cache 1, Control 2 and Globe Server 3.
        for (const char16_t* text : { u"View", u"Cache", u"Control", u"Globe Server" }) {
            TCITEMW item;
            item.mask = TCIF_TEXT;
            item.text = const_cast<char16_t*>(text);
            SendMessage(tabs, TCM_INSERTITEMW, SendMessage(tabs, TCM_GETITEMCOUNT, 0, 0), LPARAM(&item));
        }
    }
    // The point is in the control's client coordinates, as the mouse messages need. The index must
    // name an existing tab, or the expectation fails.
    POINT centreOf(int index)
    {
        RECT rect {};
        EXPECT_TRUE(SendMessage(tabs, TCM_GETITEMRECT, WPARAM(index), LPARAM(&rect)));
        return { (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2 };
    }
    void click(int index)
    {
        // Worked out once before the press, since a handler run by the press may remove the tab or
        // the whole control before the release is sent.
        POINT p = centreOf(index);
        SendMessage(tabs, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
        SendMessage(tabs, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
    }
    HWND parent = nullptr;
    HWND tabs = nullptr;
    std::vector<int> codes;
    std::vector<int> selectionSeen; // the selection as each notification arrives
    // Answer to TCN_SELCHANGING: 0 lets the change go on, nonzero refuses it. Other notifications
    // are answered with 0 whatever this holds.
    LRESULT refuse = 0;
    // Called with each notification code when set; left empty, the hook only logs and answers.
    std::function<void(int)> onNotify;
};

TEST_F(TabControl, ItemsAndSilentSelection)
{
    EXPECT_EQ(SendMessage(tabs, TCM_GETITEMCOUNT, 0, 0), 4);
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 0) << "the first tab starts selected";
    // TCM_SETCURSEL returns the selection it replaces, so 0 comes back while tab 2 becomes
    // selected.
    EXPECT_EQ(SendMessage(tabs, TCM_SETCURSEL, 2, 0), 0);
    // Index 9 is beyond the four tabs: the call answers -1 and the selection stays at 2.
    EXPECT_EQ(SendMessage(tabs, TCM_SETCURSEL, 9, 0), -1);
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 2);
    EXPECT_TRUE(codes.empty()) << "TCM_SETCURSEL notifies nobody";

    char16_t buffer[4] = {};
    TCITEMW item;
    item.mask = TCIF_TEXT;
    item.text = buffer;
    // The size counts the terminator, so four characters hold "Glo" and a zero out of "Globe
    // Server".
    item.textMax = 4;
    ASSERT_TRUE(SendMessage(tabs, TCM_GETITEMW, 3, LPARAM(&item)));
    EXPECT_EQ(std::u16string(buffer), u"Glo") << "cut to the buffer, terminated";
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.text = const_cast<char16_t*>(u"GPS");
    item.param = 77;
    ASSERT_TRUE(SendMessage(tabs, TCM_SETITEMW, 3, LPARAM(&item)));
    TCITEMW back;
    // Only the parameter is asked for, so no text buffer is needed.
    back.mask = TCIF_PARAM;
    ASSERT_TRUE(SendMessage(tabs, TCM_GETITEMW, 3, LPARAM(&back)));
    EXPECT_EQ(back.param, 77);
    // With four tabs the valid indexes are 0 to 3, so 4 is the first one past the end.
    EXPECT_FALSE(SendMessage(tabs, TCM_GETITEMW, 4, LPARAM(&back)));
    EXPECT_FALSE(SendMessage(tabs, TCM_GETITEMW, WPARAM(-1), LPARAM(&back)));

    // Inserting before the selection keeps the same tab selected; deleting it leaves none.
    TCITEMW extra;
    extra.mask = TCIF_TEXT;
    extra.text = const_cast<char16_t*>(u"First");
    EXPECT_EQ(SendMessage(tabs, TCM_INSERTITEMW, 0, LPARAM(&extra)), 0);
    // The tab at index 2 moves to 3 when one is inserted at 0, and returns to 2 when that one is
    // deleted.
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 3);
    EXPECT_TRUE(SendMessage(tabs, TCM_DELETEITEM, 0, 0));
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 2);
    EXPECT_TRUE(SendMessage(tabs, TCM_DELETEITEM, 2, 0));
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), -1);
    EXPECT_TRUE(SendMessage(tabs, TCM_DELETEALLITEMS, 0, 0));
    EXPECT_EQ(SendMessage(tabs, TCM_GETITEMCOUNT, 0, 0), 0);
    // Inserting, deleting and even losing the selected tab have sent no notification either.
    EXPECT_TRUE(codes.empty());
    // The answer is the previous setting, so 1 means the control was already using Unicode.
    EXPECT_EQ(SendMessage(tabs, CCM_SETUNICODEFORMAT, 1, 0), 1);
}

// A click on another tab asks first; the answer decides. Keys do the same.
TEST_F(TabControl, AChangeAsksThenNotifies)
{
    // One action and what it must cause. The two lists run in parallel: each entry in
    // selectionSeen belongs to the code at the same place in codes.
    struct Case {
        const char* what;
        std::function<void()> act;
        LRESULT refuse;
        std::vector<int> codes;
        std::vector<int> selectionSeen;
        int selected;
    };
    // The lambdas run later, inside the loop, with tab 0 selected. An allowed change gives two
    // codes; a refused one stops after TCN_SELCHANGING and leaves tab 0. The points 390, 8 and
    // 100, 200 lie inside the 400 by 300 control but on no tab, so they send nothing.
    const Case cases[] = {
        { "click allowed", [&] { click(2); }, 0, { TCN_SELCHANGING, TCN_SELCHANGE }, { 0, 2 }, 2 },
        { "click refused", [&] { click(2); }, 1, { TCN_SELCHANGING }, { 0 }, 0 },
        { "click on the selected tab", [&] { click(0); }, 0, {}, {}, 0 },
        { "click beside the tabs", [&] { SendMessage(tabs, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(390, 8)); }, 0, {},
            {}, 0 },
        { "click on the page", [&] { SendMessage(tabs, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 200)); }, 0, {}, {},
            0 },
        { "right key allowed", [&] { SendMessage(tabs, WM_KEYDOWN, VK_RIGHT, 0); }, 0,
            { TCN_SELCHANGING, TCN_SELCHANGE }, { 0, 1 }, 1 },
        { "right key refused", [&] { SendMessage(tabs, WM_KEYDOWN, VK_RIGHT, 0); }, 1, { TCN_SELCHANGING }, { 0 }, 0 },
        { "left key at the first tab", [&] { SendMessage(tabs, WM_KEYDOWN, VK_LEFT, 0); }, 0, {}, {}, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts each row back on tab 0, and the logs are cleared only afterwards so that they hold
        // the row's own action alone.
        SendMessage(tabs, TCM_SETCURSEL, 0, 0);
        codes.clear();
        selectionSeen.clear();
        refuse = c.refuse;
        c.act();
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(selectionSeen, c.selectionSeen);
        EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), c.selected);
    }
    // The last row left refuse at 0, so the left key below is allowed to move from tab 3 to tab 2.
    SendMessage(tabs, TCM_SETCURSEL, 3, 0);
    codes.clear();
    SendMessage(tabs, WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_TRUE(codes.empty()) << "no tab after the last";
    SendMessage(tabs, WM_KEYDOWN, VK_LEFT, 0);
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 2);
}

// A handler that removes tabs while being asked leaves a control that still
// answers sensibly, and the change it was asked about does not happen.
TEST_F(TabControl, HandlerChangingTheTabsWhileAskedWins)
{
    // Deletes the very tab that was clicked while the hook still answers 0, which allows the
    // change. The control must notice that its target is gone: no TCN_SELCHANGE follows and tab 0
    // stays selected.
    onNotify = [&](int code) {
        if (code == TCN_SELCHANGING)
            SendMessage(tabs, TCM_DELETEITEM, 3, 0);
    };
    click(3);
    EXPECT_EQ(codes, std::vector<int>({ TCN_SELCHANGING }));
    EXPECT_EQ(SendMessage(tabs, TCM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 0);

    codes.clear();
    // Here the control is destroyed inside its own notification, so it must not go on to send
    // TCN_SELCHANGE. Tab 1 still exists among the three left.
    onNotify = [&](int code) {
        if (code == TCN_SELCHANGING)
            DestroyWindow(tabs);
    };
    click(1);
    EXPECT_FALSE(IsWindow(tabs));
    EXPECT_EQ(codes, std::vector<int>({ TCN_SELCHANGING }));
}

// The page rectangle lies inside the control and below every tab, and the
// two directions are inverse.
TEST_F(TabControl, AdjustRectGivesThePageRectangle)
{
    RECT client;
    GetClientRect(tabs, &client);
    RECT page = client;
    // With wParam 0 the message turns a window rectangle into the page rectangle within it; with 1
    // it goes the other way.
    SendMessage(tabs, TCM_ADJUSTRECT, 0, LPARAM(&page));
    EXPECT_GT(page.left, client.left);
    EXPECT_LT(page.right, client.right);
    EXPECT_LT(page.bottom, client.bottom);
    for (int i = 0; i < 4; ++i) {
        RECT tab {};
        SendMessage(tabs, TCM_GETITEMRECT, WPARAM(i), LPARAM(&tab));
        EXPECT_GE(page.top, tab.bottom + 1) << "tab " << i;
    }
    // The round trip must restore each edge exactly, for the real page, for an unrelated size and
    // for negative coordinates alike.
    for (RECT start : { page, RECT { 0, 0, 200, 120 }, RECT { -5, -5, 0, 0 } }) {
        RECT window = start;
        SendMessage(tabs, TCM_ADJUSTRECT, 1, LPARAM(&window));
        EXPECT_LT(window.top, start.top);
        RECT again = window;
        SendMessage(tabs, TCM_ADJUSTRECT, 0, LPARAM(&again));
        EXPECT_EQ(again.left, start.left);
        EXPECT_EQ(again.top, start.top);
        EXPECT_EQ(again.right, start.right);
        EXPECT_EQ(again.bottom, start.bottom);
    }
    RECT fromPage = page;
    SendMessage(tabs, TCM_ADJUSTRECT, 1, LPARAM(&fromPage));
    EXPECT_EQ(fromPage.top, client.top);
    EXPECT_EQ(fromPage.left, client.left);
    EXPECT_EQ(fromPage.bottom, client.bottom);
    EXPECT_EQ(SendMessage(tabs, TCM_ADJUSTRECT, 0, 0), 0) << "no rectangle: nothing done";
}

// The selected tab is drawn raised: it reaches the top rows the others leave empty.
TEST_F(TabControl, TheSelectedTabIsRaised)
{
    SendMessage(tabs, TCM_SETCURSEL, 1, 0);
    pump();
    int w = 0, h = 0;
    const uint32_t* pixels = windowSurfacePixels(parent, &w, &h);
    ASSERT_NE(pixels, nullptr);
    // Turns a point in the control into an index in the parent's surface by adding the control's
    // offset of 10. On a surface 500 wide, the point 50, 0 is pixel 10 * 500 + 60 = 5060. The mask
    // drops the top byte, which is no part of the colour.
    auto at = [&](POINT p) { return pixels[size_t((p.y + 10) * w + p.x + 10)] & 0xFFFFFF; };
    uint32_t shadow = GetSysColor(COLOR_BTNSHADOW);
    // GetSysColor keeps red in the low byte while the surface keeps blue there, so the two are
    // swapped: 0x123456 becomes 0x563412.
    uint32_t shadowRgb = (shadow & 0xFF) << 16 | (shadow & 0xFF00) | (shadow >> 16 & 0xFF);
    for (int i = 0; i < 4; ++i) {
        RECT tab {};
        SendMessage(tabs, TCM_GETITEMRECT, WPARAM(i), LPARAM(&tab));
        int x = (tab.left + tab.right) / 2;
        if (i == 1)
            EXPECT_EQ(at({ x, 0 }), shadowRgb) << "the selected tab's top edge on the first row";
        else {
            EXPECT_NE(at({ x, 0 }), shadowRgb) << "tab " << i;
            // An unselected tab has its edge at the top of its own item rectangle, which must
            // therefore start below row 0.
            EXPECT_EQ(at({ x, tab.top }), shadowRgb) << "tab " << i << " top edge lower down";
        }
    }
}

} // namespace
