#include "common/dbase/OverlayTexture.h"

#include "kit/core/igMath.h"

void mwOverlayTexture::getTextureMatrix(
    float scaleU, float scaleV, float offsetU, float offsetV, igMatrix44f& out) const
{
    out.makeIdentity();
    out[0] = scaleU;
    out[5] = scaleV;
    out[12] = offsetU;
    out[13] = offsetV;
}

bool mwOverlayTexture::bindTexture(igVisualContext*)
{
    return false;
}

std::vector<mwOverlayTexture*>& overlayTextures()
{
    static std::vector<mwOverlayTexture*> list;
    return list;
}
