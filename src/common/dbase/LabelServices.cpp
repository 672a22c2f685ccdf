/*
 * Holds the one LabelServices object that label code reads from, fills its settings pointers from
 * the registry tree, and lets a setting be read through a null pointer by naming a fallback.
 */
#include "common/dbase/LabelServices.h"

#include "common/registry/Value.h"

LabelServices& labelServices()
{
    // Built on the first call, so code that runs during static initialisation can already use it.
    static LabelServices services;
    return services;
}

void setLabelServices(const LabelServices& services)
{
    // Copies into the shared object, so references already handed out see the new values, while
    // later changes to the argument do not reach it.
    labelServices() = services;
}

void bindLabelSettings(LabelServices& services, mwValue* root)
{
    // A null root leaves earlier bindings as they are; any other root rewrites every settings
    // pointer.
    if (root == nullptr)
        return;
    services.modelDraw = root->find(u"model.draw");
    services.viewSizeX = root->find(u"view.sizex");
    services.viewSizeY = root->find(u"view.sizey");
    services.fontFace = root->find(u"glyphInfo.fontFace");
    services.fontAttributes = root->find(u"glyphInfo.fontAttr");
    services.fontWeight = root->find(u"glyphInfo.fontWeight");
    services.anisotropyFraction = root->find(u"export.options.anisotropyFrac");
    services.orthoPerspMatrix = root->find(u"view.orthoPerspMatrix");
    services.copyrightScale = root->find(u"view.copyrightScale");
    services.copyrightPosX = root->find(u"view.copyrightPosX");
    services.copyrightPosY = root->find(u"view.copyrightPosY");
    services.copyrightJustifyX = root->find(u"view.copyrightJustifyX");
    services.copyrightJustifyY = root->find(u"view.copyrightJustifyY");
    services.singleLineCopyright = root->find(u"view.singleLineCopyRight");
}

int32_t labelSettingInt(mwValue* value, int32_t fallback)
{
    return value ? value->getInt() : fallback;
}

float labelSettingFloat(mwValue* value, float fallback)
{
    return value ? value->getFloat() : fallback;
}

bool labelSettingBool(mwValue* value, bool fallback)
{
    return value ? value->getBool() : fallback;
}

void requestLabelFrame()
{
    if (mwValue* draw = labelServices().modelDraw)
        draw->setBool(true); // notifies
}
