/*
 * Turns the current view into place values and place values into flight requests, all by reading
 * and writing named registry values. makePlace clones the template and lets takeCurrentView fill
 * in the position, which dropOntoGround may first move along the line of sight to the terrain.
 * flyToPlace goes the other way: it copies the stored view into the autopilot's request values and
 * may have addRecentPlace keep a copy. Missing registry values are mostly passed over, so a call
 * can succeed with only part of the fields written.
 */
#include "ui/PlaceValues.h"

#include "common/base/GlobeMath.h"
#include "common/base/Log.h"
#include "common/registry/Type.h"
#include "common/registry/Value.h"
#include "common/shell/ShellServices.h"
#include "globe/GraphicsStartup.h"
#include "globe/TerrainManager.h"
#include "ui/TreeHelpers.h"

#include <cmath>
#include <string>

namespace ui {

namespace {

// The settings reserve room for ten; appendChildDropOldest keeps to it.
constexpr const char16_t* kRecentPlaces = u"export.places.recentPlaces";

class TerrainManagerGround final : public PlaceGround {
public:
    bool pick(const Vec3d& from, const Vec3d& to, Vec3d& hit) override
    {
        // The manager is asked for anew at each pick, so this object can be made before there is
        // one and holds no pointer that could go stale.
        mwTerrainManager* terrain = terrainManager();
        return terrain && terrain->pick(from, to, &hit, nullptr);
    }
};

double readDouble(const char16_t* path, double fallback)
{
    mwValue* value = findValue(path);
    return value ? value->getDouble() : fallback;
}

void setField(mwValue& place, const char16_t* field, double number)
{
    // A field the place does not have is skipped, not created.
    if (mwValue* value = place.find(field))
        value->setDouble(number);
}

// Where the line of sight from the eye through the point under the view
// meets the ground; longitude and latitude (degrees) move there on a hit.
// Answers the eye's distance to the point under the view.
double dropOntoGround(PlaceGround& ground, double& longitude, double& latitude)
{
    // Both angles are divided by 180, so a latitude of 90 becomes 0.5; the way back below
    // multiplies both by 180.
    Vec3d under { longitude / 180.0, latitude / 180.0, 0.0 };
    geoToCartesian(under);
    Vec3d eye {};
    if (mwValue* position = findValue(u"view.position"); position && position->kind() == mwKind::Ptr) {
        if (const auto* vector = static_cast<const Vec3d*>(position->getPtr()))
            eye = *vector;
    }
    // The pick runs in single precision, as the meshes store their vertices.
    const Vec3d from { double(float(eye.x)), double(float(eye.y)), double(float(eye.z)) };
    const Vec3d to { double(float(under.x)), double(float(under.y)), double(float(under.z)) };
    Vec3d hit {};
    // On a miss longitude and latitude keep the point under the view, and the distance below is
    // returned all the same.
    if (ground.pick(from, to, hit)) {
        Vec3f geo { float(hit.x), float(hit.y), float(hit.z) };
        cartesianToGeoF(geo);
        longitude = double(geo.x) * 180.0;
        latitude = double(geo.y) * 180.0;
    }
    // Measured to the point under the view, not to the hit, so the result does not depend on
    // whether the ground was struck.
    const double dx = from.x - to.x, dy = from.y - to.y, dz = from.z - to.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

PlaceGround& globeGround()
{
    static TerrainManagerGround ground;
    return ground;
}

bool isPlaceValue(mwValue* value)
{
    return value && value->isStruct() && value->find(u"longitude");
}

bool hasChildNamed(const mwValue* structValue, std::u16string_view name, const mwValue* except)
{
    // A null struct counts as having no children, so no name is taken there.
    const int32_t count = structValue ? structValue->childCount() : 0;
    for (int32_t i = 0; i < count; ++i) {
        const mwValue* child = structValue->childAt(i);
        // The exception is matched by address, so a value can be renamed to its own name in
        // another letter case.
        if (child && child != except && sameNameIgnoringCase(child->nameText(), name))
            return true;
    }
    return false;
}

mwValue* copyValue(const mwValue& source, const char16_t* name)
{
    // The copy starts without a parent: the caller owns it until it is appended somewhere or
    // destroyed.
    mwValue* copy = mwValue::create(source.type, name, nullptr, nullptr);
    if (!source.isStruct()) {
        copy->addMeta(source.meta);
        copy->copyData(source);
        return copy;
    }
    for (mwValue* child = source.firstChild(); child; child = child->next) {
        // Nested structs are left out, so the copy of a folder never drags its whole subtree
        // along.
        if (child->isStruct())
            continue;
        const std::u16string childName(child->nameText());
        child->clone(childName.c_str(), copy);
    }
    return copy;
}

mwValue* makeFolder(const char16_t* name, mwValue* parent)
{
    return mwValue::create(findType(u"<mwStruct>"), name, parent && parent->isStruct() ? parent : nullptr, nullptr);
}

mwValue* makePlace(const char16_t* name, const char16_t* description, const char16_t* url, int iconId, mwValue* parent,
    bool fromView, PlaceGround& ground)
{
    // A parent that cannot hold children is treated as none; the new place is then the caller's to
    // attach or destroy.
    if (parent && !parent->isStruct())
        parent = nullptr;
    const mwValue* placeTemplate = findTemplate(u"<mwPlace>");
    if (!placeTemplate) {
        logPrintf(gErrorChannel, u"Could not find the mwPlace template\nexiting.");
        return nullptr;
    }
    mwValue* place = placeTemplate->clone(name, parent);
    // The view is taken before the texts and icon are set; it writes only position and camera
    // fields, so neither step undoes the other.
    if (fromView)
        takeCurrentView(*place, ground);
    if (mwValue* field = place->find(u"description"))
        field->setString(description);
    if (mwValue* field = place->find(u"url"))
        field->setString(url);
    if (mwValue* field = place->find(u"iconID"))
        field->setInt(iconId);
    return place;
}

void takeCurrentView(mwValue& place, PlaceGround& ground)
{
    double longitude = readDouble(u"model.longitude", 0.0);
    double latitude = readDouble(u"model.latitude", 0.0);
    // Saved before dropOntoGround, which changes longitude and latitude through its references.
    // With the view over 10 degrees and a tilted line of sight striking ground at 10.3,
    // viewLongitude is 10 and longitude 10.3; without terrain streaming the two are equal.
    const double viewLongitude = longitude;
    const double viewLatitude = latitude;
    double altitude = readDouble(u"model.altitude", 0.0);
    mwValue* streaming = findValue(u"export.legend.terrainStreaming");
    // With streaming on, model.altitude is replaced by the eye's distance, whether or not the
    // ground was hit.
    if (streaming && streaming->getBool())
        altitude = dropOntoGround(ground, longitude, latitude);
    setField(place, u"longitude", longitude);
    setField(place, u"latitude", latitude);
    setField(place, u"viewLongitude", viewLongitude);
    setField(place, u"viewLatitude", viewLatitude);
    setField(place, u"altitude", altitude);
    setField(place, u"rotatude", readDouble(u"model.heading", 0.0));
    setField(place, u"attitude", readDouble(u"model.attitude", 0.0));
}

bool addRecentPlace(const mwValue* place)
{
    if (!place)
        return false;
    mwValue* recent = findValue(kRecentPlaces);
    if (!recent || !recent->isStruct())
        return false;
    const std::u16string name(place->nameText());
    // The list takes the new copy and hands back the entry it pushed out, if there was one; that
    // entry belongs to nobody any more and is destroyed here.
    if (mwValue* dropped = recent->appendChildDropOldest(copyValue(*place, name.c_str())))
        dropped->destroy();
    recent->notifyChanged();
    // A save already asked for and not yet taken up by its watcher covers
    // this place too: setting it again would only save twice.
    mwValue* save = findValue(u"saveRecentPlaces");
    if (save && save->changeStamp == save->evaluationStamp)
        save->setBool(true);
    return true;
}

bool flyToPlace(mwValue* place, bool recordRecent)
{
    // Comes before the checks so that a refused flight counts as activity too.
    shellServices().notifyUserActivity(true, false);
    if (!place || !place->isStruct() || !place->find(u"longitude"))
        return false;
    struct Leg {
        const char16_t* field;
        const char16_t* request;
    };
    // The target is the stored view, not the placemark's own longitude and latitude, so the flight
    // brings back the camera the place was made with. Each pair is written only when both its ends
    // exist; otherwise that request keeps its earlier value.
    static constexpr Leg kLegs[] = {
        { u"viewLongitude", u"export.autopilot.longitude" },
        { u"viewLatitude", u"export.autopilot.latitude" },
        { u"altitude", u"export.autopilot.altitude" },
        { u"attitude", u"export.autopilot.attitude" },
        { u"rotatude", u"export.autopilot.rotatude" },
    };
    for (const Leg& leg : kLegs) {
        mwValue* field = place->find(leg.field);
        mwValue* request = findValue(leg.request);
        if (field && request)
            request->setDouble(field->getDouble());
    }
    if (mwValue* velocitude = findValue(u"export.autopilot.velocitude")) {
        // The stored speed, not an evaluation of it.
        if (const mwValue* speed = findValue(u"velocities.autoPilot"))
            velocitude->setDouble(double(speed->data.f));
        // Overrides the general autopilot speed just written, for a place that has a speed of its
        // own.
        if (mwValue* own = place->find(u"velocitude"))
            velocitude->setDouble(own->getDouble());
    }
    if (mwValue* draw = findValue(u"model.draw"))
        draw->setBool(true);
    if (recordRecent)
        addRecentPlace(place);
    return true;
}

} // namespace ui
