// The data window under the window layer's null backend: which pane and
// action buttons show for a page, the close button's message to the frame,
// WM_CLOSE refused, the action buttons hidden without the My Places tab, the
// tab image pairs and the refreshes passed on to a pane.
#include "PaneFixture.h"

#include "common/registry/Value.h"
#include "platform/win/Input.h"
#include "platform/win/Message.h"
#include "platform/win/ResourceBundle.h"
#include "ui/DataWnd.h"
#include "ui/SkinImage.h"
#include "ui/SubViewWnd.h"

#include <array>
#include <vector>

namespace {

using namespace ui;
using namespace win;

// The window is 215 wide and 200 high. Its borderless parent stands at 0, 0, so these parent
// coordinates are compared directly with screen rectangles in the close button's test.
constexpr RECT kDataRect { 10, 10, 225, 210 };

// A pane whose actions and pictures the test sets, recording what the data
// window asks of it.
class FakePane : public CSubViewWnd {
public:
    explicit FakePane(std::vector<std::array<int, 4>> actions)
        : CSubViewWnd(nullptr, 0, 0, 0, WM_REFRESHDATA, kRefreshTimerId)
        , actions_(std::move(actions))
    {
    }
    int GetActionCount() override { return int(actions_.size()); }
    // The base refuses an index outside the actions, a null array and a count below four. The loop
    // may therefore write four ids without a check of its own.
    bool GetActionImages(int index, int* ids, int count) override
    {
        if (!PrepareActionImages(index, ids, count))
            return false;
        for (int i = 0; i < 4; ++i)
            ids[i] = actions_[size_t(index)][size_t(i)];
        return true;
    }
    void FocusView() override { ++focused; }
    // The number pushed is the action's index, so the list shows which actions ran and in what
    // order.
    void OnFirstAction() override { done.push_back(0); }
    void OnSecondAction() override { done.push_back(1); }
    void Refresh(int argument) override { refreshed.push_back(argument); }

    int focused = 0;
    std::vector<int> done;
    std::vector<int> refreshed;

private:
    // One entry for each action, holding the ids of its button's four pictures. The number of
    // entries is the action count, so an empty list makes a pane without buttons.
    std::vector<std::array<int, 4>> actions_;
};

class DataWindow : public PaneTest {
protected:
    void SetUp() override
    {
        build();
        module = openResourceModule(
            std::string(OV3D_SOURCE_DIR) + "/data", "orrinres", "en", std::string(OV3D_BINARY_DIR) + "/data");
        ASSERT_NE(module, nullptr);
        setSkinResourceModule(module);
        parent = CreateWindowEx(0, u"TestWindow", u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, 0, nullptr);
        SetForegroundWindow(parent);
        // Only the close message is taken and answered here. For other messages the hook returns
        // false and leaves them to the test window's usual handling.
        hook(parent, [this](HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
            if (message != CDataWnd::closeMessage())
                return false;
            closes.push_back({ wParam, lParam, InSendMessage() != 0 });
            result = 0;
            return true;
        });
    }
    void TearDown() override
    {
        data.reset();
        std::lock_guard guard(wintest::recorder().lock);
        // The hooks hold this fixture's pointer, so they are cleared before it is destroyed, and
        // under the recorder's lock like every other access made here.
        wintest::recorder().hooks.clear();
    }
    // Runs after TearDown, when the data window that draws with the module's pictures is already
    // gone.
    ~DataWindow() override { setSkinResourceModule(nullptr); }

    void hook(HWND window, wintest::Hook h)
    {
        std::lock_guard guard(wintest::recorder().lock);
        wintest::recorder().hooks[window] = std::move(h);
    }
    // Panes 0 (two actions), 1 (one action) and 2 (none) in a data window.
    void makeWithPanes()
    {
        // The panes are set before the window is created, because creation itself selects page 0
        // and shows its pane. The fixture keeps plain pointers and does not delete the panes, so
        // they are used only while the data window lives.
        data = std::make_unique<CDataWnd>();
        // The third id is 65536 + 217, which must load the same picture as 217. The fourth id is 0
        // and leaves that place on the button empty.
        panes[0] = new FakePane({ { 1240, 218, int(0x10000u | 217u), 0 }, { 1000, 1001, 1002, 0 } });
        panes[1] = new FakePane({ { 1010, 1011, 1012, 1012 } });
        panes[2] = new FakePane({});
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(data->SetPane(i, panes[i]));
        ASSERT_NE(data->CreateSkinWindow(parent, kDataRect, u"", 0x56020000, 0x10000, 106), nullptr);
    }
    // IsWindowVisible looks at the parents too, so this holds only because the parent window was
    // created visible.
    bool shown(HWND window) { return window && IsWindowVisible(window); }
    bool actionShown(int i) { return shown(data->actionButton(i)->window()); }
    void pumpAll()
    {
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&m);
    }

    struct Close {
        WPARAM wParam;
        LPARAM lParam;
        bool sent;
    };
    std::shared_ptr<ResourceModule> module;
    std::unique_ptr<CDataWnd> data;
    std::array<FakePane*, 3> panes {};
    std::vector<Close> closes;
};

TEST_F(DataWindow, SelectingAPageShowsItsPaneWithItsActionButtonsOrHidesThem)
{
    makeWithPanes();
    // Creation selects page 0: its pane and both its buttons show.
    EXPECT_EQ(data->currentPage(), 0);
    EXPECT_TRUE(shown(panes[0]->window()));
    EXPECT_FALSE(shown(panes[1]->window()));
    // Creating the window gives page 0 the focus once, with no call by the test.
    EXPECT_EQ(panes[0]->focused, 1);
    EXPECT_TRUE(actionShown(0));
    EXPECT_TRUE(actionShown(1));
    CBitmapButton& first = *data->actionButton(0);
    EXPECT_NE(first.image(0), nullptr);
    EXPECT_NE(first.image(1), nullptr);
    EXPECT_NE(first.image(2), nullptr) << "only the low 16 bits of an image id count";
    EXPECT_EQ(first.image(3), nullptr);

    struct Case {
        int page;
        int answer;
        bool firstShown, secondShown;
    };
    // The pages run 1, 2, 0 so that buttons are seen to go and to come back. Pages 3 and -1 have
    // no pane: the answer is 0 and both buttons hide, yet the number is still kept as the current
    // page.
    for (const Case c : { Case { 1, 1, true, false }, Case { 2, 1, false, false }, Case { 0, 1, true, true },
             Case { 3, 0, false, false }, Case { -1, 0, false, false } }) {
        EXPECT_EQ(data->SelectPane(c.page), c.answer) << c.page;
        EXPECT_EQ(data->currentPage(), c.page);
        EXPECT_EQ(actionShown(0), c.firstShown) << c.page;
        EXPECT_EQ(actionShown(1), c.secondShown) << c.page;
        if (c.answer == 1) {
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(shown(panes[i]->window()), i == c.page) << c.page << " pane " << i;
        }
    }

    // Each page puts all four of its pictures on a button, empty ones too;
    // the action buttons run the shown pane's actions.
    data->SelectPane(1);
    // Page 1 names a fourth picture and page 0 does not. Going from 1 to 0 therefore shows whether
    // the empty place is written or the old picture left standing.
    EXPECT_NE(first.image(3), nullptr);
    // The high word of the first parameter is 0, which is a button's click notification, so this
    // is what a click on the action button sends.
    SendMessage(data->window(), WM_COMMAND, CDataWnd::kIdBase + CDataWnd::kFirstAction, 0);
    data->SelectPane(0);
    EXPECT_EQ(first.image(3), nullptr) << "page 1's disabled picture stayed on page 0's button";
    SendMessage(data->window(), WM_COMMAND, CDataWnd::kIdBase + CDataWnd::kSecondAction, 0);
    EXPECT_EQ(panes[1]->done, std::vector<int> { 0 });
    EXPECT_EQ(panes[0]->done, std::vector<int> { 1 });
}

TEST_F(DataWindow, TheCloseButtonAsksTheFrameToCloseAndWmCloseLeavesTheWindowOpen)
{
    makeWithPanes();
    HWND close = data->closeButton().window();
    ASSERT_TRUE(shown(close));
    RECT rect;
    GetWindowRect(close, &rect);
    EXPECT_EQ(rect.right - rect.left, CDataWnd::kCloseSize);
    EXPECT_EQ(rect.right, kDataRect.right);
    EXPECT_EQ(rect.top, kDataRect.top);

    // The middle of the button is in screen coordinates, which the routed pointer input takes. The
    // pointer is moved there before the press.
    const int x = (rect.left + rect.right) / 2, y = (rect.top + rect.bottom) / 2;
    routePointerMove(x, y);
    routeButton(MouseButton::left, true, x, y);
    pumpAll();
    EXPECT_TRUE(closes.empty()) << "a press alone closes nothing";
    routeButton(MouseButton::left, false, x, y);
    pumpAll();
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].wParam, 0u);
    EXPECT_EQ(closes[0].lParam, 0);

    // WM_CLOSE is answered with 0 and dropped: the window stays, and the count of close messages
    // below shows that the frame is not asked either.
    EXPECT_EQ(SendMessage(data->window(), WM_CLOSE, 0, 0), 0);
    pumpAll();
    EXPECT_TRUE(IsWindow(data->window()));
    EXPECT_EQ(closes.size(), 1u);
}

TEST_F(DataWindow, WithoutTheMyPlacesTabEveryLayoutHidesTheActionButtons)
{
    makeWithPanes();
    ASSERT_TRUE(actionShown(0));
    at(u"tabs.enableMyPlaces").setBool(false);
    // Changing the setting does not lay out the window, a resize does. The height goes from 200 to
    // 260 here and to 280 further down, so that both calls change the size.
    SetWindowPos(data->window(), nullptr, 0, 0, 215, 260, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_FALSE(actionShown(0));
    EXPECT_FALSE(actionShown(1));

    at(u"tabs.enableMyPlaces").setBool(true);
    data->SelectPane(0);
    SetWindowPos(data->window(), nullptr, 0, 0, 215, 280, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_TRUE(actionShown(0));
    // The panes fill the window below the band of the action buttons.
    RECT pane, window;
    GetWindowRect(panes[0]->window(), &pane);
    GetWindowRect(data->window(), &window);
    EXPECT_EQ(pane.top, window.top + CDataWnd::kActionHeight);
    EXPECT_EQ(pane.bottom, window.bottom);
    EXPECT_EQ(pane.right - pane.left, 215);
}

TEST_F(DataWindow, TabImagePairsAnswerOnlyBelowTheirCount)
{
    CDataWnd places;
    places.AddTabImages(1072, 1070);
    places.AddTabImages(227, 226);
    CDataWnd empty;
    // -5 is no id used here, so it shows whether a refused call wrote to its outputs.
    int first = -5, second = -5;
    EXPECT_EQ(places.GetTabImageCount(), 2u);
    EXPECT_TRUE(places.GetTabImages(1, first, second));
    EXPECT_EQ(first, 227);
    EXPECT_EQ(second, 226);
    first = second = -5;
    // Two pairs make 2 the first index past the end. For the window without pairs the same loop
    // tries 0, -3 and 998.
    for (int index : { 2, -1, 1000 }) {
        EXPECT_FALSE(places.GetTabImages(index, first, second)) << index;
        EXPECT_FALSE(empty.GetTabImages(index - 2, first, second)) << index;
    }
    EXPECT_EQ(first, -5);
    EXPECT_EQ(second, -5);
    EXPECT_EQ(empty.GetTabImageCount(), 0u);
}

TEST_F(DataWindow, RefreshesGoToThePaneAtOnceOrThroughItsQueue)
{
    makeWithPanes();
    // The last argument chooses the way: false calls the pane before returning, true posts a
    // message that waits for the queue.
    data->RefreshPane(1, 2, false);
    EXPECT_EQ(panes[1]->refreshed, std::vector<int> { 2 });
    data->RefreshPane(0, 4, true);
    EXPECT_TRUE(panes[0]->refreshed.empty()) << "a posted refresh runs later";
    pumpAll();
    EXPECT_EQ(panes[0]->refreshed, std::vector<int> { 4 });
    // Pages 3 and -1 have no pane, so neither way delivers anything. The total stays at the two
    // refreshes made above.
    data->RefreshPane(3, 1, false);
    data->RefreshPane(-1, 1, true);
    pumpAll();
    EXPECT_EQ(panes[1]->refreshed.size() + panes[0]->refreshed.size() + panes[2]->refreshed.size(), 2u);
}

} // namespace
