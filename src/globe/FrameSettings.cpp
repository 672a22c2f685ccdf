/*
 * Looks each path up afresh on every call, so no registry value is held between calls. Readers
 * return a fallback or an empty result when the setting is missing or of an unsuitable kind, which
 * spares callers null checks. flag works through number, matrix and vector through pointer, and
 * setFlag through setNumber.
 */
#include "globe/FrameSettings.h"

#include "common/base/Utf8.h"
#include "common/registry/SettingNumber.h"
#include "common/registry/Value.h"

namespace frame_settings {

double number(const char16_t* path, double fallback)
{
    return settingNumber(findValue(path), fallback);
}

bool flag(const char16_t* path, bool fallback)
{
    return number(path, fallback ? 1.0 : 0.0) != 0.0;
}

uint32_t packedColor(const char16_t* path, uint32_t fallback)
{
    mwValue* value = findValue(path);
    if (value == nullptr)
        return fallback;
    // Only the two integer kinds count as a colour; an Int keeps its bits, so -1 becomes
    // 0xFFFFFFFF.
    if (value->kind() == mwKind::Uint)
        return value->getUint();
    if (value->kind() == mwKind::Int)
        return static_cast<uint32_t>(value->getInt());
    return fallback;
}

std::string text(const char16_t* path)
{
    mwValue* value = findValue(path);
    if (value == nullptr || value->kind() != mwKind::String)
        return {};
    const char16_t* string = value->getString();
    return string != nullptr ? toUtf8(string) : std::string();
}

void* pointer(const char16_t* path)
{
    mwValue* value = findValue(path);
    if (value == nullptr || value->kind() != mwKind::Ptr)
        return nullptr;
    return value->getPtr();
}

Matrix44d matrix(const char16_t* path)
{
    // The registry gives an untyped pointer, so the setting must really refer to a Matrix44d; the
    // cast can't check it.
    const auto* m = static_cast<const Matrix44d*>(pointer(path));
    return m != nullptr ? *m : kMatrix44dIdentity;
}

Vec3d vector(const char16_t* path)
{
    const auto* v = static_cast<const Vec3d*>(pointer(path));
    return v != nullptr ? *v : Vec3d {};
}

void setNumber(const char16_t* path, double value)
{
    mwValue* target = findValue(path);
    if (target == nullptr)
        return;
    // The setting keeps its kind and the value is converted to it: writing 2.7 to an Int stores 2.
    // Other kinds, such as strings and pointers, are left alone.
    switch (target->kind()) {
    case mwKind::Int:
        target->setInt(static_cast<int32_t>(value));
        break;
    case mwKind::Uint:
        target->setUint(static_cast<uint32_t>(value));
        break;
    case mwKind::Bool:
        target->setBool(value != 0.0);
        break;
    case mwKind::Float:
        target->setFloat(static_cast<float>(value));
        break;
    case mwKind::Double:
        target->setDouble(value);
        break;
    default:
        break;
    }
}

void setFlag(const char16_t* path, bool value)
{
    setNumber(path, value ? 1.0 : 0.0);
}

} // namespace frame_settings
