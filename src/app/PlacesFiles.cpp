/*
 * Saves the user's two place trees from the registry and repairs places that carry a marker
 * instead of a view position. The watch callbacks and the start-up repair end in the same two save
 * functions, which log a failure and return 1 regardless. The repair changes the trees in memory
 * first, and a save follows only where something changed. The saves find their values through the
 * current arena, so one must be set by then.
 */
#include "app/PlacesFiles.h"

#include "app/AppSettings.h"
#include "common/base/Log.h"
#include "common/registry/Arena.h"
#include "common/registry/MyPlaces.h"
#include "common/registry/SettingNumber.h"
#include "common/registry/SettingsFiles.h"
#include "common/registry/Type.h"
#include "common/registry/Value.h"

namespace {

mwValue* rootValue(const char16_t* path)
{
    mwArena* arena = currentArena();
    return arena != nullptr && arena->root != nullptr ? arena->root->find(path) : nullptr;
}

} // namespace

int saveRecentPlaces()
{
    // Both stamps take one reading of the change counter, so they're equal afterwards, and this
    // happens whether or not the save succeeds.
    if (mwValue* request = rootValue(u"saveRecentPlaces"))
        request->changeStamp = request->evaluationStamp = changeCounter.load();
    mwValue* places = rootValue(u"export.places.recentPlaces");
    if (places == nullptr)
        return 1;
    const Status status = places->writeUserFile(settings_files::kRecentPlaces, false);
    if (status != kStatusSuccess)
        logPrintf(gErrorChannel, u"could not save the recent places (0x%08x); the previous file is kept\n",
            static_cast<unsigned>(status));
    return 1;
}

int saveProgramMyPlaces()
{
    if (mwValue* request = rootValue(u"saveMyPlaces"))
        request->changeStamp = request->evaluationStamp = changeCounter.load();
    const Status status = saveMyPlaces(nullptr, 0);
    if (status != kStatusSuccess)
        logPrintf(gErrorChannel, u"could not save my places (0x%08x); the previous file is kept\n",
            static_cast<unsigned>(status));
    return 1;
}

bool fixPlaceViewPositions(mwValue* value)
{
    if (value == nullptr || !value->isStruct())
        return false;
    // The type is looked up once per arena and again when the current arena changes, since a type
    // found in one arena doesn't serve another.
    static mwType* placeType = nullptr;
    static mwArena* placeArena = nullptr;
    if (placeArena != currentArena()) {
        placeType = findType(u"<mwPlace>");
        placeArena = currentArena();
    }
    if (placeType != nullptr && value->type == placeType) {
        mwValue* viewLatitude = value->find(u"viewLatitude");
        // No real latitude reaches 360, so it can serve as a marker. A place marked this way at
        // latitude 48.5 and longitude 9 gets the view position 48.5, 9; a second run finds no
        // marker and reports no change.
        if (viewLatitude == nullptr || settingNumber(viewLatitude, 0.0) != 360.0)
            return false;
        mwValue* latitude = value->find(u"latitude");
        mwValue* longitude = value->find(u"longitude");
        setSettingNumber(viewLatitude, settingNumber(latitude, 0.0));
        setSettingNumber(value->find(u"viewLongitude"), settingNumber(longitude, 0.0));
        return true;
    }
    bool changed = false;
    // The recursive call stands before the || so that it runs for every child; the other way
    // round, the first change would stop the repair of all later siblings.
    for (int32_t i = 0; i < value->childCount(); ++i)
        changed = fixPlaceViewPositions(value->childAt(i)) || changed;
    return changed;
}

void repairPlaceFiles(mwValue* root)
{
    if (root == nullptr)
        return;
    // Saving only after a change spares the file a rewrite at every start.
    if (fixPlaceViewPositions(root->find(u"export.places.recentPlaces")))
        saveRecentPlaces();
    if (fixPlaceViewPositions(root->find(u"export.places.myPlaces")))
        saveProgramMyPlaces();
    // The result is ignored: these two trees are repaired in memory only.
    fixPlaceViewPositions(root->find(u"export.places.newWorldPlaces"));
    fixPlaceViewPositions(root->find(u"export.places.newHiresPlaces"));
}

int onSaveMyPlaces(const mwValue*, void*)
{
    return saveProgramMyPlaces();
}

int onSaveRecentPlaces(const mwValue*, void*)
{
    return saveRecentPlaces();
}
