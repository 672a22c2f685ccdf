// The application object over the null window backend, a hand-moved clock
// and a settings tree of its own; the main window is a plain recording
// window and the render view a fake that keeps its listener.
#pragma once

#include "../../platform/win/WindowFixture.h"
#include "common/base/Utf8.h"
#include "common/registry/Arena.h"
#include "common/registry/SettingsSchema.h"
#include "platform/waker/Waker.h"
#include "ui/UiApplication.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace pumptest {

struct FakeRenderView final : UiRenderView {
    InputListener* inputListener() override { return listener; }
    void setInputListener(InputListener* l) override { listener = l; }
    igVisualContext* visualContext() override { return nullptr; }
    int renderDestination() override { return 0; }
    PresentationWindow* presentationWindow() override { return kitWindow; }
    InputListener* listener = nullptr;
    PresentationWindow* kitWindow = nullptr;
};

struct MainWindowLog {
    int steps = 0;
    int stops = 0;
    int drains = 0;
    int raised = 0;
    int maximized = 0;
    win::DWORD style = 0;
    win::DWORD exStyle = 0;
    win::RECT rect;
};

struct PlainMainWindow final : UiMainWindow {
    PlainMainWindow(MainWindowLog& log, FakeRenderView& view)
        : log(log)
        , view(view)
    {
    }
    win::HWND create(std::u16string_view title, const win::RECT& rect, win::DWORD style, win::DWORD exStyle) override
    {
        log.rect = rect;
        log.style = style;
        log.exStyle = exStyle;
        // Shown by the application; made as a plain popup so no frame art is needed.
        handle = win::CreateWindowEx(0, u"TestWindow", title, win::WS_POPUP, rect.left, rect.top,
            rect.right - rect.left, rect.bottom - rect.top, nullptr, 0, nullptr);
        return handle;
    }
    win::HWND window() override { return win::IsWindow(handle) ? handle : nullptr; }
    UiRenderView* renderView() override { return handle != nullptr ? &view : nullptr; }
    void stepActivity() override { ++log.steps; }
    void stopActivity() override { ++log.stops; }
    void drainChangeQueue() override { ++log.drains; }
    void showMaximized() override { ++log.maximized; }
    void bringToFront() override
    {
        ++log.raised;
        UiMainWindow::bringToFront();
    }
    MainWindowLog& log;
    FakeRenderView& view;
    win::HWND handle = nullptr;
};

class PumpTest : public wintest::WindowTest {
public:
    void SetUp() override
    {
        WindowTest::SetUp();
        char pattern[] = "/tmp/pumptest.XXXXXX";
        top = mkdtemp(pattern);
        std::filesystem::create_directories(top / "install");
        std::filesystem::create_directories(top / "user");
        arena = std::make_unique<mwArena>();
        arena->initTables();
        arena->setFolders(fromUtf8((top / "install").string()), fromUtf8((top / "user").string()));
        block = std::make_unique<mwRoot>();
        buildSettingsSchema(block.get());
        settings = bindPumpSettings(arena->root);
        win::attachWaker(&mainThreadWaker());
        mainThreadWaker().drain();
    }
    void TearDown() override
    {
        application.reset();
        win::attachWaker(nullptr);
        block.reset();
        arena.reset();
        std::filesystem::remove_all(top);
        WindowTest::TearDown();
    }

    // Makes the application and its shown main window, with every message of
    // the creation taken, and no frame wanted.
    void start(UiApplicationHooks hooks = {})
    {
        hooks.makeMainWindow = [this] { return std::make_unique<PlainMainWindow>(windowLog, view); };
        application = std::make_unique<UiApplication>(settings, std::move(hooks));
        ASSERT_TRUE(application->Init());
        ASSERT_TRUE(application->Create(u"Globe", 10, 20, 640, 400, win::SW_SHOW));
        main = application->GetMainWindow();
        ASSERT_NE(main, nullptr);
        settle();
    }
    // Takes what is waiting (paint included) and clears the frame requests.
    void settle()
    {
        win::MSG m;
        while (win::PeekMessage(&m, nullptr, 0, 0, win::PM_REMOVE))
            win::DispatchMessage(&m);
        mainThreadWaker().drain();
        idle();
        clear();
    }
    void idle()
    {
        settings.freeRun->setBool(false);
        settings.draw->setBool(false);
    }

    std::filesystem::path top;
    std::unique_ptr<mwArena> arena;
    std::unique_ptr<mwRoot> block;
    PumpSettings settings;
    FakeRenderView view;
    MainWindowLog windowLog;
    std::unique_ptr<UiApplication> application;
    win::HWND main = nullptr;
};

} // namespace pumptest
