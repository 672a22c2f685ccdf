// Catches the X errors of a stretch of requests instead of letting Xlib's
// default handler end the process: GLX answers a refused context or an
// unmatched visual with an X error. The handler is process-wide, so a trap
// is used only on the main thread (which owns the display). Traps may nest:
// an inner one keeps its errors to itself, and the outer one then sees only
// its own.
#pragma once

#include "platform/glx/XHeaders.h"

class XErrorTrap {
public:
    explicit XErrorTrap(Display* display);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Waits for the server to answer every request sent so far; the first
    // error code seen since the trap was set, or 0 (Success).
    int sync();

private:
    Display* display_;
    int (*previous_)(Display*, XErrorEvent*);
    int outerError_; // what an enclosing trap had seen when this one was set
};
