#include "ui/SubViewRecentPlace.h"

#include "common/registry/Value.h"

namespace ui {

namespace {

// A save asked for and not yet taken up by the watcher is not asked again.
void askToSaveRecentPlaces()
{
    mwValue* save = findValue(u"saveRecentPlaces");
    if (!save || save->changeStamp != save->evaluationStamp)
        return;
    save->setBool(true);
    save->notifyChanged();
}

} // namespace

bool recordResultAsRecentPlace(const std::u16string& name)
{
    mwValue* placeTemplate = findTemplate(u"<mwPlace>");
    mwValue* recent = findValue(u"export.places.recentPlaces");
    if (!placeTemplate || !recent || !recent->isStruct())
        return false;
    mwValue* place = placeTemplate->clone(name.c_str(), nullptr);
    if (mwValue* icon = place->find(u"iconID"))
        icon->setInt(0);
    // The camera the flight starts from, after the template's own fields.
    for (const char16_t* field : { u"longitude", u"latitude", u"altitude" }) {
        const std::u16string path = std::u16string(u"model.") + field;
        if (mwValue* source = findValue(path.c_str()))
            place->appendChild(source->clone(field, nullptr));
    }
    // The place has no sub-folders, so it is its own copy for the list.
    if (mwValue* dropped = recent->appendChildDropOldest(place))
        dropped->destroy();
    recent->notifyChanged();
    askToSaveRecentPlaces();
    return true;
}

} // namespace ui
