// Saves the visual-context states a pass of the frame changes and puts them
// back when it goes out of scope, so every pass leaves the context as it
// found it.
#pragma once

#include "kit/graphics/igVisualContext.h"

class RenderStateSave {
public:
    explicit RenderStateSave(igVisualContext* context)
        : context_(context)
        , texture_(context->getTextureEnabled(0))
        , cull_(context->getCullFaceEnabled())
        , depthTest_(context->getDepthTestEnabled())
        , depthWrite_(context->getDepthWriteEnabled())
        , lighting_(context->getLightingEnabled())
        , blending_(context->getBlendingEnabled())
        , fog_(context->getFogEnabled())
        , color_(context->getColor())
    {
    }
    ~RenderStateSave()
    {
        context_->setTextureEnabled(0, texture_);
        context_->setCullFaceEnabled(cull_);
        context_->setDepthTestEnabled(depthTest_);
        context_->setDepthWriteEnabled(depthWrite_);
        context_->setLightingEnabled(lighting_);
        context_->setBlendingEnabled(blending_);
        context_->setFogEnabled(fog_);
        context_->setColor(color_);
    }
    RenderStateSave(const RenderStateSave&) = delete;
    RenderStateSave& operator=(const RenderStateSave&) = delete;

private:
    igVisualContext* context_;
    bool texture_;
    bool cull_;
    bool depthTest_;
    bool depthWrite_;
    bool lighting_;
    bool blending_;
    bool fog_;
    uint32_t color_;
};
