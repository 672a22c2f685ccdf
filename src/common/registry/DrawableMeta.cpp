/*
 * Builds two struct records that describe object fields: each child carries a field's name and
 * type, and its flags hold the field's offset. The offsets are copied into the children during
 * initDrawable and initSite, so the setters must run before them; a later change shows only after
 * another init. Until its init has run, and again after reset, each getter returns null.
 */
#include "common/registry/DrawableMeta.h"

#include "common/registry/Arena.h"
#include "common/registry/RegistryLog.h"
#include "common/registry/Value.h"

#include <iterator>

namespace {

// Records of the arena of the last schema build, which frees them.
mwValue* gDrawableMeta = nullptr;
mwValue* gSiteMeta = nullptr;

struct Field {
    const char16_t* name;
    mwType* const* type;
    uint32_t offset;
};

DrawableFieldOffsets gDrawableOffsets;
SiteFieldOffsets gSiteOffsets;

void defineFields(mwValue* meta, const Field* fields, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        mwValue* child = mwValue::create(*fields[i].type, fields[i].name, meta, nullptr);
        // For these children flags is the offset itself, not a set of bits.
        child->flags = fields[i].offset;
    }
}

// The struct held in slot, made anew when missing; its old children go.
mwValue* freshStruct(mwValue*& slot, const char16_t* name)
{
    if (!slot) {
        slot = mwValue::create(gStructType, name, nullptr, nullptr);
        return slot;
    }
    // Relies on destroy taking the child out of slot; otherwise firstChild would return the same
    // one again. The struct itself is kept, so pointers from an earlier init still hold.
    while (mwValue* child = slot->firstChild())
        child->destroy();
    return slot;
}

void defineDrawableFields(mwValue* meta)
{
    // Not static, so each call reads the offsets set at that moment.
    const Field fields[] = {
        { u"name", &gStringType, gDrawableOffsets.name },
        { u"mode", &gIntType, gDrawableOffsets.mode },
        { u"style", &gIntType, gDrawableOffsets.style },
        { u"texId", &gIntType, gDrawableOffsets.texId },
        { u"localPt", &gPtrType, gDrawableOffsets.localPt },
        { u"posX", &gDoubleType, gDrawableOffsets.posX },
        { u"posY", &gDoubleType, gDrawableOffsets.posY },
        { u"posZ", &gDoubleType, gDrawableOffsets.posZ },
        { u"sizeX", &gDoubleType, gDrawableOffsets.sizeX },
        { u"sizeY", &gDoubleType, gDrawableOffsets.sizeY },
        { u"sizeZ", &gDoubleType, gDrawableOffsets.sizeZ },
    };
    defineFields(meta, fields, std::size(fields));
}

} // namespace

void drawable_meta::setDrawableOffsets(const DrawableFieldOffsets& offsets)
{
    gDrawableOffsets = offsets;
}

void drawable_meta::setSiteOffsets(const SiteFieldOffsets& offsets)
{
    gSiteOffsets = offsets;
}

void drawable_meta::initDrawable()
{
    defineDrawableFields(freshStruct(gDrawableMeta, u"<mwDrawable>"));
    registryLog(RegistryChannel::StandardOutput, u"initted mwDrawable Meta\n");
}

mwValue* drawable_meta::drawable()
{
    return gDrawableMeta;
}

void drawable_meta::initSite()
{
    mwValue* meta = freshStruct(gSiteMeta, u"<mwSite>");
    // A site starts with the 11 drawable fields at the drawable's own offsets, and the 5 below
    // bring it to 16 children.
    defineDrawableFields(meta);
    const Field fields[] = {
        { u"phone", &gStringType, gSiteOffsets.phone },
        { u"address", &gStringType, gSiteOffsets.address },
        { u"url1", &gStringType, gSiteOffsets.url1 },
        { u"url2", &gStringType, gSiteOffsets.url2 },
        { u"url3", &gStringType, gSiteOffsets.url3 },
    };
    defineFields(meta, fields, std::size(fields));
}

mwValue* drawable_meta::site()
{
    return gSiteMeta;
}

void drawable_meta::reset()
{
    // The records are not destroyed here, since the arena frees them. With the pointers null, the
    // next init makes new structs instead of touching freed ones.
    gDrawableMeta = nullptr;
    gSiteMeta = nullptr;
}
