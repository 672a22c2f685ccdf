// What the glyph cache, the label renderer and the attribution overlay ask of
// the layers above them: the scene origin, icon textures, the driver's
// anisotropy, the data-provider table, and the settings they read. The
// application fills it at start-up; tests fill it with fakes. Every member
// may be null: a setting then reads as its default (in brackets), a missing
// function as "none". Main thread only.
#pragma once

#include "common/base/Vec3d.h"

#include <cstdint>
#include <string>
#include <vector>

class igVisualContext;
class mwValue;

// One provider whose data is on screen in this frame.
struct ProviderCopyright {
    int32_t provider = -1;
    uint32_t visibleCount = 0; // how often its data was seen this frame
    std::u16string text;
    int32_t priority = 0; // copyrightPri: lower shows first
};

struct LabelServices {
    // The eye position the scene is drawn relative to.
    Vec3d (*sceneOrigin)() = nullptr;
    // Binds the texture of an icon gid on unit 0; false when there is none.
    bool (*bindIcon)(igVisualContext* context, uint32_t gid) = nullptr;
    // The texture coordinates of an icon gid's cell: corner (u, v), size (w, h).
    bool (*iconCell)(uint32_t gid, float* u, float* v, float* width, float* height) = nullptr;
    // Whether anisotropic filtering is usable, and the driver's largest anisotropy.
    bool (*anisotropyUsable)() = nullptr;
    float (*driverMaxAnisotropy)() = nullptr;
    // The providers seen in this frame that have a copyright text and a
    // priority of 0 or more; false when there is no provider table.
    bool (*visibleCopyrights)(std::vector<ProviderCopyright>& out) = nullptr;
    // The copyright text and priority of a provider; false when unknown.
    bool (*providerCopyright)(int32_t provider, std::u16string& text, int32_t& priority) = nullptr;
    // The camera's view matrix (16 doubles) handed to the overlay's labels.
    const double* (*cameraMatrix)() = nullptr;
    // The user interface language ("jp", "en").
    std::u16string language = u"en";

    // Settings.
    mwValue* modelDraw = nullptr; // root.model.draw: set and notified while labels fade
    mwValue* viewSizeX = nullptr; // root.view.sizex (800)
    mwValue* viewSizeY = nullptr; // root.view.sizey (600)
    mwValue* fontFace = nullptr; // root.glyphInfo.fontFace ("")
    mwValue* fontAttributes = nullptr; // root.glyphInfo.fontAttr (0)
    mwValue* fontWeight = nullptr; // root.glyphInfo.fontWeight (0)
    mwValue* anisotropyFraction = nullptr; // root.export.options.anisotropyFrac (0)
    mwValue* orthoPerspMatrix = nullptr; // root.view.orthoPerspMatrix (identity), a pointer to 16 doubles
    mwValue* copyrightScale = nullptr; // root.view.copyrightScale (1)
    mwValue* copyrightPosX = nullptr; // root.view.copyrightPosX (0)
    mwValue* copyrightPosY = nullptr; // root.view.copyrightPosY (-1)
    mwValue* copyrightJustifyX = nullptr; // root.view.copyrightJustifyX (1)
    mwValue* copyrightJustifyY = nullptr; // root.view.copyrightJustifyY (0)
    mwValue* singleLineCopyright = nullptr; // root.view.singleLineCopyRight (false)
};

// The services in force; a fresh object of nulls until setLabelServices.
LabelServices& labelServices();
void setLabelServices(const LabelServices& services);

// Fills the settings members from a registry root by their dotted paths
// (relative to "root"); a path the tree lacks stays null.
void bindLabelSettings(LabelServices& services, mwValue* root);

// Readers with the defaults above.
int32_t labelSettingInt(mwValue* value, int32_t fallback);
float labelSettingFloat(mwValue* value, float fallback);
bool labelSettingBool(mwValue* value, bool fallback);
// Sets root.model.draw and notifies it, so frames keep coming.
void requestLabelFrame();
