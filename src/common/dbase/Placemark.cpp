#include "common/dbase/Placemark.h"

#include "common/base/BoxQuery.h"
#include "common/registry/RegistryLog.h"
#include "common/registry/SettingNumber.h"
#include "common/registry/Type.h"
#include "common/registry/Value.h"

#include <cmath>
#include <limits>
#include <string>

namespace {

// The depth the quad tree's insert aims at: a tile of level 6 spans about
// 3 degrees, where the placemarks of a region share a few element lists.
constexpr float kLayerDepth = 6.0f;
constexpr float kStartDepth = 0.0f;
constexpr double kDegreesPerUnit = 180.0;

PlacemarkLayerHooks gHooks;

bool layerPresent()
{
    return gHooks.present != nullptr && gHooks.present() && gHooks.insert != nullptr && gHooks.remove != nullptr;
}

// The place's coordinate in degrees, NaN when it has none that is a number.
double degrees(mwValue* place, const char16_t* member)
{
    return settingNumber(place->find(member), std::numeric_limits<double>::quiet_NaN());
}

// A string member's text; null when the place has no such string or it is empty.
const char16_t* stringMember(mwValue* place, const char16_t* member)
{
    mwValue* value = place->find(member);
    if (value == nullptr || value->kind() != mwKind::String)
        return nullptr;
    const char16_t* text = value->getString();
    return text != nullptr && text[0] != 0 ? text : nullptr;
}

// A text from a place file may be longer than a RefString holds: keep what fits.
void assignText(RefString& field, const char16_t* text)
{
    std::u16string kept(text);
    if (kept.size() >= RefString::kMaxRefStringLength)
        kept.resize(RefString::kMaxRefStringLength - 1);
    field.assign(kept.c_str());
}

} // namespace

mwPlacemark::~mwPlacemark()
{
    // A RefString block starts with two references; the placemark holds both.
    while (!description.isNull())
        description.release();
}

void setPlacemarkLayerHooks(const PlacemarkLayerHooks& hooks)
{
    gHooks = hooks;
}

const PlacemarkLayerHooks& placemarkLayerHooks()
{
    return gHooks;
}

mwPlacemark* createPlacemark(mwValue* place)
{
    mwType* placeType = findType(u"<mwPlace>");
    if (place == nullptr || placeType == nullptr || place->type != placeType || !layerPresent())
        return nullptr;
    const double longitude = degrees(place, u"longitude");
    const double latitude = degrees(place, u"latitude");
    // settingNumber gives NaN for a coordinate that is none; the comparisons
    // refuse it with those off the globe.
    if (!(std::fabs(longitude) <= 180.0 && std::fabs(latitude) <= 90.0)) {
        registryLog(RegistryChannel::Error,
            u"the place " + std::u16string(place->nameText()) + u" has no position on the globe\n");
        return nullptr;
    }
    const double lon = longitude / kDegreesPerUnit;
    const double lat = latitude / kDegreesPerUnit;
    constexpr double s = mwPlacemark::kHalfSize;

    auto* placemark = new mwPlacemark();
    placemark->pos.set(lon, lat, 0);
    placemark->size.set(s, s, s);
    placemark->name = place->nameText();
    // The corners in the order of a triangle strip.
    const Vec3d corners[4]
        = { { lon - s, lat - s, 0 }, { lon - s, lat + s, 0 }, { lon + s, lat - s, 0 }, { lon + s, lat + s, 0 } };
    if (placemark->setNumPt(4, kVertexTexture, nullptr) != 4) {
        delete placemark;
        return nullptr;
    }
    for (int i = 0; i < 4; ++i)
        placemark->localPt.points[i] = corners[i];
    if (const char16_t* text = stringMember(place, u"description"))
        assignText(placemark->description, text);
    if (const char16_t* text = stringMember(place, u"url"))
        assignText(placemark->url1, text);
    if (mwValue* icon = place->find(u"iconID"); icon != nullptr && icon->kind() == mwKind::Int && icon->getInt() != 0)
        placemark->texId = icon->getInt();

    BoxQuery bounds;
    placemark->getBounds(&bounds);
    if (!gHooks.insert(placemark, bounds, kLayerDepth, kStartDepth)) {
        delete placemark;
        return nullptr;
    }
    return placemark;
}

void removePlacemark(mwPlacemark* placemark)
{
    if (placemark == nullptr || !layerPresent())
        return;
    BoxQuery bounds;
    placemark->getBounds(&bounds);
    if (gHooks.remove(placemark, bounds, kLayerDepth, kStartDepth))
        delete placemark;
    else
        registryLog(RegistryChannel::Error, u"bad remove\n");
}
