// Records a flight to a search result as a recent place: a place named after
// the result, carrying the camera position it was flown from, appended to
// root.export.places.recentPlaces (the oldest entry goes when the list is
// full) with the recent-places file saved through its watcher. Main thread only.
#pragma once

#include <string>

namespace ui {

// False when the place template or the recent-places list is missing.
bool recordResultAsRecentPlace(const std::u16string& name);

} // namespace ui
