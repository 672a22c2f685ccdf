// The frame passes' view of the globe: fills GlobeScene's terrain and layer
// steps from the streamed tree "3D-Root" and the terrain manager, so that
// start-up makes the passes with one call. The terrain manager and the clip
// texture are looked up in globeServices() at each call: steps whose object
// is absent do nothing. The tree and the context must outlive the scene.
// Main thread.
#pragma once

#include "globe/FramePasses.h"

class mwQuadTree;
class igVisualContext;

GlobeScene makeGlobeScene(mwQuadTree& streamed, igVisualContext* context);
