#include "platform/win/CommonControls.h"
#include "platform/win/Window.h"

namespace win {

// Placeholder until the control lands: a window of the class that does nothing.
void registerTrackbarClass()
{
    RegisterClass({ 0, DefWindowProc, nullptr, TRACKBAR_CLASSW });
}

} // namespace win
