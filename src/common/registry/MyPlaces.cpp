/*
 * Finds the places in the tree, writes them and then marks the save as done; a missing subtree or
 * a failed write returns early and leaves the stamps of saveMyPlaces untouched.
 */
#include "common/registry/MyPlaces.h"

#include "common/registry/Arena.h"
#include "common/registry/SettingsFiles.h"
#include "common/registry/Value.h"

Status saveMyPlaces(mwValue*, int)
{
    mwValue* places = findValue(u"export.places.myPlaces");
    if (!places)
        return kErrInvalidArgument;
    const Status status = places->writeUserFile(settings_files::kMyPlaces, false);
    if (status != kStatusSuccess)
        return status;
    if (mwValue* saved = findValue(u"saveMyPlaces"))
        saved->changeStamp = saved->evaluationStamp = changeCounter.load();
    return kStatusSuccess;
}
