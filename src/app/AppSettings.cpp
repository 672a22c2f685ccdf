/*
 * Resolves a dotted path to its setting and leaves number conversion to the overloads that take
 * the value itself, so a null root behaves like a missing path.
 */
#include "app/AppSettings.h"

#include "common/registry/SettingNumber.h"
#include "common/registry/Value.h"

namespace {

mwValue* findSetting(mwValue* root, const char16_t* path)
{
    return root != nullptr ? root->find(path) : nullptr;
}

} // namespace

double settingNumber(mwValue* root, const char16_t* path, double fallback)
{
    return settingNumber(findSetting(root, path), fallback);
}

void setSettingNumber(mwValue* root, const char16_t* path, double number)
{
    setSettingNumber(findSetting(root, path), number);
}

std::u16string settingText(mwValue* root, const char16_t* path)
{
    mwValue* value = findSetting(root, path);
    // A string setting can hold a null pointer, which must not reach the u16string constructor.
    if (value == nullptr || value->kind() != mwKind::String || value->getString() == nullptr)
        return {};
    return value->getString();
}
