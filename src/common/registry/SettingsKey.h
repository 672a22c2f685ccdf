// One key of the settings schema as data: its type, default, range, named
// constants and operation. The tables in SettingsTables*.h list every key as
// one of these, and the schema builder turns each into a value record.
//
//     Int(512).range(0, 2048)
//     Int(0).constants(kFontAttrNames)
//     Double(0).operation(u"+<d> .model.longitude")
#pragma once

#include "common/registry/Type.h"

#include <cstddef>

struct SettingConstant {
    const char16_t* name;
    double value;
};

// The object a pointer key owns from its definition on.
enum class InitialObject : uint8_t {
    None, // null until its user sets one
    IdentityMatrix, // a Matrix44d
    Origin, // a Vec3d (0, 0, 0)
    Backward, // a Vec3d (0, 0, -1)
    Box, // a BoxQuery with both corners at the origin
    Vector, // a Vec3d its user fills before use
    NineVectors, // a block of 9 Vec3d its user fills before use
};

// Server groups whose host default comes from the machine registry.
enum class ServerHost : uint8_t { None, Web, Stream, Geo, Yp };

struct SettingKey {
    mwKind kind = mwKind::Unknown;
    double number = 0;
    const char16_t* text = nullptr; // string default; null for no text
    bool ranged = false;
    double min = 0;
    double max = 0;
    const SettingConstant* names = nullptr;
    size_t nameCount = 0;
    const char16_t* operationText = nullptr;
    InitialObject object = InitialObject::None;
    ServerHost host = ServerHost::None;
    // Never set by text from outside (files, programs, format strings).
    bool trusted = false;

    constexpr SettingKey range(double low, double high) const
    {
        SettingKey key = *this;
        key.ranged = true;
        key.min = low;
        key.max = high;
        return key;
    }
    template <size_t N> constexpr SettingKey constants(const SettingConstant (&list)[N]) const
    {
        SettingKey key = *this;
        key.names = list;
        key.nameCount = N;
        return key;
    }
    constexpr SettingKey trustedOnly() const
    {
        SettingKey key = *this;
        key.trusted = true;
        return key;
    }
    constexpr SettingKey operation(const char16_t* text) const
    {
        SettingKey key = *this;
        key.operationText = text;
        return key;
    }
};

namespace settings_keys {

constexpr SettingKey number(mwKind kind, double value)
{
    SettingKey key;
    key.kind = kind;
    key.number = value;
    return key;
}
constexpr SettingKey Bool(bool on)
{
    return number(mwKind::Bool, on ? 1 : 0);
}
constexpr SettingKey Int(double value)
{
    return number(mwKind::Int, value);
}
constexpr SettingKey Uint(double value)
{
    return number(mwKind::Uint, value);
}
constexpr SettingKey Float(double value)
{
    return number(mwKind::Float, value);
}
constexpr SettingKey Double(double value)
{
    return number(mwKind::Double, value);
}
constexpr SettingKey String(const char16_t* text = nullptr)
{
    SettingKey key;
    key.kind = mwKind::String;
    key.text = text;
    return key;
}
constexpr SettingKey Host(ServerHost host)
{
    SettingKey key = String();
    key.host = host;
    return key;
}
constexpr SettingKey Pointer(InitialObject object)
{
    SettingKey key;
    key.kind = mwKind::Ptr;
    key.object = object;
    return key;
}

} // namespace settings_keys
