/*
 * Holds the single set of hooks and settings that drawables use, and looks the settings up in the
 * registry.
 */
#include "common/dbase/DrawableServices.h"

#include "common/registry/Value.h"

namespace {

DrawableServices gServices;

} // namespace

DrawableServices& drawableServices()
{
    return gServices;
}

void setDrawableServices(const DrawableServices& services)
{
    // Copies the whole struct, so a member left null here also clears the one in force.
    gServices = services;
}

void bindDrawableSettings(DrawableServices& services, mwValue* root)
{
    // A null root leaves the settings members as they were.
    if (root == nullptr)
        return;
    services.terrainStreaming = root->find(u"export.legend.terrainStreaming");
    services.maxDrawablesUpdatedPerFrame = root->find(u"vectors.maxDrawablesUpdatedPerFrame");
    services.printingOnGoing = root->find(u"printing.onGoing");
    services.freeRun = root->find(u"state.freeRun");
    services.styleAttributes = root->find(u"export.style.attr");
    services.styleRanges = root->find(u"export.style.range");
    services.providerInfo = root->find(u"export.provider.info");
}
