// The facade with no UI, with a fake application object, and its resource
// messages over a small bundle.
#include "app/UiFacade.h"

#include "common/base/ProductIdentity.h"
#include "common/base/Utf8.h"
#include "common/registry/Value.h"
#include "common/shell/InputListener.h"
#include "platform/instance/InstanceSocket.h"
#include "platform/instance/PrivateFolder.h"
#include "platform/win/MessageBox.h"
#include "platform/win/ResourceBundle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

struct NoUiCase {
    // Printed on failure, as all the cases share one EXPECT line.
    const char* name;
    std::function<bool()> holds;
};

TEST(UiFacadeWithoutUi, EveryFunctionAnswersItsNeutralValue)
{
    // Takes away what an earlier test may have set, so that createUiApplication() has nothing to
    // make an object from.
    setUiFactories({});
    destroyUiApplication();
    mwValue place;
    NullInputListener listener;
    const NoUiCase cases[] = {
        { "createUiApplication", [] { return createUiApplication() == 0 && uiApplication() == nullptr; } },
        { "createDisplayWindow", [] { return createDisplayWindow(u"t", 0, 0, 10, 10, 5) == kUiNoApplication; } },
        { "runMessageLoop", [] { return runMessageLoop(0) == 0 && runMessageLoop(1) == 0; } },
        { "getVisualContext", [] { return getVisualContext() == nullptr; } },
        { "setNamedTimer", [] { return setNamedTimer(u"DemoIdleTimeout", 10, nullptr, nullptr) == kUiNoApplication; } },
        { "cancelNamedTimer", [] { return cancelNamedTimer(u"DemoIdleTimeout") == kUiNoApplication; } },
        { "showSplash", [] { return showSplash(40069) == 0; } },
        { "hideSplash", [] { return hideSplash() == 0; } },
        { "hasPlaceInPlacesPane", [&] { return !hasPlaceInPlacesPane(&place); } },
        { "addPlacemark", [] { return !addPlacemark(1, 2, u"n", u"d", u"u", 3); } },
        { "captureFrame", [] { return captureFrame(0, 0, 4, 4) == kUiRefused && getFrameCapture() == nullptr; } },
        { "saveCapturedFrame", [] { return saveCapturedFrame() == 0; } },
        { "emailCapturedFrame", [] { return emailCapturedFrame() == kUiNoApplication; } },
        { "printCapturedFrame", [] { return printCapturedFrame() == kUiNoApplication; } },
        { "getDialogOwnerWindow", [] { return getDialogOwnerWindow() == nullptr; } },
        { "destroyUiApplication", [] { return destroyUiApplication() == 0; } },
        { "the rest",
            [&] {
                // The results of these calls are not looked at; the case holds if they all return
                // with no application behind them.
                registerInputListener(&listener);
                showMainWindowMaximized();
                selectPlaceInPlacesPane(&place);
                setSplashText(40017);
                destroySplash();
                return true;
            } },
    };
    for (const NoUiCase& c : cases)
        EXPECT_TRUE(c.holds()) << c.name;
}

// An application object that records what the facade asks of it.
struct FakeApplication final : UiApplicationInterface {
    // Kept by the fixture and not by the application, so the counts can still be read after the
    // facade has destroyed the object.
    struct Log {
        int made = 0;
        int creates = 0;
        int destroyed = 0;
        bool initResult = true;
        bool hasWindow = false;
    };
    explicit FakeApplication(Log& log)
        : log(log)
    {
        ++log.made;
    }
    ~FakeApplication() override { ++log.destroyed; }
    bool Init() override { return log.initResult; }
    bool Create(std::u16string_view, int, int, int, int, int) override
    {
        ++log.creates;
        // From now on GetMainWindow() gives a handle, so the facade can see that the one main
        // window exists.
        log.hasWindow = true;
        return true;
    }
    // The answer depends on the limit, so a test can tell that runMessageLoop passed it through: 1
    // gives 0, any other value -1.
    int Run(int limit) override { return limit == 1 ? 0 : -1; }
    // The name picks the answer, so one fake serves for both the accepted and the refused timer.
    bool SetTimer(std::u16string_view name, uint32_t, NamedTimerCallback, void*) override { return name != u"refused"; }
    bool CancelTimer(std::u16string_view name) override { return name == u"pending"; }
    bool SetInputListener(InputListener*) override { return true; }
    InputListener* GetInputListener() override { return nullptr; }
    win::HWND GetMainWindow() override
    {
        // A made-up value that is good only for a comparison with null; no window stands behind
        // it.
        return log.hasWindow ? reinterpret_cast<win::HWND>(uintptr_t(0x1234)) : nullptr;
    }
    igVisualContext* GetVisualContext() override { return nullptr; }
    bool SetResourceModule(std::u16string_view) override { return false; }
    UiMainFrameSide* GetMainFrame() override { return &frame; }
    Log& log;
    UiMainFrameSide frame;
};

class UiFacadeWithApplication : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The facade keeps an application it already has, so one left by another test would stop
        // the factory below from being used.
        destroyUiApplication();
        setUiApplicationFactory([this] { return std::make_unique<FakeApplication>(log); });
    }
    void TearDown() override
    {
        // The application goes first, while log is still alive, because its destructor counts
        // there. The factory, which holds this, is cleared after it.
        destroyUiApplication();
        setUiFactories({});
    }
    FakeApplication::Log log;
};

TEST_F(UiFacadeWithApplication, CreatesOnceAndOneMainWindowOnly)
{
    EXPECT_EQ(createUiApplication(), 0u);
    // The second call reports success too but keeps the first object, so made stays at 1.
    EXPECT_EQ(createUiApplication(), 0u);
    EXPECT_EQ(log.made, 1);
    EXPECT_EQ(createDisplayWindow(u"t", 0, 0, 640, 480, 5), 0u);
    EXPECT_EQ(createDisplayWindow(u"t", 0, 0, 640, 480, 5), kUiNoApplication);
    EXPECT_EQ(log.creates, 1);
    EXPECT_EQ(runMessageLoop(1), 0);
    EXPECT_EQ(destroyUiApplication(), 0u);
    EXPECT_EQ(log.destroyed, 1);
    EXPECT_EQ(uiApplication(), nullptr);
}

TEST_F(UiFacadeWithApplication, FailedInitialisationLeavesNoObject)
{
    log.initResult = false;
    // The status is 0 even though Init() failed, so a caller learns of the failure only from
    // uiApplication() being null.
    EXPECT_EQ(createUiApplication(), 0u);
    EXPECT_EQ(uiApplication(), nullptr);
    EXPECT_EQ(log.destroyed, 1);
}

TEST_F(UiFacadeWithApplication, TimerResultsBecomeStatuses)
{
    createUiApplication();
    EXPECT_EQ(setNamedTimer(u"GPSTracking", 1000, nullptr, nullptr), 0u);
    EXPECT_EQ(setNamedTimer(u"refused", 1000, nullptr, nullptr), kUiRefused);
    EXPECT_EQ(cancelNamedTimer(u"pending"), 0u);
    // The application's false becomes kUiRefused, which stays distinct from kUiNoApplication, the
    // answer when there is no application at all.
    EXPECT_EQ(cancelNamedTimer(u"GPSTracking"), kUiRefused);
    // The base main-frame side refuses e-mail and printing.
    EXPECT_EQ(emailCapturedFrame(), kUiRefused);
    EXPECT_EQ(printCapturedFrame(), kUiRefused);
}

// A bundle folder of our own, opened as the facade's module.
class ResourceMessages : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/resmsg.XXXXXX";
        folder = mkdtemp(pattern);
        std::filesystem::create_directories(folder / "res");
        // The stream is a temporary that is closed at the end of this statement, so the text is on
        // disk before the module is opened.
        std::ofstream(folder / "res" / "strings.txt") << "string 40045 \"Caption\"\n"
                                                         "string 40100 \"Ten letters\"\n"
                                                         "string 40101 \"%2 before %1, not %3 nor %99\"\n"
                                                         "string 40102 \"100%% of %1\"\n";
        setUiResourceModule(win::openResourceModule(folder, "res", "en"));
        ASSERT_NE(uiResourceModule(), nullptr);
    }
    void TearDown() override
    {
        setUiResourceModule(nullptr);
        // The hook set by a test refers to that test's local variables and must not outlive it.
        win::setMessageBoxHook({});
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
};

struct LoadCase {
    int id;
    const char16_t* fallback;
    // In characters, with the ending zero included: 4 holds "Ten" and 1 holds only an empty text.
    int capacity;
    std::u16string expected;
};

TEST_F(ResourceMessages, LoadCutsToCapacityAndFallsBack)
{
    const LoadCase cases[] = {
        { 40100, u"unused", 64, u"Ten letters" },
        { 40100, u"unused", 4, u"Ten" },
        { 40100, u"unused", 1, u"" },
        { 49999, u"fallback text", 64, u"fallback text" },
        { 49999, u"fallback text", 9, u"fallback" },
        { 49999, nullptr, 8, u"" },
        { -1, u"negative", 16, u"negative" },
    };
    for (const LoadCase& c : cases) {
        // Four characters more than the function is told of, all filled with '#'. The first one
        // past the capacity shows whether it wrote too far.
        std::u16string buffer(size_t(c.capacity) + 4, u'#');
        char16_t* result = loadResourceString(c.id, c.fallback, buffer.data(), c.capacity);
        ASSERT_EQ(result, buffer.data());
        EXPECT_EQ(std::u16string(result), c.expected) << c.id << " capacity " << c.capacity;
        EXPECT_EQ(buffer[size_t(c.capacity)], u'#') << "wrote past the capacity";
    }
    char16_t small[4];
    // Without a buffer, or with a capacity of 0, there is no room even for the ending zero, so the
    // answer is null and not an empty text.
    EXPECT_EQ(loadResourceString(40100, u"x", nullptr, 4), nullptr);
    EXPECT_EQ(loadResourceString(40100, u"x", small, 0), nullptr);
}

TEST_F(ResourceMessages, InsertsAreBoundedToTheArguments)
{
    EXPECT_EQ(formatResourceMessage(40101, { u"one", u"two" }), u"two before one, not %3 nor %99");
    // With no arguments each insert stays as it is written, so a missing argument shows in the
    // text and nothing is read past the list.
    EXPECT_EQ(formatResourceMessage(40101, {}), u"%2 before %1, not %3 nor %99");
    // "%%" becomes a single %, and an argument is copied without being searched again, so its own
    // "%2" survives.
    EXPECT_EQ(formatResourceMessage(40102, { u"%2" }), u"100% of %2");
    EXPECT_EQ(formatResourceMessage(49999, { u"x" }), u"Internal application error.");
    // The caller's fallback takes the place of the general error text and has its inserts filled
    // like a text from the bundle.
    EXPECT_EQ(formatResourceMessageWithFallback(49999, u"Mine: %1", { u"x" }), u"Mine: x");
    char16_t buffer[8];
    formatResourceMessage(40101, buffer, 8, { u"one", u"two" });
    // 8 characters of room give 7 of text and the ending zero.
    EXPECT_EQ(std::u16string(buffer), u"two bef");
}

TEST_F(ResourceMessages, ErrorBoxTakesCaptionAndTextFromTheModuleOrTheFallbacks)
{
    win::MessageBoxRequest seen;
    // Records the request instead of opening a box. The fixed answer shows that showErrorBox hands
    // the user's choice back.
    win::setMessageBoxHook([&](const win::MessageBoxRequest& request) {
        seen = request;
        return win::IDRETRY;
    });
    EXPECT_EQ(showErrorBox(40101, 40045, win::MB_RETRYCANCEL | win::MB_ICONERROR, { u"a", u"b" }), win::IDRETRY);
    EXPECT_EQ(seen.caption, u"Caption");
    EXPECT_EQ(seen.text, u"b before a, not %3 nor %99");
    EXPECT_EQ(seen.type, win::MB_RETRYCANCEL | win::MB_ICONERROR);
    EXPECT_EQ(seen.owner, nullptr);
    // With no module neither id can be found, so caption and text both come from the built-in
    // fallbacks.
    setUiResourceModule(nullptr);
    showErrorBox(40101, 40045, win::MB_OK);
    EXPECT_EQ(seen.caption, u"Quorvex Error");
    EXPECT_EQ(seen.text, u"Internal application error.");
}

struct AlignCase {
    int x, y, width, height;
    uint32_t flags;
    // Edges and not sizes: right is left plus width, and bottom is top plus height.
    win::RECT expected;
};

TEST(AlignRect, FlagsPlaceEachAxisInTheContainer)
{
    // As an int this is the lowest value there is, so 10 + keep in the last case does not
    // overflow.
    constexpr int keep = kAlignKeepAxis;
    const AlignCase cases[] = {
        { 10, 20, 100, 50, kAlignRight | kAlignBottom, { 530, 410, 630, 460 } },
        { 10, 20, 100, 50, 0, { 10, 20, 110, 70 } },
        { 10, 20, 100, 50, kAlignCentreX | kAlignCentreY, { 280, 235, 380, 285 } },
        // Stretching makes the size the gap the rectangle leaves: 640 - 10 - 100.
        { 10, 20, 100, 50, kAlignStretchX | kAlignStretchY, { 10, 20, 540, 430 } },
        // Stretch wins over right, right over centre.
        { 10, 20, 100, 50, kAlignStretchX | kAlignRight | kAlignCentreX, { 10, 20, 540, 70 } },
        { 10, 20, 100, 50, kAlignRight | kAlignCentreX, { 530, 20, 630, 70 } },
        { -5, 0, 101, 51, kAlignCentreX | kAlignCentreY, { 264, 214, 365, 265 } },
        // 0x80000000 leaves its axis alone, whatever the flags.
        { 10, 20, keep, 50, kAlignRight | kAlignBottom, { 10, 410, 10 + keep, 460 } },
    };
    for (const AlignCase& c : cases) {
        // In a container of 640 by 480, x and y become margins or offsets. Right gives 640 - 100 -
        // 10 = 530, centre (640 - 100) / 2 + 10 = 280. An odd gap is halved downwards: (640 - 101)
        // / 2 = 269, and with x = -5 the left edge is 264.
        win::RECT r = alignRect(c.x, c.y, c.width, c.height, 640, 480, c.flags);
        EXPECT_EQ(r.left, c.expected.left) << c.flags;
        EXPECT_EQ(r.top, c.expected.top) << c.flags;
        EXPECT_EQ(r.right, c.expected.right) << c.flags;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.flags;
    }
}

} // namespace

namespace {

// Writes each step into a log owned by the test, so the order of the calls and the deletion can be
// checked after the object is gone.
struct FakeSplash final : UiSplash {
    explicit FakeSplash(std::vector<std::string>& log)
        : log(log)
    {
        log.push_back("made");
    }
    ~FakeSplash() override { log.push_back("deleted"); }
    int showMessage(int id) override
    {
        log.push_back("show " + std::to_string(id));
        return 1;
    }
    int hide() override
    {
        log.push_back("hide");
        // Unlike the 1 from showMessage() and the 0 for no splash, so the test can see that the
        // facade returns the splash's own answer.
        return 7;
    }
    std::vector<std::string>& log;
};

TEST(UiFacadeSplash, MadeOnceShownHiddenAndDeleted)
{
    std::vector<std::string> log;
    setUiSplashFactory([&] { return std::make_unique<FakeSplash>(log); });
    setSplashText(40017); // no splash yet: nothing
    EXPECT_EQ(showSplash(40069), 1);
    setSplashText(40017);
    // Uses the splash that is already there, which is why the log holds "made" only once.
    EXPECT_EQ(showSplash(40018), 1);
    EXPECT_EQ(hideSplash(), 7);
    destroySplash();
    // The object is gone, so the answer is 0 again and no second "hide" reaches the log.
    EXPECT_EQ(hideSplash(), 0);
    EXPECT_EQ(log, (std::vector<std::string> { "made", "show 40069", "show 40017", "show 40018", "hide", "deleted" }));
    setUiFactories({});
}

// The facade finds the running instance in the product's folder under
// XDG_RUNTIME_DIR, here a scratch folder with a server of the test's own.
TEST(UiFacadeOtherInstance, FindsRaisesAndHandsOverOnlyWhenOneListens)
{
    char pattern[] = "/tmp/facade_instance.XXXXXX";
    std::filesystem::path runtime = mkdtemp(pattern);
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    std::string savedValue = saved ? saved : "";
    // Has to come before the first facade call, because the instance folder is worked out from
    // this variable. It also keeps the test away from an instance that is really running.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    EXPECT_FALSE(isOtherInstanceRunning());
    EXPECT_FALSE(bringOtherInstanceToFront());
    postArgsToRunningInstance(); // nobody: nothing happens

    std::vector<platform::InstanceCommand> received;
    // Builds the folder from the product name, so server and facade meet at the same socket.
    auto server = platform::InstanceServer::listen(platform::instanceFolder(toUtf8(getProductName())),
        [&](platform::InstanceCommand command) { received.push_back(command); });
    ASSERT_NE(server, nullptr);
    // rfind with position 0 matches only at the start, so this asks whether the path begins with
    // the scratch folder.
    EXPECT_EQ(server->socketPath().rfind(runtime.string(), 0), 0u);
    // Atomic because this thread reads it while the client runs. found and raised are plain, as
    // they are read only after join().
    std::atomic<bool> clientDone { false };
    bool found = false;
    bool raised = false;
    std::thread client([&] {
        found = isOtherInstanceRunning();
        raised = bringOtherInstanceToFront();
        postArgsToRunningInstance();
        clientDone = true;
    });
    while (!clientDone || received.size() < 3) {
        server->serviceFor(50);
        // The client has finished but commands are still outstanding: one last pass takes in what
        // is waiting, then the loop ends. A lost command then fails the comparison below and does
        // not hang the test.
        if (clientDone && received.size() < 3) {
            server->service();
            break;
        }
    }
    client.join();
    EXPECT_TRUE(found);
    EXPECT_TRUE(raised);
    EXPECT_EQ(received,
        (std::vector<platform::InstanceCommand> {
            platform::InstanceCommand::find, platform::InstanceCommand::raise, platform::InstanceCommand::handOver }));
    // The server ends first, while its folder still exists.
    server.reset();
    saved ? setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1) : unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(runtime);
}

} // namespace
