#include "navigation/InputSettings.h"

#include "common/registry/Value.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

mwValue* settingsRoot = nullptr;

// The values the input side found, by path: every pass reads the same few
// dozen settings, and a path lookup walks the tree name by name. A path is
// remembered with its text, so a caller's temporary text never matches a
// stale entry. The tree's values live as long as the root; changing the
// root forgets them all.
struct FoundSetting {
    std::u16string path;
    mwValue* value = nullptr;
};
std::unordered_map<const char16_t*, FoundSetting>& foundSettings()
{
    static std::unordered_map<const char16_t*, FoundSetting> found;
    return found;
}

} // namespace

void setInputSettingsRoot(mwValue* root)
{
    settingsRoot = root;
    foundSettings().clear();
}

mwValue* inputSettingsRoot()
{
    return settingsRoot;
}

mwValue* inputSetting(const char16_t* path)
{
    if (settingsRoot == nullptr || path == nullptr)
        return nullptr;
    // Texts made on the fly come at ever new addresses: the table stays small.
    constexpr size_t kMaxFound = 512;
    if (foundSettings().size() >= kMaxFound && foundSettings().find(path) == foundSettings().end())
        foundSettings().clear();
    FoundSetting& entry = foundSettings()[path];
    if (entry.value == nullptr || entry.path != path) {
        entry.value = settingsRoot->find(path);
        entry.path = entry.value != nullptr ? path : u"";
    }
    return entry.value;
}

// Reads and writes convert between the setting's own numeric kind and the
// caller's: a schema that stores a rate as float still reads as a rate.
double readNumber(mwValue* value, double fallback)
{
    if (value == nullptr)
        return fallback;
    switch (value->kind()) {
    case mwKind::Double:
        return value->getDouble();
    case mwKind::Float:
        return value->getFloat();
    case mwKind::Int:
        return value->getInt();
    case mwKind::Uint:
        return value->getUint();
    case mwKind::Bool:
        return value->getBool() ? 1.0 : 0.0;
    default:
        return fallback;
    }
}

void writeNumber(mwValue* value, double v)
{
    if (value == nullptr)
        return;
    switch (value->kind()) {
    case mwKind::Double:
        value->setDouble(v);
        break;
    case mwKind::Float:
        value->setFloat(static_cast<float>(v));
        break;
    // A double outside an integer's range (or not a number) has no
    // conversion: out of range takes the nearest end, not a number is refused.
    case mwKind::Int:
        if (!std::isnan(v))
            value->setInt(v <= double(INT32_MIN) ? INT32_MIN : v >= double(INT32_MAX) ? INT32_MAX : int32_t(v));
        break;
    case mwKind::Uint:
        if (!std::isnan(v))
            value->setUint(v <= 0 ? 0u : v >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(v));
        break;
    case mwKind::Bool:
        value->setBool(v != 0.0);
        break;
    default:
        break;
    }
}

double readDouble(const char16_t* path, double fallback)
{
    return readNumber(inputSetting(path), fallback);
}

float readFloat(const char16_t* path, float fallback)
{
    return static_cast<float>(readNumber(inputSetting(path), fallback));
}

bool readBool(const char16_t* path, bool fallback)
{
    return readNumber(inputSetting(path), fallback ? 1.0 : 0.0) != 0.0;
}

int readInt(const char16_t* path, int fallback)
{
    return static_cast<int>(readNumber(inputSetting(path), fallback));
}

void writeDouble(const char16_t* path, double v)
{
    writeNumber(inputSetting(path), v);
}

void writeFloat(const char16_t* path, float v)
{
    writeNumber(inputSetting(path), v);
}

void writeBool(const char16_t* path, bool v)
{
    writeNumber(inputSetting(path), v ? 1.0 : 0.0);
}

void writeInt(const char16_t* path, int v)
{
    writeNumber(inputSetting(path), v);
}

void toggleFloat(const char16_t* path)
{
    writeFloat(path, readFloat(path) == 0.0f ? 1.0f : 0.0f);
}

void toggleBool(const char16_t* path)
{
    writeBool(path, !readBool(path));
}

bool readVector(const char16_t* path, Vec3d& out)
{
    mwValue* value = inputSetting(path);
    if (value == nullptr || value->kind() != mwKind::Ptr)
        return false;
    const Vec3d* vector = static_cast<const Vec3d*>(value->getPtr());
    if (vector == nullptr)
        return false;
    out = *vector;
    return true;
}

bool writeVector(const char16_t* path, const Vec3d& v)
{
    mwValue* value = inputSetting(path);
    if (value == nullptr || value->kind() != mwKind::Ptr)
        return false;
    Vec3d* vector = static_cast<Vec3d*>(value->getPtr());
    if (vector == nullptr)
        return false;
    *vector = v;
    value->notifyChanged();
    return true;
}

double elevationScale()
{
    const double s = readDouble(u"export.options.terrain.elevationScale", 1.0);
    return std::isfinite(s) && s > 0.0 ? s : 1.0;
}
