#include "DemoDisplay.h"

#include "platform/win/Message.h"

#include <cstdio>

std::unique_ptr<win::X11Backend> openDemoDisplay()
{
    auto display = win::X11Backend::open(nullptr);
    if (!display) {
        std::fprintf(stderr, "ui_demo: cannot open the X display\n");
        return nullptr;
    }
    // The handler runs on the thread that owns the connection, the one in
    // the dialog's or the page's loop: its own quit ends that loop.
    display->onConnectionLost([] {
        std::fprintf(stderr, "ui_demo: the connection to the X server is lost\n");
        win::PostQuitMessage(1);
    });
    return display;
}
