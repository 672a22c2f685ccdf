#include "kit/core/igRegistryValueList.h"

#include "kit/core/igRegistry.h"

namespace {

// A list of a class of its own registers that class with itself.
void registerRegistryValue()
{
    igRegistryValue::getClassMeta();
}

} // namespace

IG_DEFINE_CLASS(igRegistryValueList, igObjectList, false, &registerRegistryValue, nullptr, nullptr)

igMetaObject* igRegistryValueList::getElementMeta()
{
    return igRegistryValue::getClassMeta();
}
