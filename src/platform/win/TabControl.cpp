#include "platform/win/CommonControls.h"
#include "platform/win/Window.h"

namespace win {

// Placeholder until the control lands: a window of the class that does nothing.
void registerTabControlClass()
{
    RegisterClass({ 0, DefWindowProc, nullptr, WC_TABCONTROLW });
}

} // namespace win
