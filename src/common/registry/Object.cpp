/*
 * Builds the base class's description once per arena and keeps it in that arena, so a new current
 * arena gets its own; with no arena the result is null.
 */
#include "common/registry/Object.h"

#include "common/registry/Arena.h"

mwValue* mwObject::getMeta()
{
    return Meta();
}

void mwObject::write(std::u16string&, int) { }

mwValue* mwObject::Meta()
{
    mwArena* arena = currentArena();
    if (!arena)
        return nullptr;
    if (!arena->objectMeta) {
        mwValue* meta = mwValue::create(gStructType, u"<mwObject>", nullptr, nullptr);
        mwValue* member = mwValue::create(gStringType, u"name", meta, nullptr);
        (void)member;
        arena->objectMeta = meta;
    }
    return arena->objectMeta;
}
