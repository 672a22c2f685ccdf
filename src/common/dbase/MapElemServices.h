// What map elements ask of the layers above them: the scene's label manager,
// icon textures, the line width, the roads channel's weight, the provider
// counter, and the settings their drawing and flights read and write. The
// application fills it at start-up; tests fill it with fakes. Every member may
// be null: a missing function means "none" (no icon, no count, a weight of
// 1), a missing setting reads as the default in brackets and is not written.
//
// Threads: elements are made on the fetcher's worker, where they read only
// `labels` (to make their label unlisted) and nothing else here. Drawing,
// picking and flights run on the main thread. The road settings streets build
// their geometry from are a snapshot (RoadInfo) the main thread publishes, so
// that a build never runs a registry getter whichever thread it runs on.
#pragma once

#include <cstdint>
#include <string>

class LabelManager;
class igVertexArray;
class igVisualContext;
class mwChangeQueue;
class mwValue;

struct MapElementServices {
    // The scene's label manager; null: elements have no labels.
    LabelManager* labels = nullptr;
    // Binds on texture unit 0 the texture of an icon gid word (texture id in
    // bits 8-31, cell and selection variant in the low byte) and fills the
    // cell's coordinates into quad; false when there is no such texture.
    bool (*bindIconByGid)(igVisualContext* context, uint32_t gidWord, igVertexArray* quad) = nullptr;
    // The same for a picture the data server names (a plain file name).
    bool (*bindIconByName)(igVisualContext* context, const std::u16string& name, igVertexArray* quad, uint32_t variant)
        = nullptr;
    // glLineWidth, in pixels.
    void (*setLineWidth)(float pixels) = nullptr;
    // The layer weight of a data channel (the roads are channel 2).
    float (*channelWeight)(int32_t channel) = nullptr;
    // Counts one sighting of a provider's data in this frame.
    void (*countProvider)(int32_t provider) = nullptr;

    // Settings (paths relative to "root").
    mwValue* modelScale = nullptr; // model.scale (1)
    mwValue* labelsIconsSize = nullptr; // export.options.Labels/Icons Size (1)
    mwValue* viewSizeX = nullptr; // view.sizex (800)
    mwValue* viewSizeY = nullptr; // view.sizey (600)
    mwValue* legendTerrain = nullptr; // export.legend.terrain (1)
    mwValue* viewGeolocation = nullptr; // view.geolocation: pointer to the eye's globe point
    mwValue* modelHeading = nullptr; // model.heading
    mwValue* modelAttitude = nullptr; // model.attitude
    mwValue* mouseLeft = nullptr; // mouse.left
    mwValue* popupShow = nullptr; // popup.show
    mwValue* siteTriggerVelocity = nullptr; // velocities.siteTrigger (0.4)
    mwValue* autopilotLongitude = nullptr; // export.autopilot.longitude
    mwValue* autopilotLatitude = nullptr; // export.autopilot.latitude
    mwValue* autopilotAltitude = nullptr; // export.autopilot.altitude
    mwValue* autopilotRotatude = nullptr; // export.autopilot.rotatude
    mwValue* autopilotAttitude = nullptr; // export.autopilot.attitude
    mwValue* autopilotVelocitude = nullptr; // export.autopilot.velocitude
};

// The services in force; a fresh object of nulls until set.
MapElementServices& mapElementServices();
void setMapElementServices(const MapElementServices& services);

// Fills the settings members from a registry root by their dotted paths; a
// path the tree lacks stays null.
void bindMapElementSettings(MapElementServices& services, mwValue* root);

// The road settings as streets use them (root.roadInfo).
struct RoadInfo {
    static constexpr int kLevels = 23; // level0 .. level22; class 23 has none
    float levels[kLevels]; // half-widths in earth radii before scaling; 0 when absent
    float scale = 2.0f;
    bool useLines = false;
    int32_t lineLevel = 10;

    RoadInfo(); // the schema's defaults: level c is 0.0032 / 2^c
};

// The snapshot in force (the defaults until one is published). Any thread.
RoadInfo roadInfo();
// Replaces the snapshot. Any thread; the main thread is the only writer.
void publishRoadInfo(const RoadInfo& info);
// Main thread: reads root.roadInfo (the struct itself); absent members keep
// their defaults, a missing or non-float level reads as 0.
RoadInfo readRoadInfo(mwValue* roadInfoStruct);
// Main thread: publishes root.roadInfo now and again whenever it changes
// (a watch on the struct, delivered through queue).
void watchRoadInfo(mwValue* roadInfoStruct, mwChangeQueue* queue);
