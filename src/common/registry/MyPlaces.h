// Saving the user's places: root.export.places.myPlaces, values only, to
// "myplaces.ini" in the user folder. The file is replaced atomically (the
// registry's file writer goes through platform/registry/AtomicFile.h), so a
// failed or interrupted save leaves the previous "myplaces.ini" whole.
// Main thread only.
#pragma once

#include "common/base/Status.h"

class mwValue;

// Writes the places; the arguments are ignored (the places always come from
// the tree). On success root.saveMyPlaces is stamped with the change counter.
// Returns 0, or the write's failure status.
Status saveMyPlaces(mwValue* places, int unused);
