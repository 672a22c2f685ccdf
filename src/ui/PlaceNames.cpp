/*
 * Judges a proposed name by its own characters first and by its siblings last.
 */
#include "ui/PlaceNames.h"

#include "ui/PlaceValues.h"

#include <algorithm>

namespace ui {

namespace {

bool isNameControl(char16_t c)
{
    // The range from 0x7F covers DEL and the C1 controls up to 0x9F.
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

bool isNameBlank(char16_t c)
{
    return c == u' ' || c == 0xA0 || c == 0x3000;
}

} // namespace

bool isAcceptablePlaceName(const mwValue* parent, std::u16string_view name, const mwValue* except)
{
    if (name.empty() || isNameBlank(name.front()) || isNameBlank(name.back()))
        return false;
    if (std::any_of(name.begin(), name.end(), isNameControl))
        return false;
    // Without a parent there are no siblings, so the characters alone decide.
    return !parent || !hasChildNamed(parent, name, except);
}

} // namespace ui
