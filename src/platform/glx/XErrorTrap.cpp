#include "platform/glx/XErrorTrap.h"

namespace {

int gTrappedError = Success;

int recordError(Display*, XErrorEvent* event)
{
    if (gTrappedError == Success)
        gTrappedError = event->error_code;
    return 0;
}

} // namespace

XErrorTrap::XErrorTrap(Display* display)
    : display_(display)
{
    // Errors of requests sent before the trap belong to their own senders.
    XSync(display_, False);
    outerError_ = gTrappedError;
    gTrappedError = Success;
    previous_ = XSetErrorHandler(recordError);
}

XErrorTrap::~XErrorTrap()
{
    XSync(display_, False);
    XSetErrorHandler(previous_);
    gTrappedError = outerError_;
}

int XErrorTrap::sync()
{
    XSync(display_, False);
    return gTrappedError;
}
