// Internal to the X11 backend: Xlib reports protocol errors to one
// process-wide handler, which never exits. A request whose failure is
// expected (a requestor window that may be gone) runs trapped: the error
// code comes back to the caller instead of the log.
#pragma once

#include <functional>

struct _XDisplay;

namespace win {

// Installs the process-wide handlers once.
void installX11ErrorHandlers();
// Runs `request`, waits for the server's answer and returns its X error code, or 0.
int trappedRequest(_XDisplay* display, const std::function<void()>& request);

} // namespace win
