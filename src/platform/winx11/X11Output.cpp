// Kept apart from the rest of the backend: Xlibint.h defines min and max as
// macros, which would break every std::min after it.
#include "platform/winx11/X11Output.h"

#include <X11/Xlibint.h>

namespace win {

bool outputPending(_XDisplay* display)
{
    return display->bufptr != display->buffer;
}

} // namespace win
