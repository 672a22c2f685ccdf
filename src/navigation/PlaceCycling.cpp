/*
 * Flies to the user's places one after another and connects settings to their change callbacks. A
 * request moves the index using the count of the previous request, collects the places again,
 * corrects the index against the new list, and copies the chosen place into the autopilot
 * settings, from which flyToAutopilotSettings starts the flight. Only the index and the count
 * outlive a request; the pointers to places do not, so a changed tree leaves none behind. The
 * wiring ends by marking requests already present in the settings as taken.
 */
#include "navigation/PlaceCycling.h"

#include "common/registry/ChangeQueue.h"
#include "common/registry/SettingNumber.h"
#include "common/registry/Value.h"
#include "navigation/ContextMenu.h"
#include "navigation/InputSettings.h"
#include "navigation/NavigationCommands.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace {

// Every place is reached with this heading, whatever heading it stores.
constexpr double kPlaceHeading = 20.0;

// The index starts at -1 so that the first step forward lands on place 0.
struct Cycle {
    int count = 0; // places found by the last request
    int index = -1; // before the first place
};

Cycle cycle;

// Places are told from ordinary folders by type name alone, and a value without a type is not a
// place.
bool isPlace(const mwValue* node)
{
    return node->type != nullptr && node->type->name() == u"<mwPlace>";
}

// A field the place lacks reads as 0. Of the fields used for a flight, only latitude is sure to
// exist, because collect demands it.
double field(mwValue* place, std::u16string_view name)
{
    const int32_t i = place->indexOfChild(name);
    return i >= 0 ? settingNumber(place->childAt(i), 0.0) : 0.0;
}

int collect(mwValue* node, int max, std::vector<mwValue*>& out, int depth)
{
    if (node == nullptr || max < 1 || !node->isStruct())
        return 0;
    // This test comes before the depth limit, so a place directly inside the deepest searched
    // folder is still found. A place is never searched for further places, even when it is
    // rejected for having no latitude.
    if (isPlace(node)) {
        if (node->indexOfChild(u"latitude") < 0)
            return 0;
        out.push_back(node);
        return 1;
    }
    if (depth >= kMaxPlaceFolderDepth)
        return 0;
    int found = 0;
    // Each child gets only what is left of the limit: with max 50 and 48 found, the next folder
    // may add 2.
    for (int32_t i = 0; i < node->childCount() && found < max; ++i)
        found += collect(node->childAt(i), max - found, out, depth + 1);
    return found;
}

// The places of this request, read afresh from the tree.
std::vector<mwValue*> currentPlaces()
{
    std::vector<mwValue*> places;
    collectPlaces(inputSetting(u"export.places.myPlaces"), kMaxCycledPlaces, places);
    return places;
}

void flyToPlace(mwValue* place)
{
    // All six target values are written, so nothing remains from an earlier target. The hyperbolic
    // flag is not among them and keeps its setting.
    writeDouble(u"export.autopilot.longitude", field(place, u"longitude"));
    writeDouble(u"export.autopilot.latitude", field(place, u"latitude"));
    writeDouble(u"export.autopilot.altitude", field(place, u"altitude"));
    writeDouble(u"export.autopilot.attitude", field(place, u"attitude"));
    writeDouble(u"export.autopilot.rotatude", kPlaceHeading);
    writeDouble(u"export.autopilot.velocitude", readDouble(u"velocities.autoPilot", 0.1));
    flyToAutopilotSettings();
}

void flyToCurrentPlace()
{
    // The list may have changed since the index was moved, so the count is renewed first and the
    // index checked against it. With no places the count becomes 0, which makes the next request
    // in either direction start at place 0.
    const std::vector<mwValue*> places = currentPlaces();
    cycle.count = static_cast<int>(places.size());
    if (places.empty())
        return;
    // Places removed since the last request: start over.
    if (cycle.index < 0 || cycle.index >= cycle.count)
        cycle.index = 0;
    flyToPlace(places[static_cast<size_t>(cycle.index)]);
}

// A setting by its dotted path, the last name taken whole: names such as
// "Disk Usage" hold a space, which a path lookup would split at.
mwValue* settingByName(std::u16string_view path)
{
    // For "export.options.Disk Usage" the parent is looked up as "export.options" and the child as
    // "Disk Usage"; a path without a dot is searched for in the root. The parent's path is copied
    // into a string because a view's substring has no terminating null, and that copy lives until
    // the lookup returns.
    const size_t dot = path.rfind(u'.');
    mwValue* parent = dot == std::u16string_view::npos ? inputSettingsRoot()
                                                       : inputSetting(std::u16string(path.substr(0, dot)).c_str());
    if (parent == nullptr)
        return nullptr;
    const int32_t i = parent->indexOfChild(dot == std::u16string_view::npos ? path : path.substr(dot + 1));
    return i >= 0 ? parent->childAt(i) : nullptr;
}

} // namespace

int collectPlaces(mwValue* node, int max, std::vector<mwValue*>& out)
{
    return collect(node, max, out, 0);
}

void nextPlace()
{
    // With 3 places, index 2 goes to 3 and wraps to 0. Before the first request the count is 0,
    // and the index likewise ends at 0.
    ++cycle.index;
    if (cycle.index >= cycle.count || cycle.index >= kMaxCycledPlaces)
        cycle.index = 0;
    flyToCurrentPlace();
}

void previousPlace()
{
    // With 3 places, index 0 goes to -1 and wraps to 2. As a first request it goes from -1 to -2
    // and, with no count known yet, to place 0.
    --cycle.index;
    if (cycle.index < 0)
        cycle.index = cycle.count > 0 ? cycle.count - 1 : 0;
    flyToCurrentPlace();
}

void flyToPlaceByIndex(int k)
{
    if (k < 0)
        return;
    // Direct access leaves the cycle alone, so the next step continues from the place last cycled
    // to. At most kMaxCycledPlaces are collected, so a larger k finds nothing.
    const std::vector<mwValue*> places = currentPlaces();
    if (k >= static_cast<int>(places.size()))
        return;
    flyToPlace(places[static_cast<size_t>(k)]);
}

void resetPlaceCycling()
{
    cycle = Cycle {};
}

void wireViewControllerCallbacks(mwChangeQueue* queue, const ViewControllerHooks& hooks)
{
    struct Watch {
        const char16_t* path;
        mwWatchCallback callback;
    };
    const Watch watches[] = {
        { u"state.stop", onStopChanged },
        { u"model.trackMode", onTrackModeChanged },
        { u"model.pointMode", onPointModeChanged },
        { u"model.flyMode", onFlyModeChanged },
        { u"saveMyPlaces", hooks.saveMyPlaces },
        { u"saveRecentPlaces", hooks.saveRecentPlaces },
        { u"export.search.radius", updateSearchArea },
        { u"searchControl.start", hooks.requestBusinessListings },
        { u"searchControl.finish", hooks.showBusinessResults },
        { u"searchControl.clear", hooks.clearBusinessResults },
        { u"addressControl.start", hooks.requestGeocode },
        { u"addressControl.finish", hooks.showGeocodeResult },
        { u"export.options.Disk Usage", hooks.onDiskUsageChanged },
        { u"lookAt.eyeBack", aimLookAtFromEyeBack },
        { u"lookAt.focusBack", aimLookAtFromFocusBack },
    };
    // A null hook is skipped, and so is a path the settings do not hold; neither keeps the
    // remaining watches from being added.
    for (const Watch& watch : watches) {
        if (watch.callback == nullptr)
            continue;
        if (mwValue* value = settingByName(watch.path))
            value->addWatch(queue, watch.callback, nullptr);
    }
    // Like the watches, the stamp-read requests count from here on.
    consumeNavigationRequests();
}
