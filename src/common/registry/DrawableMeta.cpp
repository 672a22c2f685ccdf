#include "common/registry/DrawableMeta.h"

#include "common/registry/Arena.h"
#include "common/registry/RegistryLog.h"
#include "common/registry/Value.h"

#include <cstddef>

namespace {

// Records of the arena of the last schema build, which frees them.
mwValue* gDrawableMeta = nullptr;
mwValue* gSiteMeta = nullptr;

struct Field {
    const char16_t* name;
    mwType* const* type;
    size_t offset;
};

// offsetof on a class with virtual functions is only conditionally supported,
// so the offsets are measured on an object.
template <typename Object, typename Member>
size_t offsetIn(Member Object::*member)
{
    static const Object probe;
    return reinterpret_cast<const char*>(&(probe.*member)) - reinterpret_cast<const char*>(&probe);
}

void defineFields(mwValue* meta, const Field* fields, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        mwValue* child = mwValue::create(*fields[i].type, fields[i].name, meta, nullptr);
        child->flags = static_cast<uint32_t>(fields[i].offset);
    }
}

// The struct held in slot, made anew when missing; its old children go.
mwValue* freshStruct(mwValue*& slot, const char16_t* name)
{
    if (!slot) {
        slot = mwValue::create(gStructType, name, nullptr, nullptr);
        return slot;
    }
    while (mwValue* child = slot->firstChild())
        child->destroy();
    return slot;
}

void defineDrawableFields(mwValue* meta)
{
    const Field fields[] = {
        {u"name", &gStringType, offsetIn(&mwDrawable::name)},
        {u"mode", &gIntType, offsetIn(&mwDrawable::mode)},
        {u"style", &gIntType, offsetIn(&mwDrawable::style)},
        {u"texId", &gIntType, offsetIn(&mwDrawable::texId)},
        {u"localPt", &gPtrType, offsetIn(&mwDrawable::localPt)},
        {u"posX", &gDoubleType, offsetIn(&mwDrawable::posX)},
        {u"posY", &gDoubleType, offsetIn(&mwDrawable::posY)},
        {u"posZ", &gDoubleType, offsetIn(&mwDrawable::posZ)},
        {u"sizeX", &gDoubleType, offsetIn(&mwDrawable::sizeX)},
        {u"sizeY", &gDoubleType, offsetIn(&mwDrawable::sizeY)},
        {u"sizeZ", &gDoubleType, offsetIn(&mwDrawable::sizeZ)},
    };
    defineFields(meta, fields, std::size(fields));
}

} // namespace

void mwDrawable::initMeta()
{
    defineDrawableFields(freshStruct(gDrawableMeta, u"<mwDrawable>"));
    registryLog(RegistryChannel::StandardOutput, u"initted mwDrawable Meta\n");
}

mwValue* mwDrawable::Meta() { return gDrawableMeta; }

void mwSite::initMeta()
{
    mwValue* meta = freshStruct(gSiteMeta, u"<mwSite>");
    defineDrawableFields(meta);
    const Field fields[] = {
        {u"phone", &gStringType, offsetIn(&mwSite::phone)},
        {u"address", &gStringType, offsetIn(&mwSite::address)},
        {u"url1", &gStringType, offsetIn(&mwSite::url1)},
        {u"url2", &gStringType, offsetIn(&mwSite::url2)},
        {u"url3", &gStringType, offsetIn(&mwSite::url3)},
    };
    defineFields(meta, fields, std::size(fields));
}

mwValue* mwSite::Meta() { return gSiteMeta; }

void drawable_meta::reset()
{
    gDrawableMeta = nullptr;
    gSiteMeta = nullptr;
}
