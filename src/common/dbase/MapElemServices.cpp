/*
 * Holds the services map elements draw with and the current road settings snapshot. The two
 * globals follow different rules: the services are handed out by reference without a lock, while
 * the road settings pass by copy under a mutex, so a caller of roadInfo needs no registry access.
 * Registry values flow one way, through readRoadInfo into publishRoadInfo, first when
 * watchRoadInfo is called and then on each change to a watched member.
 */
#include "common/dbase/MapElemServices.h"

#include "common/registry/SettingNumber.h"
#include "common/registry/Value.h"

#include <cmath>
#include <mutex>

namespace {

MapElementServices gMapElementServices;

std::mutex gRoadInfoLock;
RoadInfo gRoadInfo; // under gRoadInfoLock

constexpr float kWidestLevel = 0.0032f; // level0's half-width; each level halves it

// The context is the whole road struct, not the member that changed, so each notice rebuilds a
// complete snapshot and the struct must outlive its watches.
int onRoadInfoChanged(const mwValue*, void* context)
{
    publishRoadInfo(readRoadInfo(static_cast<mwValue*>(context)));
    return 0;
}

} // namespace

MapElementServices& mapElementServices()
{
    return gMapElementServices;
}

// Replaces the whole object, so settings bound earlier survive only if services already carries
// them.
void setMapElementServices(const MapElementServices& services)
{
    gMapElementServices = services;
}

// A null root leaves the settings as they were; otherwise each is overwritten, with labels and the
// functions untouched.
void bindMapElementSettings(MapElementServices& s, mwValue* root)
{
    if (root == nullptr)
        return;
    s.modelScale = root->find(u"model.scale");
    s.labelsIconsSize = root->find(u"export.options.Labels/Icons Size");
    s.viewSizeX = root->find(u"view.sizex");
    s.viewSizeY = root->find(u"view.sizey");
    s.legendTerrain = root->find(u"export.legend.terrain");
    s.viewGeolocation = root->find(u"view.geolocation");
    s.modelHeading = root->find(u"model.heading");
    s.modelAttitude = root->find(u"model.attitude");
    s.mouseLeft = root->find(u"mouse.left");
    s.popupShow = root->find(u"popup.show");
    s.siteTriggerVelocity = root->find(u"velocities.siteTrigger");
    s.autopilotLongitude = root->find(u"export.autopilot.longitude");
    s.autopilotLatitude = root->find(u"export.autopilot.latitude");
    s.autopilotAltitude = root->find(u"export.autopilot.altitude");
    s.autopilotRotatude = root->find(u"export.autopilot.rotatude");
    s.autopilotAttitude = root->find(u"export.autopilot.attitude");
    s.autopilotVelocitude = root->find(u"export.autopilot.velocitude");
}

RoadInfo::RoadInfo()
{
    // ldexp scales by a power of two, so level 4 is 0.0032 / 16 = 0.0002.
    for (int c = 0; c < kLevels; ++c)
        levels[c] = std::ldexp(kWidestLevel, -c);
}

RoadInfo roadInfo()
{
    std::lock_guard hold(gRoadInfoLock);
    return gRoadInfo;
}

void publishRoadInfo(const RoadInfo& info)
{
    std::lock_guard hold(gRoadInfoLock);
    gRoadInfo = info;
}

RoadInfo readRoadInfo(mwValue* roadInfoStruct)
{
    RoadInfo info;
    if (roadInfoStruct == nullptr)
        return info;
    // A level that is missing or not a float is no width at all (the street
    // then takes the minimal one), as the schema's own absence would be.
    mwValue* levels = roadInfoStruct->find(u"levels");
    // Without a levels list every width becomes 0, whereas a null struct has already returned the
    // defaults.
    for (int c = 0; c < RoadInfo::kLevels; ++c) {
        mwValue* level = levels != nullptr ? levels->childAt(c) : nullptr;
        info.levels[c] = level != nullptr && level->kind() == mwKind::Float ? level->getFloat() : 0.0f;
    }
    info.scale = float(settingNumber(roadInfoStruct->find(u"scale"), info.scale));
    info.useLines = settingNumber(roadInfoStruct->find(u"use_lines"), 0.0) != 0.0;
    info.lineLevel = int32_t(settingNumber(roadInfoStruct->find(u"line_level"), info.lineLevel));
    return info;
}

void watchRoadInfo(mwValue* roadInfoStruct, mwChangeQueue* queue)
{
    if (roadInfoStruct == nullptr)
        return;
    // Published before the queue is checked, so a null queue still gets one snapshot, just no
    // updates.
    publishRoadInfo(readRoadInfo(roadInfoStruct));
    if (queue == nullptr)
        return;
    // A change of a member stamps the member, not the struct: watch each.
    for (const char16_t* name : { u"scale", u"use_lines", u"line_level" })
        if (mwValue* member = roadInfoStruct->find(name))
            member->addWatch(queue, onRoadInfoChanged, roadInfoStruct);
    if (mwValue* levels = roadInfoStruct->find(u"levels"))
        for (int32_t c = 0; c < levels->childCount(); ++c)
            if (mwValue* level = levels->childAt(c))
                level->addWatch(queue, onRoadInfoChanged, roadInfoStruct);
}
