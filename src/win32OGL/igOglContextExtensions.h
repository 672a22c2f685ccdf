// The OpenGL implementations of the visual context's extensions, registered
// as the abstract proxies of their interfaces. Each sends through the current
// GL dispatch table and does nothing while none is current. Main thread only.
#pragma once

#include "kit/graphics/igContextExtensions.h"

class igOglVisualContext;

// Registers the interfaces and their OpenGL implementations. The visual
// context calls it before listing its extensions, so every context sees them.
void registerOglContextExtensions();

class igOglBlendEquationExt : public igBlendEquationExt {
    IG_DECLARE_CLASS(igOglBlendEquationExt)

    void apply() override;
};

// The offset kinds _polygonOffsetMode selects.
enum {
    IG_GFX_DECAL_OFFSET_FILL = 0,
    IG_GFX_DECAL_OFFSET_LINE = 1,
    IG_GFX_DECAL_OFFSET_POINT = 2,
};

class igOglDecalExt : public igDecalExt {
    IG_DECLARE_CLASS(igOglDecalExt)

    // Switches the offset kind of _polygonOffsetMode and sets the context's
    // polygon offset to factor 1, units flag x -100 (so 0 when disabled).
    void setEnabled(uint32_t flag) override;
    // Keeps an OpenGL context only; any other leaves the extension inert.
    void attach(igContext* context) override;

    igOglVisualContext* _context = nullptr; // not counted: the context owns us
    float _offsetFactor = 1.0f;
    float _offsetUnits = 0.0f;
    int32_t _polygonOffsetMode = IG_GFX_DECAL_OFFSET_FILL;
};

class igOglLineWidthExt : public igLineWidthExt {
    IG_DECLARE_CLASS(igOglLineWidthExt)

    // Through the context's own line width, so its shadow state stays true;
    // ignored while no OpenGL context is attached.
    void setWidth(float width) override;
    void attach(igContext* context) override;

    igOglVisualContext* _pOglVC = nullptr; // not counted
};

class igOglScissorExt : public igScissorExt {
    IG_DECLARE_CLASS(igOglScissorExt)

    void setEnabled(bool on) override;
    bool isEnabled() override { return _scissorEnable; }
    void setRegion(int x, int y, int width, int height) override;
    void getRegion(int* x, int* y, int* width, int* height) override;
    void apply() override;

    bool _scissorEnable = false;
    int32_t _scissorOrgX = 0;
    int32_t _scissorOrgY = 0;
    int32_t _scissorWidth = 640;
    int32_t _scissorHeight = 480;
};
