// The user's place files: root.export.places.myPlaces in "myplaces.ini" and
// root.export.places.recentPlaces in "recentplaces.ini" of the per-user
// folder, each replaced atomically (a failed save keeps the previous file and
// is logged), and the repair of places whose view position was never set.
// Main thread only.
#pragma once

class mwValue;

// Saves recentPlaces; 1 (a failure is logged, the old file stays).
int saveRecentPlaces();
// Saves myPlaces the same way; 1.
int saveProgramMyPlaces();

// Places ("<mwPlace>") with a viewLatitude of exactly 360 get their latitude
// and longitude as view position; folders are repaired child by child. True
// when a place changed.
bool fixPlaceViewPositions(mwValue* value);

// Start-up: repairs the four place trees and saves myPlaces and recentPlaces
// when they changed.
void repairPlaceFiles(mwValue* root);

// Watch callbacks of root.saveMyPlaces and root.saveRecentPlaces.
int onSaveMyPlaces(const mwValue*, void*);
int onSaveRecentPlaces(const mwValue*, void*);
