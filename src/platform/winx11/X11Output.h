// Internal to the X11 backend: whether Xlib still holds requests it has not
// written to the connection. Flushing costs reads of the socket even when
// nothing waits (Xlib looks for events after every flush), so the event loop
// flushes only when this says there is something to send.
#pragma once

struct _XDisplay;

namespace win {

bool outputPending(_XDisplay* display);

} // namespace win
