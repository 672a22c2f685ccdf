// Fills the seams the lower libraries call up through (label, drawable and
// globe services, the cameras' terrain query) with the program's objects,
// and empties them again at shutdown. Main thread only.
#pragma once

class igVisualContext;
class mwValue;
class ProviderTable;
class TerrainQuery;
class ChannelLodTable;
class ViewFootprint;
class mwChangeQueue;
class mwDrawable;

// The label and drawable services: settings bound below root, the visual
// context, the texture table's icons, the provider table's copyrights.
void installDrawingServices(mwValue* root, igVisualContext* context, ProviderTable* providers);
void removeDrawingServices();

// The map elements' services: the scene's labels, icons, line width, the
// channel weights and the provider counts; their settings, and the road
// snapshot refreshed on queue.
void installMapElementServices(mwValue* root, mwChangeQueue* queue);

// The placemarks' seams: their layer is the "Placemarks" tree of the scene's
// trees (answering "no layer" while there are none), and the context menu
// takes a placemark's name, description, link and position from it. Installed
// with the map elements' services, removed with the drawing services.
void installPlacemarkSeams();
void removePlacemarkSeams();

// The cameras' terrain query over the terrain manager (answers "no terrain"
// until the terrain manager exists).
TerrainQuery* programTerrainQuery();

// The view footprint of the program's cameras. update() follows the current
// motion model after its step; the footprint is recomputed only when the view
// (camera, field of view, window) or the streaming margin changed, which
// gives the same samples and bounds as recomputing every pass.
class ViewFootprintUpdater {
public:
    explicit ViewFootprintUpdater(ViewFootprint& footprint);
    void update();
    // Recomputes at the next update whatever the view.
    void invalidate() { valid_ = false; }

private:
    ViewFootprint& footprint_;
    bool valid_ = false;
    double last_[21] = {};
};

// The channel table the layers draw by (made on root; null before).
ChannelLodTable* createChannelTable(mwValue* root);
void destroyChannelTable();
ChannelLodTable* channelTable();

// Navigation's seams: the GUI tree to the GUI pointer tracker and to the
// input handler's layout (laid out at once on the current view), the scene
// picker over the three quad trees, the provider table the context menu
// counts. Removed before the GUI tree and the trees go.
void installNavigationSeams(mwDrawable* gui, ProviderTable* providers);
void removeNavigationSeams();

// The current motion model's overlay (the frame passes' motion-model step).
void drawMotionModelOverlay();

// Registers the seams below the window side with their probes (start-up, once
// the services above are installed).
void registerProgramSeams();
