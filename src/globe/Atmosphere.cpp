/*
 * Computes and draws the sky around the globe: stars, a halo of two strips, a horizon strip, a
 * band of sky for a low camera, and fog. update must run before the draws of a frame: from the
 * camera's altitude it derives halo heights, colours and the fog factor, and it rebuilds the
 * strips from the footprint samples. The draws only read that state. Stars, halo and horizon need
 * an altitude above haloStart_ and the sky band one below haloFull_, so both show while the band
 * fades. Fog is different: setFog leaves its state in the context until fogOff or another call
 * changes it.
 */
#include "globe/Atmosphere.h"

#include "common/base/GlobeMath.h"
#include "globe/FootprintSamples.h"
#include "globe/FrameSettings.h"
#include "globe/RenderStateSave.h"
#include "kit/graphics/igVertexArray.h"
#include "kit/graphics/igVisualContext.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kPositionAndColor = igVertexFormat::kPosition | igVertexFormat::kColor;

// Halo altitudes follow the camera up to 0.01 radii (about 64 km); above
// that the halo keeps the height it has from orbit.
constexpr double kHaloTopFactor = 3.0;
constexpr double kHighAltitude = 0.01;
constexpr float kHaloTopHigh = 0.03f;
// This floor keeps haloFull_ - haloStart_, which is 0.3 of haloTop_, at about 0.0015 or more;
// update divides by that difference.
constexpr float kHaloTopLowest = 0.005f;

constexpr double kHaloShell = 1.015; // the halo's bright line above the ground
constexpr double kOuterShell = 1.06; // where the halo fades out
constexpr float kInnerOffset = 0.015f;

constexpr AtmosphereColor kHaloColor { 0.4f, 0.3f, 0.9f, 1.0f };
// With alpha 0 here the outer strip blends from the opaque halo colour to nothing.
constexpr AtmosphereColor kOuterColor { 0.0f, 0.0f, 0.6f, 0.0f };
constexpr AtmosphereColor kSkyColor { 0.2f, 0.35f, 0.9f, 1.0f };
constexpr AtmosphereColor kFogColor { 0.7f, 0.7f, 0.9f, 0.0f };
constexpr float kMaxFogDensity = 80.0f;

// The caller owns the returned reference, and the destructor gives it up. Null means that the
// array could not be made; the code that fills or draws an array tests for that and leaves its
// part out.
igVertexArray* makeArray(uint32_t count)
{
    igVertexArray* array = igVertexArray::create();
    if (array == nullptr)
        return nullptr;
    igVertexFormat format;
    format.word = kPositionAndColor;
    if (array->configure(&format, count, IG_GFX_USAGE_FREQUENT_UPDATES, nullptr) < 0) {
        array->release();
        return nullptr;
    }
    return array;
}

void put(igVertexArray* array, int index, const Vec3d& p, const AtmosphereColor& c)
{
    array->setPosition(static_cast<uint32_t>(index),
        igVec3f { static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z) });
    array->setColor(static_cast<uint32_t>(index), igVec4f { c.r, c.g, c.b, c.a });
}

Vec3d scaled(const Vec3d& p, double factor)
{
    return Vec3d { p.x * factor, p.y * factor, p.z * factor };
}

double clamp01(double value)
{
    // std::clamp would pass NaN through, so NaN becomes 0 first.
    return std::clamp(std::isnan(value) ? 0.0 : value, 0.0, 1.0);
}

igMatrix44f toFloat(const Matrix44d& m)
{
    igMatrix44f result {};
    for (int i = 0; i < 16; ++i)
        result.m[i] = static_cast<float>(m.m[i]);
    return result;
}

igMatrix44f uniformScale(float factor)
{
    igMatrix44f result {};
    result.makeIdentity();
    result.m[0] = result.m[5] = result.m[10] = factor;
    return result;
}

} // namespace

// Brighter stars have smaller magnitudes and get more alpha: magnitude 1.8 gives 1.0 and magnitude
// 6 gives 0.533^1.7, about 0.34. From 10.8 on the base is held at 0, since a negative base with a
// fractional exponent would give NaN.
float starAlpha(float magnitude)
{
    const float base = std::max(0.0f, 1.2f - magnitude / 9.0f);
    return std::pow(base, 1.7f);
}

AtmosphereRenderer::AtmosphereRenderer(igVisualContext* context, const FootprintSamples* footprint)
    : context_(context)
    , footprint_(footprint)
{
    // Both pointers are kept without being owned and must outlive this object. footprint may be
    // null, in which case update leaves the strips empty.
    stars_ = makeArray(kStarCount);
    horizon_ = makeArray(kStripVertices);
    innerHalo_ = makeArray(kStripVertices);
    outerHalo_ = makeArray(kStripVertices);
    skyBandArray_ = makeArray(kSkyBandVertices);
}

AtmosphereRenderer::~AtmosphereRenderer()
{
    for (igVertexArray* array : { stars_, horizon_, innerHalo_, outerHalo_, skyBandArray_ }) {
        if (array != nullptr)
            array->release();
    }
}

bool AtmosphereRenderer::atmosphereOn() const
{
    return enabled_ != 0 && frame_settings::flag(u"export.options.Atmosphere", true);
}

void AtmosphereRenderer::fillStars()
{
    if (starsFilled_ || stars_ == nullptr)
        return;
    starsFilled_ = true;
    const StarRecord* table = brightStars();
    for (int j = 0; j < kStarCount; ++j) {
        // Hours 0 to 24 map to -1 to 1 and degrees -90 to 90 map to -0.5 to 0.5, so both angles
        // are in half turns: 6 hours become -0.5.
        Vec3d p { table[j].rightAscension / 12.0 - 1.0, table[j].declination / 180.0, 0.0 };
        geoToCartesian(p);
        Vec3d unit;
        // Unit length lets drawStarsAndHalo set the distance of all stars with one scale.
        unit.normalize(p);
        put(stars_, j, unit, AtmosphereColor { 1.0f, 1.0f, 1.0f, starAlpha(table[j].magnitude) });
    }
}

void AtmosphereRenderer::update()
{
    double h = frame_settings::vector(u"view.geolocation").z;
    if (!std::isfinite(h))
        h = 0.0;
    altitude_ = h;
    // An altitude below 0 counts as 0, so the factor never exceeds 1. At altitude 1 it is 0.25.
    const double inverse = 1.0 / (1.0 + std::max(h, 0.0));
    fogFactor_ = static_cast<float>(inverse * inverse);

    // Up to 0.01 the top is at least three times the altitude, which puts haloStart_ above the
    // camera. Beyond that the heights are fixed at top 0.03, start 0.015 and full 0.024, so stars
    // and halo first appear above 0.015.
    float top = static_cast<float>(kHaloTopFactor * h);
    if (h > kHighAltitude)
        top = kHaloTopHigh;
    haloTop_ = std::max(top, kHaloTopLowest);
    haloStart_ = haloTop_ * 0.5f;
    haloFull_ = haloTop_ * 0.8f;

    const double t = clamp01((h - haloStart_) / (haloFull_ - haloStart_));
    const double a1 = kInnerOffset * t;
    // Moves the colours from their low to their high look between altitudes 0.02 and 0.16. At 0.09
    // v is 0.5, ground is (0.8, 0.75, 0.75) and a2 is 0.009.
    const double v = clamp01((h - 0.02) / 0.14);
    const double m = 1.0 - v;
    const double a2 = kInnerOffset * v + 0.0015;
    const AtmosphereColor ground { static_cast<float>(0.7 * m + 0.9 * v), static_cast<float>(0.7 * m + 0.8 * v),
        static_cast<float>(0.9 * m + 0.6 * v), 0.0f };
    const AtmosphereColor haze { static_cast<float>(0.7 * m), static_cast<float>(0.7 * m),
        static_cast<float>(0.9 * m + 0.1 * v), 1.0f };

    stripPairs_ = 0;
    footprintUsable_ = 0;
    if (footprint_ != nullptr) {
        // Each sample fills two vertices, so the count is held to half the array.
        stripPairs_ = std::clamp(footprint_->sampleCount, 0, kStripVertices / 2);
        footprintUsable_ = footprint_->anyMiss;
    }
    for (int i = 0; i < stripPairs_; ++i) {
        Vec3d p = footprint_->samples[i];
        geoToCartesian(p);
        const Vec3d s = scaled(p, kHaloShell);
        Vec3d u = scaled(p, kOuterShell);
        // The lower edges sink below the ground shell: the horizon's by up to 0.015 as t grows,
        // the inner halo's by 0.0015 to 0.0165 as v grows.
        Vec3d p1 = scaled(p, 1.0 - a1);
        Vec3d p2 = scaled(p, 1.0 - a2);
        // A sample whose ray met the ground is not on the horizon: its halo
        // collapses onto the shell and draws nothing there.
        if (footprint_->hits[i] != 0)
            p1 = p2 = u = s;
        if (horizon_ != nullptr) {
            put(horizon_, 2 * i, p1, ground);
            put(horizon_, 2 * i + 1, s, kHaloColor);
        }
        if (innerHalo_ != nullptr) {
            put(innerHalo_, 2 * i, p2, haze);
            put(innerHalo_, 2 * i + 1, s, kHaloColor);
        }
        if (outerHalo_ != nullptr) {
            put(outerHalo_, 2 * i, s, kHaloColor);
            put(outerHalo_, 2 * i + 1, u, kOuterColor);
        }
    }

    // The band's opacity is the counterpart of t. At altitude 0.018 it is (0.024 - 0.018) / 0.009
    // = 0.67 while t is 0.33; at haloStart_ and below it is 1, and from haloFull_ on it is 0.
    double c = (haloFull_ - h) / (haloFull_ - haloStart_);
    skyBand_ = c > 0.0 ? static_cast<float>(std::min(c, 1.0)) : 0.0f;
    if (skyBand_ > 0.0f)
        buildSkyBand(ground, kHaloColor);

    fillStars();
}

void AtmosphereRenderer::buildSkyBand(const AtmosphereColor& ground, const AtmosphereColor& halo)
{
    if (skyBandArray_ == nullptr)
        return;
    constexpr double kDegrees = 3.14159265358979323846 / 180.0;
    const double tx = std::tan(frame_settings::number(u"view.fovx", 60.0) * kDegrees / 2.0);
    const double ty = std::tan(frame_settings::number(u"view.fovy", 60.0) * kDegrees / 2.0);
    const Matrix44d world = frame_settings::matrix(u"view.worldMatrix");
    Vec3d d;
    // The translation is where the globe's centre lies in view space, so its negative points from
    // the centre to the eye, which is up.
    d.normalize(Vec3d { -world.m[12], -world.m[13], -world.m[14] });
    // A sign of -1 fills the columns from right to left, which turns each cell's diagonal the
    // other way. It also reverses the winding, so drawSkyBand has to keep culling off.
    const double sign = ((d.x < 0.0) != (d.y < 0.0)) ? -1.0 : 1.0;
    auto colored = [&](double x, double y) {
        Vec3d e;
        e.normalize(Vec3d { x, y, -1.0 });
        // The weight is 0 for directions level with the eye or below, giving the ground colour,
        // and 1 straight up, giving the sky colour. A dot product of 0.5 gives about 0.62. The max
        // keeps a negative base out of pow.
        const double w = std::pow(std::max(0.0, e.x * d.x + e.y * d.y + e.z * d.z), 0.7);
        return AtmosphereColor { static_cast<float>((1.0 - w) * ground.r + w * kSkyColor.r),
            static_cast<float>((1.0 - w) * ground.g + w * kSkyColor.g),
            static_cast<float>((1.0 - w) * ground.b + w * kSkyColor.b), skyBand_ };
    };
    int index = 0;
    for (int band = 0; band < 8; ++band) {
        // Eight bands of ty / 4 cover -ty to ty. Each writes 9 pairs and 2 return vertices, so the
        // array must hold 8 * 20 = 160.
        const double y = -ty + band * ty / 4.0;
        for (int column = 0; column <= 8; ++column) {
            const double x = (-tx + column * tx / 4.0) * sign;
            put(skyBandArray_, index++, Vec3d { x, y, -1.0 }, colored(x, y));
            put(skyBandArray_, index++, Vec3d { x, y + ty / 4.0, -1.0 }, colored(x, y + ty / 4.0));
        }
        // Two degenerate vertices take the strip back to the left end of the
        // next band without drawing across the view.
        put(skyBandArray_, index++, Vec3d { tx * sign, y + ty / 4.0, -1.0 }, halo);
        put(skyBandArray_, index++, Vec3d { -tx * sign, y + ty / 4.0, -1.0 }, halo);
    }
}

void AtmosphereRenderer::drawStarsAndHalo()
{
    if (!atmosphereOn() || footprintUsable_ == 0 || !(haloStart_ < altitude_))
        return;
    RenderStateSave saved(context_);
    context_->setTextureEnabled(0, false);
    context_->setCullFaceEnabled(true);
    context_->setDepthTestEnabled(false);
    context_->setLightingEnabled(false);
    context_->setDepthWriteEnabled(false);
    context_->setBlendingEnabled(true);
    igVertexArray* previous = context_->getVertexArray();

    if (stars_ != nullptr) {
        Matrix44d rotation = frame_settings::matrix(u"view.worldMatrix");
        // Dropping the translation makes the stars turn with the view but never shift as the
        // camera moves.
        rotation.m[12] = rotation.m[13] = rotation.m[14] = 0.0;
        // Halfway between the near and far planes the stars are clipped by neither. With 1e-6 and
        // 15 the distance is about 7.5; depth testing is off, so it does not affect what covers
        // them.
        const double distance
            = (frame_settings::number(u"view.near", 1e-6) + frame_settings::number(u"view.far", 15.0)) / 2.0;
        igMatrix44f sky {};
        sky.multiply(toFloat(rotation), uniformScale(static_cast<float>(distance)));
        context_->pushMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
        context_->loadMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, sky);
        context_->setVertexArray(stars_);
        context_->drawPrimitives(IG_GFX_DRAW_POINTS, kStarCount, 0);
        context_->popMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
    }
    // Two pairs are the fewest that span a quad; 2 * stripPairs_ vertices make two fewer
    // triangles.
    if (stripPairs_ >= 2) {
        context_->pushPostMultMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, uniformScale(0.8f));
        for (igVertexArray* strip : { innerHalo_, outerHalo_ }) {
            if (strip == nullptr)
                continue;
            context_->setVertexArray(strip);
            context_->drawPrimitives(IG_GFX_DRAW_TRIANGLE_STRIP, 2 * stripPairs_ - 2, 0);
        }
        context_->popMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
    }
    context_->setVertexArray(previous);
}

void AtmosphereRenderer::drawHorizon()
{
    // footprintUsable_ is not asked here. If all samples met the ground, each pair has collapsed
    // to one point and the strip covers no area.
    if (!atmosphereOn() || !(haloStart_ < altitude_) || horizon_ == nullptr || stripPairs_ < 2)
        return;
    RenderStateSave saved(context_);
    context_->setLightingEnabled(false);
    context_->setTextureEnabled(0, false);
    context_->setCullFaceEnabled(true);
    context_->setDepthTestEnabled(false);
    context_->setFogEnabled(false);
    igVertexArray* previous = context_->getVertexArray();
    context_->setVertexArray(horizon_);
    context_->drawPrimitives(IG_GFX_DRAW_TRIANGLE_STRIP, 2 * stripPairs_ - 2, 0);
    context_->setVertexArray(previous);
}

void AtmosphereRenderer::drawSkyBand()
{
    if (!atmosphereOn() || footprintUsable_ == 0 || !(altitude_ < haloTop_) || !(skyBand_ > 0.0f)
        || skyBandArray_ == nullptr)
        return;
    RenderStateSave saved(context_);
    context_->setLightingEnabled(false);
    context_->setTextureEnabled(0, false);
    context_->setCullFaceEnabled(false);
    context_->setDepthTestEnabled(true);
    context_->setDepthWriteEnabled(false);
    context_->setFogEnabled(false);
    igVertexArray* previous = context_->getVertexArray();
    const float far = static_cast<float>(frame_settings::number(u"view.far", 15.0));
    context_->pushMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
    // The band's vertices are already in view space at z = -1, so the scale replaces the camera
    // matrix. With far at 15 they land at z = -14.97, just inside the far plane, where the depth
    // test hides them behind anything nearer already drawn.
    context_->loadMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, uniformScale(0.998f * far));
    context_->setVertexArray(skyBandArray_);
    // A strip has two triangles fewer than vertices; taking off two more leaves out the return
    // pair after the last band.
    context_->drawPrimitives(IG_GFX_DRAW_TRIANGLE_STRIP, kSkyBandVertices - 4, 0);
    context_->popMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
    context_->setVertexArray(previous);
}

void AtmosphereRenderer::setFog(float divisor)
{
    // Above altitude 0.01 haloTop_ stays at 0.03, so fog ends at 0.24. A divisor of 0, below 0 or
    // NaN also turns it off, which keeps the division below valid.
    const bool on = atmosphereOn() && frame_settings::flag(u"machineCapability.fogSupport", true)
        && 8.0 * haloTop_ > altitude_ && divisor > 0.0f;
    if (!on) {
        context_->setFogEnabled(false);
        return;
    }
    const double limit = frame_settings::number(u"view.visibilityLimit", 1.0);
    // The cap stands when the limit is not positive. Otherwise the density is 2 / limit, thinned
    // by (1 + altitude)^-12: a limit of 1 gives 2 on the ground and about 0.64 at altitude 0.1.
    // The cap applies before the division, so a divisor below 1 can still exceed it.
    double density = kMaxFogDensity;
    if (limit > 0.0)
        density = std::min<double>(kMaxFogDensity, (2.0 / limit) * std::pow(fogFactor_, 6.0));
    context_->setFogColor(igVec4f { kFogColor.r, kFogColor.g, kFogColor.b, kFogColor.a });
    context_->setFogMode(IG_GFX_FOG_MODE_EXP2);
    context_->setFogDensity(static_cast<float>(density / divisor));
    context_->setFogEnabled(true);
}

// Ends the fog that setFog left on, so that later drawing is not tinted.
void AtmosphereRenderer::fogOff()
{
    context_->setFogEnabled(false);
}
