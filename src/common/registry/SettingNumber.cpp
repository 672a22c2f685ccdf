/*
 * Converts between a double and the kind a value is stored in, by switching on that kind and using
 * the matching typed getter or setter.
 */
#include "common/registry/SettingNumber.h"

#include "common/registry/Value.h"

#include <cmath>
#include <cstdint>

double settingNumber(mwValue* value, double fallback)
{
    if (value == nullptr)
        return fallback;
    // Starts as the fallback, so a kind without a numeric reading returns it through the default
    // case.
    double number = fallback;
    switch (value->kind()) {
    case mwKind::Double:
        number = value->getDouble();
        break;
    case mwKind::Float:
        number = value->getFloat();
        break;
    case mwKind::Int:
        number = value->getInt();
        break;
    case mwKind::Uint:
        number = value->getUint();
        break;
    case mwKind::Bool:
        number = value->getBool() ? 1.0 : 0.0;
        break;
    default:
        break;
    }
    // Only the value read is tested; the fallback is returned as given, even if it is not finite.
    return std::isfinite(number) ? number : fallback;
}

void setSettingNumber(mwValue* value, double number)
{
    if (value == nullptr)
        return;
    switch (value->kind()) {
    case mwKind::Double:
        value->setDouble(number);
        break;
    case mwKind::Float:
        value->setFloat(static_cast<float>(number));
        break;
    // A double outside an integer's range (or not a number) has no
    // conversion: out of range takes the nearest end, not a number is refused.
    case mwKind::Int:
        // The ends are compared as doubles, which hold both exactly, before the cast. In between,
        // the cast drops the fraction: 2.9 gives 2, -2.9 gives -2, and 3e9 gives 2147483647.
        if (!std::isnan(number))
            value->setInt(number <= double(INT32_MIN) ? INT32_MIN
                    : number >= double(INT32_MAX)     ? INT32_MAX
                                                      : int32_t(number));
        break;
    case mwKind::Uint:
        // Numbers at or below 0 give 0, and 5e9 gives 4294967295.
        if (!std::isnan(number))
            value->setUint(number <= 0 ? 0u : number >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(number));
        break;
    case mwKind::Bool:
        value->setBool(number != 0.0);
        break;
    default:
        break;
    }
}
