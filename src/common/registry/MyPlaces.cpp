#include "common/registry/MyPlaces.h"

#include "common/base/Utf8.h"
#include "common/registry/Arena.h"
#include "common/registry/RegistryLog.h"
#include "common/registry/TextForm.h"
#include "common/registry/Value.h"

Status saveMyPlaces(mwValue*, int) { return saveMyPlacesWith(systemFileCalls()); }

Status saveMyPlacesWith(const AtomicFileCalls& calls)
{
    mwArena* arena = currentArena();
    mwValue* places = findValue(u"export.places.myPlaces");
    if (!arena || !places)
        return kErrInvalidArgument;
    std::u16string text;
    places->writeText(text, false, 0);
    const std::u16string path = registry_text::resolveInFolder(arena->userFolder, u"myplaces.ini");
    const Status status = writeFileAtomically(toUtf8(path), toUtf8(text), calls);
    if (status != kStatusSuccess) {
        registryLog(RegistryChannel::Error, joinText({u"could not write file ", path, u"\n"}));
        return status;
    }
    registryLog(RegistryChannel::Notice, joinText({u"wrote file ", path, u"\n"}));
    if (mwValue* saved = findValue(u"saveMyPlaces"))
        saved->changeStamp = saved->evaluationStamp = changeCounter.load();
    return kStatusSuccess;
}
