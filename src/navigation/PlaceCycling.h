// Start-up wiring of the navigation's change callbacks, and place cycling:
// keys N, P and F1-F12 (joystick buttons 10 and 11) fly the autopilot to the
// first places of the user's own places (root.export.places.myPlaces).
//
// Places are collected afresh for every request, depth-first in the order of
// the tree, so a place deleted meanwhile is never read and a place added
// later joins the cycle. The index is bounded by the places found, not by
// the top-level entries (a folder may hold fewer places than it counts as
// one entry, or more). Main thread only.
#pragma once

#include <vector>

class mwValue;
class mwChangeQueue;

// At most this many places are cycled.
inline constexpr int kMaxCycledPlaces = 50;
// Folders deeper than this are not searched: a tree read from a file may
// nest without end, and the walk must not exhaust the stack.
inline constexpr int kMaxPlaceFolderDepth = 32;

// Appends to out, depth-first, the "<mwPlace>" values with a latitude under
// node (node itself when it is one), while out holds fewer than max; returns
// the number appended.
int collectPlaces(mwValue* node, int max, std::vector<mwValue*>& out);

void nextPlace();
void previousPlace();
// Flies to place k (0-based) when there are more than k top-level entries
// and a place k was found.
void flyToPlaceByIndex(int k);
// Back to the state at start-up (index before the first place).
void resetPlaceCycling();

// The shell's own change callbacks that the wiring registers beside
// navigation's (null: that setting is not watched).
struct ViewControllerHooks {
    int (*saveMyPlaces)(const mwValue*, void*) = nullptr;
    int (*saveRecentPlaces)(const mwValue*, void*) = nullptr;
    int (*requestBusinessListings)(const mwValue*, void*) = nullptr;
    int (*showBusinessResults)(const mwValue*, void*) = nullptr;
    int (*clearBusinessResults)(const mwValue*, void*) = nullptr;
    int (*requestGeocode)(const mwValue*, void*) = nullptr;
    int (*showGeocodeResult)(const mwValue*, void*) = nullptr;
    int (*onDiskUsageChanged)(const mwValue*, void*) = nullptr;
};

// Adds the watches of navigation's settings, and of the shell's hooks, on
// queue with a null context (main thread, once at start-up), and takes what
// the registry was filled with for no request (consumeNavigationRequests).
void wireViewControllerCallbacks(mwChangeQueue* queue, const ViewControllerHooks& hooks = {});
