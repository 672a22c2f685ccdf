// The demo's X display: opened once for a page that runs on screen, with a
// lost connection ending the page's loop (WM_QUIT on the thread that pumps
// it) instead of leaving the demo asleep over a dead server.
#pragma once

#include "platform/winx11/X11Backend.h"

#include <memory>

// The display, or null after a message on stderr.
std::unique_ptr<win::X11Backend> openDemoDisplay();
