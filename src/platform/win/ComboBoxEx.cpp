#include "platform/win/CommonControls.h"
#include "platform/win/Window.h"

namespace win {

// Placeholder until the control lands: a window of the class that does nothing.
void registerComboBoxExClass()
{
    RegisterClass({ 0, DefWindowProc, nullptr, WC_COMBOBOXEXW });
}

} // namespace win
