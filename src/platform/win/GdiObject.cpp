/*
 * Destroys GDI objects that no DC still holds.
 */
#include "platform/win/GdiObject.h"

namespace win {

int DeleteObject(HGDIOBJ object)
{
    if (!object || object->stock || object->selectedCount > 0)
        return 0;
    // The virtual destructor runs the derived type's cleanup too.
    delete object;
    return 1;
}

} // namespace win
