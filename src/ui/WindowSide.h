// The program's window side: the main thread's X connection (none without a
// display: the main window then cannot be made and start-up says so), the
// render window's GLX devices on its real X child, and the UI application's
// factory whose main window is the main frame. Main thread.
#pragma once

#include <functional>
#include <string>

class mwValue;

struct WindowSideHooks {
    std::function<void()> handOffArguments;
    std::function<void(const std::function<void()>& change)> underNodeCacheLock;
    std::string instanceFolder;
};

// Opens the display named by $DISPLAY and installs the factories; false
// when no display could be opened (the factories are installed anyway).
bool installWindowSide(mwValue* root, WindowSideHooks hooks);
// Closes the display (after the UI application is gone).
void closeWindowSide();
