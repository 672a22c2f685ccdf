#include "kit/core/igContextExt.h"

namespace {

// Registering the list registers its element class.
void registerExtensionClass()
{
    igContextExt::getClassMeta();
}

} // namespace

IG_DEFINE_CLASS(igContextExt, igContext, true, nullptr, nullptr, nullptr)
IG_DEFINE_CLASS(igContextExtList, igObjectList, false, &registerExtensionClass, nullptr, nullptr)

igMetaObject* igContextExtList::getElementMeta()
{
    return igContextExt::getClassMeta();
}
