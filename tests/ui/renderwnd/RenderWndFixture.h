// A render window inside a top-level window of the headless window layer,
// over a settings tree of its own, with a listener that records every call,
// a visual context that stands in for the GL one (its bit counts and its
// answer to initialisation chosen by the test), logs and the user registry
// in a scratch folder, and hooks that record what the window asked of the
// parts above it.
#pragma once

#include "common/base/Log.h"
#include "common/base/WinRegistry.h"
#include "common/settings/SettingsFixture.h"
#include "kit/core/igCore.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "platform/win/Input.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"
#include "ui/RenderWnd.h"
#include "win32OGL/igOglVisualContext.h"

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

// The GL context's stand-in: initialisation and bit counts as configured,
// sizes and viewports recorded with whether the node cache's lock was held.
class StandInContext : public igOglVisualContext {
    IG_DECLARE_CLASS(StandInContext)

public:
    struct Config {
        igResult initialize = kSuccess;
        int bits[4] = { 24, 8, 24, 8 }; // colour, alpha, depth, stencil
    };
    static Config config;
    static bool lockHeld; // set by the test's lock hook while it runs a change
    static std::vector<std::string> calls;

    igResult initializeContext() override { return config.initialize; }
    int getRenderDestinationColorBits(int) override { return config.bits[0]; }
    int getRenderDestinationAlphaBits(int) override { return config.bits[1]; }
    int getRenderDestinationDepthBits(int) override { return config.bits[2]; }
    int getRenderDestinationStencilBits(int) override { return config.bits[3]; }
    bool setRenderDestinationSize(int destination, int width, int height) override
    {
        calls.push_back("size " + std::to_string(destination) + " " + std::to_string(width) + "x"
            + std::to_string(height) + (lockHeld ? " locked" : " unlocked"));
        return true;
    }
    void setViewport(int x, int y, int width, int height) override
    {
        calls.push_back("viewport " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) + "x"
            + std::to_string(height) + (lockHeld ? " locked" : " unlocked"));
    }
};

// One recorded listener call, as text: "key 0x2004a down", "button 0 down 0 100 -1 1".
class RecordingListener final : public InputListener {
public:
    std::vector<std::string> calls;

    void OnKey(uint32_t code, bool down) override
    {
        char text[48];
        std::snprintf(text, sizeof text, "key 0x%x %s", code, down ? "down" : "up");
        calls.push_back(text);
    }
    void OnMove(int x, int y) override { add("move", { x, y }); }
    void OnSize(int w, int h, int sx, int sy, int sr, int sh) override { add("size", { w, h, sx, sy, sr, sh }); }
    void OnMouseButtonPixels(int b, bool d, int x, int y) override { add("pixels", { b, d, x, y }); }
    void OnMouseButton(int button, bool down, int x, int y, float fx, float fy) override
    {
        std::ostringstream text;
        text << "button " << button << (down ? " down " : " up ") << x << " " << y << " " << fx << " " << fy;
        calls.push_back(text.str());
    }
    void OnMouseMovePixels(int x, int y) override { add("movepixels", { x, y }); }
    void OnMouseMove(int x, int y, float fx, float fy) override
    {
        std::ostringstream text;
        text << "mouse " << x << " " << y << " " << fx << " " << fy;
        calls.push_back(text.str());
    }
    void OnJoystickAxes(int pair, float, float) override { add("axes", { pair }); }
    void OnJoystickButtonUp(int b) override { add("joyup", { b }); }
    void OnJoystickButtonDown(int b) override { add("joydown", { b }); }
    void OnSpaceMouseMotion(int a, int b, int c, int d, int e, int f) override { add("space", { a, b, c, d, e, f }); }
    void OnSpaceMouseButtonUp(int b) override { add("spaceup", { b }); }
    void OnSpaceMouseButtonDown(int b) override { add("spacedown", { b }); }

    std::vector<std::string> take()
    {
        std::vector<std::string> taken;
        taken.swap(calls);
        return taken;
    }

private:
    void add(const char* name, std::initializer_list<int> values)
    {
        std::string text = name;
        for (int v : values)
            text += " " + std::to_string(v);
        calls.push_back(text);
    }
};

// A device that carries no GL: the context never reaches it.
class StandInDevice final : public RenderDevice {
public:
    void* deviceContext() override { return &placeholder_; }
    void* windowHandle() override { return reinterpret_cast<void*>(uintptr_t(0x5151)); }
    void fit() override { StandInContext::calls.push_back(StandInContext::lockHeld ? "fit locked" : "fit unlocked"); }

private:
    int placeholder_ = 0;
};

class RenderWndTest : public SettingsTest {
protected:
    // The render window's place in its top-level, and the top-level's on the screen.
    static constexpr int kTopX = 100, kTopY = 80;
    static constexpr int kChildX = 50, kChildY = 40, kWidth = 200, kHeight = 100;

    void SetUp() override
    {
        build();
        coreStartup();
        StandInContext::getClassMeta();
        StandInContext::config = {};
        StandInContext::calls.clear();
        StandInContext::lockHeld = false;
        setenv("XDG_CONFIG_HOME", (top / "config").c_str(), 1);
        regCloseKeys();
        errorLog = top / "error.log";
        noticeLog = top / "notice.log";
        openLogChannels(fromUtf8(errorLog.string()).c_str(), true, fromUtf8(noticeLog.string()).c_str(), true);
        RenderWndHooks hooks;
        hooks.showErrorBox = [this](int message, int caption, unsigned flags) {
            errorBoxes.push_back(std::to_string(message) + " " + std::to_string(caption) + " " + std::to_string(flags));
        };
        hooks.postArgsToRunningInstance = [this] { ++argsPosted; };
        hooks.loadOverlay = [this](const std::u16string& path) { overlays.push_back(path); };
        hooks.underNodeCacheLock = [](const std::function<void()>& change) {
            StandInContext::lockHeld = true;
            change();
            StandInContext::lockHeld = false;
        };
        hooks.openDevice = [](win::HWND) -> std::unique_ptr<RenderDevice> { return std::make_unique<StandInDevice>(); };
        hooks.createVisualContext = []() -> igVisualContext* { return StandInContext::create(); };
        hooks.openSpaceMouse = [](std::unique_ptr<spacemouse::Device>*) { return spacemouse::kNoLibrary; };
        setRenderWndHooks(hooks);
        static const bool registered = win::RegisterClass({ 0, win::DefWindowProc, nullptr, u"RenderWndTestTop" });
        (void)registered;
        topWindow = win::CreateWindowEx(
            0, u"RenderWndTestTop", u"", win::WS_VISIBLE, kTopX, kTopY, 400, 300, nullptr, 0, nullptr);
        ASSERT_NE(topWindow, nullptr);
    }

    void TearDown() override
    {
        window.reset();
        if (topWindow != nullptr)
            win::DestroyWindow(topWindow);
        pump();
        setRenderWndHooks({});
        closeLogChannels();
        regCloseKeys();
        unsetenv("XDG_CONFIG_HOME");
        coreShutdown();
    }

    // Makes the render window; false when its creation was refused.
    bool create()
    {
        window = std::make_unique<CRenderWnd>();
        window->SetInputListener(&listener);
        win::RECT rect { kChildX, kChildY, kChildX + kWidth, kChildY + kHeight };
        bool made = window->Create(topWindow, rect, 7) != nullptr;
        creationCalls = listener.take();
        return made;
    }
    win::HWND hwnd() const { return window->hwnd(); }

    static void pump()
    {
        win::MSG message;
        while (win::PeekMessage(&message, nullptr, 0, 0, win::PM_REMOVE))
            win::DispatchMessage(&message);
    }
    // Screen point of a client point of the render window.
    static int screenX(int x) { return kTopX + kChildX + x; }
    static int screenY(int y) { return kTopY + kChildY + y; }

    bool settingBool(const char16_t* path) { return findValue(path) != nullptr && findValue(path)->getBool(); }
    int settingInt(const char16_t* path) { return findValue(path) != nullptr ? findValue(path)->getInt() : -12345; }
    std::string errorLogText() const { return read(errorLog); }
    std::string noticeLogText() const { return read(noticeLog); }

    RecordingListener listener;
    std::vector<std::string> creationCalls; // what the listener heard while the window was made
    std::unique_ptr<CRenderWnd> window;
    win::HWND topWindow = nullptr;
    std::filesystem::path errorLog, noticeLog;
    std::vector<std::string> errorBoxes;
    std::vector<std::u16string> overlays;
    int argsPosted = 0;
};
