// The visual context's optional drawing features, each an extension class a
// context hands out by name (igContext::getExtension). These are the
// interfaces; the OpenGL back end registers the implementations as their
// abstract proxies. igDisableExt, igMultiTextureExt and igUserUCodeExt are
// named interfaces without operations or an implementation: asking a context
// for them yields null. Main thread only, like the context they serve.
#pragma once

#include "kit/core/igContextExt.h"

// The equation blending combines source and destination with.
enum {
    IG_GFX_BLEND_EQUATION_ADD = 0,
    IG_GFX_BLEND_EQUATION_SUBTRACT = 1,
    IG_GFX_BLEND_EQUATION_REVERSE_SUBTRACT = 2,
};

class igBlendEquationExt : public igContextExt {
    IG_DECLARE_CLASS(igBlendEquationExt)

    // Sends _equation; nothing for a value outside the enumeration or while
    // the driver has no blend equation.
    virtual void apply() = 0;

    int32_t _equation = IG_GFX_BLEND_EQUATION_ADD;
};

// Pulls coplanar decal polygons towards the viewer with a polygon offset.
class igDecalExt : public igContextExt {
    IG_DECLARE_CLASS(igDecalExt)

    // flag non-zero enables the offset, zero disables it.
    virtual void setEnabled(uint32_t flag) = 0;

    uint32_t _decalOffset = 0; // the flag last set
};

class igDisableExt : public igContextExt {
    IG_DECLARE_CLASS(igDisableExt)
};

class igLineWidthExt : public igContextExt {
    IG_DECLARE_CLASS(igLineWidthExt)

    virtual void setWidth(float width) = 0;
    virtual float getWidth() { return _fWidth; }

    float _fWidth = 1.0f;
};

class igMultiTextureExt : public igContextExt {
    IG_DECLARE_CLASS(igMultiTextureExt)
};

class igScissorExt : public igContextExt {
    IG_DECLARE_CLASS(igScissorExt)

    virtual void setEnabled(bool on) = 0;
    virtual bool isEnabled() = 0;
    // Window coordinates, origin at the lower left.
    virtual void setRegion(int x, int y, int width, int height) = 0;
    virtual void getRegion(int* x, int* y, int* width, int* height) = 0;
    // Sends the stored enable and region again (a new or re-made GL context).
    virtual void apply() = 0;
};

class igUserUCodeExt : public igContextExt {
    IG_DECLARE_CLASS(igUserUCodeExt)
};
