#include "navigation/InputSettings.h"

#include "common/registry/SettingNumber.h"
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

double readDouble(const char16_t* path, double fallback)
{
    return settingNumber(inputSetting(path), fallback);
}

float readFloat(const char16_t* path, float fallback)
{
    return static_cast<float>(settingNumber(inputSetting(path), fallback));
}

bool readBool(const char16_t* path, bool fallback)
{
    return settingNumber(inputSetting(path), fallback ? 1.0 : 0.0) != 0.0;
}

int readInt(const char16_t* path, int fallback)
{
    return static_cast<int>(settingNumber(inputSetting(path), fallback));
}

void writeDouble(const char16_t* path, double v)
{
    setSettingNumber(inputSetting(path), v);
}

void writeFloat(const char16_t* path, float v)
{
    setSettingNumber(inputSetting(path), v);
}

void writeBool(const char16_t* path, bool v)
{
    setSettingNumber(inputSetting(path), v ? 1.0 : 0.0);
}

void writeInt(const char16_t* path, int v)
{
    setSettingNumber(inputSetting(path), v);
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
