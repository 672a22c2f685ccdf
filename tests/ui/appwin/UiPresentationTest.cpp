// Presentation mode over a fake kit window: what each kit event becomes at
// the input listener and in the settings, and the window's set-up.
#include "PumpFixture.h"

#include "common/registry/Value.h"
#include "platform/win/MessageBox.h"
#include "ui/UiPresentation.h"

#include <deque>
#include <functional>
#include <sstream>

namespace pumptest {
namespace {

// Writes the calls it records as text, in order, so that a test can compare a whole sequence at
// once. The empty overrides leave no trace, while the normalised mouse calls record an
// "unexpected" entry that makes an exact comparison fail.
struct RecordingListener final : InputListener {
    void note(std::ostringstream& line) { calls.push_back(line.str()); }
    void OnKey(uint32_t code, bool down) override
    {
        std::ostringstream s;
        // Codes are written in hex so that the modifier bits above the key stay readable: 65 with
        // 0x10000 added shows as 10041.
        s << "key " << std::hex << code << (down ? " down" : " up");
        note(s);
    }
    void OnMove(int, int) override { }
    void OnSize(int w, int h, int a, int b, int c, int d) override
    {
        std::ostringstream s;
        // The last four values are written without spaces, so four zeros read "0000".
        s << "size " << w << " " << h << " " << a << b << c << d;
        note(s);
    }
    void OnMouseButtonPixels(int button, bool down, int x, int y) override
    {
        std::ostringstream s;
        s << "button " << button << (down ? " down " : " up ") << x << " " << y;
        note(s);
    }
    void OnMouseButton(int, bool, int, int, float, float) override { calls.push_back("unexpected normalised button"); }
    void OnMouseMovePixels(int x, int y) override
    {
        std::ostringstream s;
        s << "move " << x << " " << y;
        note(s);
    }
    void OnMouseMove(int, int, float, float) override { calls.push_back("unexpected normalised move"); }
    void OnJoystickAxes(int pair, float x, float y) override
    {
        std::ostringstream s;
        s << "axes " << pair << " " << x << " " << y;
        note(s);
    }
    void OnJoystickButtonUp(int button) override { calls.push_back("joystick up " + std::to_string(button)); }
    void OnJoystickButtonDown(int button) override { calls.push_back("joystick down " + std::to_string(button)); }
    void OnSpaceMouseMotion(int, int, int, int, int, int) override { }
    void OnSpaceMouseButtonUp(int) override { }
    void OnSpaceMouseButtonDown(int) override { }
    std::vector<std::string> calls;
};

// Stands in for the kit window: what the presentation sets is kept in plain fields, and input is a
// queue of functions that run only when the window is polled.
struct FakeKitWindow final : PresentationWindow {
    void setTitle(const std::string& utf8) override { title = utf8; }
    void getScreenSize(int& width, int& height) override
    {
        width = screenWidth;
        height = screenHeight;
    }
    void setPosition(int x, int y) override { position = { x, y }; }
    void resize(int width, int height) override { size = { width, height }; }
    void pollEvents(PresentationEvents& events) override
    {
        ++polls;
        while (!pending.empty()) {
            // The event is copied and taken off the queue before it runs, so it is delivered once
            // even if it queues more events, and those are still delivered in this same poll.
            auto event = pending.front();
            pending.pop_front();
            event(events);
        }
    }
    bool joystickPresent() override { return joystick; }
    void pollJoystick(PresentationEvents& events) override
    {
        ++joystickPolls;
        // A joystick poll always presses button 9, a button no test sends itself, so an unwanted
        // poll would also show in the listener's record.
        events.joystickButton(9, true);
    }
    igVisualContext* visualContext() override { return nullptr; }
    int renderDestination() override { return 0; }

    std::string title;
    win::POINT position;
    win::SIZE size;
    int screenWidth = 1280;
    int screenHeight = 1024;
    bool joystick = false;
    int polls = 0;
    int joystickPolls = 0;
    std::deque<std::function<void(PresentationEvents&)>> pending;
};

class PresentationTest : public PumpTest {
protected:
    // The setting, the kit window and the listener have to be in place before start, because the
    // main window is built there. The record is emptied at the end so that tests see only calls
    // that follow start-up.
    void startPresentation()
    {
        settings.separateWindow->setBool(true);
        view.kitWindow = &kit;
        view.listener = &listener;
        UiApplicationHooks hooks;
        hooks.showNavigationPanel = [this] { ++panelShown; };
        hooks.pollNavigationPanel = [this] { ++panelPolls; };
        start(std::move(hooks));
        ASSERT_TRUE(application->presentationMode());
        listener.calls.clear();
    }
    // Only queues the event. Nothing reaches the listener until the next Run polls the kit window.
    void send(std::function<void(PresentationEvents&)> event) { kit.pending.push_back(std::move(event)); }

    FakeKitWindow kit;
    RecordingListener listener;
    int panelShown = 0;
    int panelPolls = 0;
};

// The window is made twice: once by start, and once by an application built here, so that Create
// can be given a title outside ASCII. The size expected comes from the two resolution settings,
// not from the 100 by 100 passed to Create, and it is also written back to the view size settings.
TEST_F(PresentationTest, WindowIsTitledInUtf8PlacedAndSized)
{
    settings.screenResX->setInt(800);
    settings.screenResY->setInt(600);
    settings.separateWindow->setBool(true);
    view.kitWindow = &kit;
    view.listener = &listener;
    start();
    application.reset();
    settle();
    UiApplicationHooks hooks;
    hooks.makeMainWindow = [this] { return std::make_unique<PlainMainWindow>(windowLog, view); };
    application = std::make_unique<UiApplication>(settings, hooks);
    application->Init();
    ASSERT_TRUE(application->Create(u"Globe \u5730\u7403 \u00e9t\u00e9", 0, 0, 100, 100, win::SW_SHOW));
    // The UTF-16 title arrives as UTF-8: U+5730 becomes the three bytes e5 9c b0, and U+00E9 the
    // two bytes c3 a9.
    EXPECT_EQ(kit.title, "Globe \xe5\x9c\xb0\xe7\x90\x83 \xc3\xa9t\xc3\xa9");
    EXPECT_EQ(kit.position.x, 5);
    EXPECT_EQ(kit.position.y, 15);
    EXPECT_EQ(kit.size.cx, 800);
    EXPECT_EQ(kit.size.cy, 600);
    EXPECT_EQ(settings.viewSizeX->getInt(), 800);
    EXPECT_EQ(settings.viewSizeY->getInt(), 600);
}

// Each dimension is checked separately against the fake screen of 1280 by 1024: 1281 fails on
// width alone and 1025 on height alone, while a size equal to the screen is accepted.
TEST_F(PresentationTest, ScreenSizeLargerThanTheScreenIsRefusedWithANotice)
{
    startPresentation();
    win::MessageBoxRequest seen;
    // The hook answers the notice at once and keeps the request, so no box waits for a click.
    win::setMessageBoxHook([&](const win::MessageBoxRequest& request) {
        seen = request;
        return win::IDOK;
    });
    // Cleared so that a resize made by a refused call would show as a width other than 0.
    kit.size = {};
    EXPECT_FALSE(application->presentation()->setScreenSize(1281, 600));
    EXPECT_FALSE(application->presentation()->setScreenSize(640, 1025));
    // The hook refers to a local variable, so it must be gone before the test returns.
    win::setMessageBoxHook({});
    EXPECT_EQ(seen.text, u"Chosen screen size is too large.");
    EXPECT_EQ(seen.caption, u"NOTICE!!");
    EXPECT_EQ(kit.size.cx, 0);
    EXPECT_TRUE(application->presentation()->setScreenSize(1280, 1024));
    EXPECT_EQ(kit.size.cx, 1280);
}

// The events of one case are queued together and handled in a single Run. The calls are the
// complete record expected, so an extra call fails the case as surely as a missing one.
struct EventCase {
    const char* name;
    std::vector<std::function<void(PresentationEvents&)>> events;
    std::vector<std::string> calls;
};

TEST_F(PresentationTest, KitEventsReachTheListener)
{
    // A key going down carries the modifiers held, its own included: 204 is 0xcc and gives
    // 0x100cc, then 65 gives 0x10041. Shift adds 0x20000 and alt 0x40000, so 66 with both held is
    // 0x60042. A key going up carries none, and code 0 is dropped. Mouse positions and the
    // joystick pair keep only their low 16 bits: 70000 - 65536 = 4464, and 0x30001 becomes 1.
    const EventCase cases[] = {
        { "plain key", { [](PresentationEvents& e) { e.keyDown(65); }, [](PresentationEvents& e) { e.keyUp(65); } },
            { "key 41 down", "key 41 up" } },
        { "ctrl held",
            { [](PresentationEvents& e) { e.keyDown(204); }, [](PresentationEvents& e) { e.keyDown(65); },
                [](PresentationEvents& e) { e.keyUp(204); }, [](PresentationEvents& e) { e.keyUp(65); } },
            { "key 100cc down", "key 10041 down", "key cc up", "key 41 up" } },
        { "shift and alt",
            { [](PresentationEvents& e) { e.keyDown(202); }, [](PresentationEvents& e) { e.keyDown(200); },
                [](PresentationEvents& e) { e.keyDown(66); } },
            { "key 200ca down", "key 600c8 down", "key 60042 down" } },
        { "key code 0", { [](PresentationEvents& e) { e.keyDown(0); }, [](PresentationEvents& e) { e.keyUp(0); } },
            {} },
        { "mouse",
            { [](PresentationEvents& e) { e.mouseButton(1, true, 70000, 12); },
                [](PresentationEvents& e) { e.mouseMoved(30, 40); },
                [](PresentationEvents& e) { e.mouseButton(1, false, 30, 40); } },
            { "button 1 down 4464 12", "move 30 40", "button 1 up 30 40" } },
        { "joystick",
            { [](PresentationEvents& e) { e.joystickAxes(0x30001, 0.5f, -0.25f); },
                [](PresentationEvents& e) { e.joystickButton(2, true); },
                [](PresentationEvents& e) { e.joystickButton(2, false); } },
            { "axes 1 0.5 -0.25", "joystick down 2", "joystick up 2" } },
        { "resize", { [](PresentationEvents& e) { e.resized(320, 200); } }, { "size 320 200 0000" } },
    };
    startPresentation();
    for (const EventCase& c : cases) {
        // Each case starts with no key held.
        for (int key : { 200, 202, 204 })
            application->presentation()->keyUp(key);
        // Drops whatever the key releases above recorded, so the comparison covers this case's
        // events alone.
        listener.calls.clear();
        for (const auto& event : c.events)
            send(event);
        application->Run(0);
        EXPECT_EQ(listener.calls, c.calls) << c.name;
    }
    // Only the last case resizes the window, so its size is what the settings still hold.
    EXPECT_EQ(settings.viewSizeX->getInt(), 320);
    EXPECT_EQ(settings.viewSizeY->getInt(), 200);
}

TEST_F(PresentationTest, KeyCShowsThePanelAndHeldKeysPauseItsPolling)
{
    startPresentation();
    // Start-up may already have polled the panel, so the checks count from here.
    int polls = panelPolls;
    send([](PresentationEvents& e) { e.keyDown(67); });
    // The key event is handled before the pass decides about the panel: the press already stops
    // polling in its own pass, and the release below allows it again in its own pass.
    EXPECT_EQ(application->Run(0), -1);
    EXPECT_EQ(panelShown, 1);
    EXPECT_EQ(panelPolls, polls) << "a key is held";
    send([](PresentationEvents& e) { e.keyUp(67); });
    application->Run(0);
    EXPECT_EQ(panelPolls, polls + 1);
    // With the joystick on, the panel is not polled and the joystick is, when present.
    settings.joystick->setBool(true);
    application->Run(0);
    EXPECT_EQ(panelPolls, polls + 1);
    EXPECT_EQ(kit.joystickPolls, 0) << "no joystick present";
}

// Only a size of 0 by 0 counts as zero. Run then gives 0 rather than the -1 that asks for a frame,
// and the listener is not told. A later 0 by 10 ends that state, although its width is still 0.
TEST_F(PresentationTest, ZeroSizeStopsDrawingAndCloseAsksToExit)
{
    startPresentation();
    send([](PresentationEvents& e) { e.resized(0, 0); });
    EXPECT_EQ(application->Run(0), 0);
    EXPECT_TRUE(application->presentation()->renderSizeZero());
    EXPECT_TRUE(listener.calls.empty()) << "a zero size is not passed on";
    send([](PresentationEvents& e) { e.resized(0, 10); });
    EXPECT_EQ(application->Run(0), -1);
    EXPECT_FALSE(application->presentation()->renderSizeZero());
    // Closing the kit window does not end anything by itself here; it sets the exit setting for
    // the program to act on.
    send([](PresentationEvents& e) { e.closed(); });
    application->Run(0);
    EXPECT_TRUE(settings.exit->getBool());
}

// A listener set on the application takes over the kit events too, and the former one gets nothing
// more. After null neither is called, which also means the local listener is no longer referred to
// when it goes out of scope.
TEST_F(PresentationTest, ListenerChangesFollowSetInputListener)
{
    startPresentation();
    RecordingListener other;
    application->SetInputListener(&other);
    send([](PresentationEvents& e) { e.mouseMoved(1, 2); });
    application->Run(0);
    EXPECT_TRUE(listener.calls.empty());
    EXPECT_EQ(other.calls, std::vector<std::string> { "move 1 2" });
    application->SetInputListener(nullptr);
    send([](PresentationEvents& e) { e.mouseMoved(3, 4); });
    application->Run(0);
    EXPECT_EQ(other.calls.size(), 1u);
}

} // namespace
} // namespace pumptest
