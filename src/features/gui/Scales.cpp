/*
 * Shows number settings as scales and turns pointer positions back into settings. mwScale holds
 * the common path: readFraction maps the source into a fraction between min and max for drawing,
 * and sustain maps the pointer the opposite way and stores the result in the destination. The
 * derived classes differ mainly in what they do with the fraction: move a knob, stretch a skin or
 * fill a bar with trailing marks. mwDrive uses only the knob and writes two rates instead of one
 * value. The fraction has to be read before it is used, and the range before either mapping.
 */
#include "features/gui/Scales.h"

#include "common/registry/SettingNumber.h"
#include "common/registry/Value.h"
#include "globe/TextureTable.h"
#include "kit/core/igMath.h"
#include "kit/graphics/igVertexArray.h"
#include "kit/graphics/igVertexFormat.h"
#include "kit/graphics/igVisualContext.h"
#include "kit/graphics/igVisualContextEnums.h"
#include "navigation/InputSettings.h"
#include "navigation/PointerTracker.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint16_t kScaleQuadPoints = 4;
constexpr uint16_t kBoxPoints = 6;
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFF;
// The knob's share of its control: the slider's knob spans the track's
// width and a fifth of its height, the drive pad's a third of the pad.
constexpr double kSliderKnobHeight = 0.2;
constexpr double kDriveKnobSize = 1.0 / 3.0;

void setKnobLook(mwWidget& knob, const Vec3d& at, int32_t texId, const TextureRect& rect)
{
    knob.pos = at;
    knob.texId = texId;
    knob.texRect = rect;
}

} // namespace

// ---- scale

mwScale::mwScale(mwValue* node)
    : mwWidget(node)
{
    setNumPt(kScaleQuadPoints, kVertexTexture, nullptr);
    // The knob is a plain member, so the classes that show it lay it out and draw it themselves,
    // as mwSlider and mwDrive do.
    knob.name = u"knob";
    knob.size.set(10.0, 10.0, 1.0);
    knob.mode = kModeActive | kModeDrawBack;
    knob.updateGeometry(kVec3dZero, -1);
}

// Reads the limits on first use; both being zero means they are not set yet. With fewer than two
// members under the source the range is -1 to 1. Once set, the limits are kept, so later changes
// to those members are not seen.
void mwScale::readRange()
{
    if (min != 0.0 || max != 0.0)
        return;
    min = -1.0;
    max = 1.0;
    if (settingChildCount(source) >= 2) {
        min = settingNumber(settingChild(source, 0), 0.0);
        max = settingNumber(settingChild(source, 1), 0.0);
    }
}

// With a range of 0 to 10, a source of 2.5 gives 0.25, or 0.75 when kModeActive reverses the
// scale. Without a source the last fraction stays.
void mwScale::readFraction()
{
    if (source == nullptr)
        return;
    const double current = settingNumber(source, 0.0);
    source->changeStamp = source->evaluationStamp = currentFrame();
    readRange();
    // An empty range has no place in it: the scale shows its start.
    fraction = max != min ? (current - min) / (max - min) : 0.0;
    if (!std::isfinite(fraction))
        fraction = 0.0;
    if (fraction > 1.0)
        fraction = 1.0;
    if (hasMode(kModeActive))
        fraction = 1.0 - fraction;
}

// Stores the value at the last drawn fraction before sustain can change the destination. The press
// then acts as the first step of a drag.
void mwScale::trigger(PointerTracker* tracker)
{
    clearMode(kModeHighlight);
    value = min + (max - min) * fraction;
    sustain(tracker);
}

void mwScale::sustain(PointerTracker* tracker)
{
    if (tracker == nullptr || destination == nullptr)
        return;
    readRange();
    const double along = hasMode(kModeVertical) ? tracker->local.y : tracker->local.x;
    // The pointer's local coordinate runs from -1 to 1 across the control, so 0.5 becomes 0.75.
    // The reversal in the next step has to match the one in readFraction, or the scale would run
    // away from the pointer.
    const double t = (along + 1.0) / 2.0;
    const double f = hasMode(kModeActive) ? 1.0 - t : t;
    // Shifting by the dead band and stretching lets the result pass the limits, which the clamp
    // below then cuts off. NaN has to be caught before that, since clamping does not remove it.
    double v = min + (max - min) * (f - kDeadBand) * kStretch;
    if (!std::isfinite(v))
        return;
    // The limits are sorted for the clamp because a range may run downwards, with min above max,
    // and std::clamp needs the lower bound first.
    v = std::clamp(v, std::min(min, max), std::max(min, max));
    // The written form follows the source (normally the same setting):
    // whole numbers for anything but a double or float source. The store
    // goes through the destination's own kind, so a destination that is a
    // group or a text is left alone.
    const mwKind kind = source != nullptr ? source->kind() : destination->kind();
    setSettingNumber(destination, kind == mwKind::Double || kind == mwKind::Float ? v : std::trunc(v + 0.5));
}

void mwScale::pointerEnter(PointerTracker*)
{
    knob.setMode(kModeHighlight);
    stamp();
}

void mwScale::pointerLeave(PointerTracker*)
{
    knob.clearMode(kModeHighlight);
    stamp();
}

void mwScale::draw(igVisualContext* context, float weight, int level)
{
    readFraction();
    mwWidget::draw(context, weight, level);
}

// The base draw comes first here, unlike in mwScale, so during it the fraction still holds the
// previous reading.
void mwSeries::draw(igVisualContext* context, float weight, int level)
{
    mwWidget::draw(context, weight, level);
    readFraction();
}

// ---- box scale

mwBoxScale::mwBoxScale(mwValue* node)
    : mwScale(node)
{
    text = u"scale";
    setNumPt(kBoxPoints, kVertexTexture, nullptr);
}

// Lays out an L: one arm up the left side and one along the bottom, meeting at the left bottom
// corner. An arm takes (1 - kInnerCorner) / 2 of the box, which has to agree with the 0.2 in
// draw's texture coordinates, or the skin is distorted.
void mwBoxScale::updateGeometry(const Vec3d&, int)
{
    if (vertexArray == nullptr || numPt < kBoxPoints)
        return;
    const float left = static_cast<float>(pos.x - size.x), right = static_cast<float>(pos.x + size.x);
    const float bottom = static_cast<float>(pos.y - size.y), top = static_cast<float>(pos.y + size.y);
    const float innerX = static_cast<float>(pos.x - kInnerCorner * size.x);
    const float innerY = static_cast<float>(pos.y - kInnerCorner * size.y);
    const float z = static_cast<float>(pos.z);
    const igVec3f corners[kBoxPoints] = { { left, top, z }, { innerX, top, z }, { left, bottom, z },
        { innerX, innerY, z }, { right, bottom, z }, { right, innerY, z } };
    for (uint32_t i = 0; i < kBoxPoints; ++i)
        vertexArray->setPosition(i, corners[i]);
}

void mwBoxScale::draw(igVisualContext* context, float, int)
{
    if (context == nullptr || vertexArray == nullptr || numPt < kBoxPoints)
        return;
    readFraction();
    const double v = min + (max - min) * fraction;
    // Only the fractional part sets the zoom: 3.25 gives f = 0.25 and s of about 0.84, so the box
    // covers 0.84 of its full stretch of skin.
    const double f = v - std::trunc(v);
    const double s = std::exp2(-f);
    const double ox = texRect.x / kSkinCornerSpan, oy = texRect.y / kSkinCornerSpan;
    bindSkin(context);
    context->setVertexArray(vertexArray);
    // Both strips share one vertex array, so the coordinates are rewritten and drawn at once,
    // before the next strip replaces them. Six points make four triangles.
    const auto strip = [&](double du, double dv, uint32_t color) {
        const double coords[kBoxPoints][2] = { { ox, oy + dv }, { ox + 0.2 * du, oy + dv }, { ox, oy },
            { ox + 0.2 * du, oy + 0.2 * dv }, { ox + du, oy }, { ox + du, oy + 0.2 * dv } };
        for (uint32_t i = 0; i < kBoxPoints; ++i)
            vertexArray->setTextureCoord(
                0, i, igVec2f { static_cast<float>(coords[i][0]), static_cast<float>(coords[i][1]) });
        context->setColor(color);
        context->drawPrimitives(IG_GFX_DRAW_TRIANGLE_STRIP, kBoxPoints - 2, 0);
    };
    const double du = s * texRect.width / kSkinExtentSpan, dv = s * texRect.height / kSkinExtentSpan;
    strip(du, dv, kOpaqueWhite);
    // The next coarser scale fades in over the second half of each unit.
    if (f > 0.5) {
        // At f = 0.75 the alpha is trunc(0.25 * 511) = 127. Near f = 1 it reaches 255 while s
        // nears 0.5, so the doubled strip looks like the first one at f = 0 and the step to the
        // next whole number does not show.
        const uint32_t alpha = static_cast<uint32_t>(std::trunc((f - 0.5) * 511.0));
        strip(2.0 * du, 2.0 * dv, (std::min<uint32_t>(alpha, 255) << 24) | 0xFFFFFF);
    }
}

// ---- slider

mwSlider::mwSlider(mwValue* node)
    : mwScale(node)
{
    knob.size.set(10.0, 10.0, 0.0);
    knob.mode = kModeActive | kModeDrawBack;
    shadow.name = u"shadow";
    shadow.size.set(15.0, 15.0, 0.0);
    shadow.mode = kModeActive | kModeDrawBack;
}

// Position and size are set before each part's updateGeometry, which works from them. The knob's
// half height is 0.2 of size.y, so kTravel may be at most 0.8 if the knob is to stay on the track.
void mwSlider::updateGeometry(const Vec3d& origin, int index)
{
    mwWidget::updateGeometry(origin, index);
    // The knob spans the track's width and a fifth of its height, so it
    // stays on the track at both ends of its travel.
    setKnobLook(knob, pos, texId, kKnobRect);
    knob.size.set(size.x, kSliderKnobHeight * size.y, 0.0);
    knob.setSource(source);
    knob.updateGeometry(origin, index);
    setKnobLook(shadow, pos, texId, kShadowRect);
    shadow.size = knob.size;
    shadow.updateGeometry(origin, index);
}

void mwSlider::draw(igVisualContext* context, float weight, int level)
{
    if (context == nullptr || !drawnInPass(weight, level))
        return;
    readFraction();
    mwWidget::draw(context, weight, 1);
    // readFraction limits only the upper end before a possible reversal, so the place is clamped
    // again here. Place 0.5 leaves the knob in the middle, while 0 and 1 move it by kTravel *
    // size.y down and up.
    const double place = std::clamp(fraction, 0.0, 1.0);
    igMatrix44f lift;
    lift.makeTranslation(igVec3f { 0.0f, static_cast<float>((place * 2.0 * kTravel - kTravel) * size.y), 0.0f });
    // The shift applies to the knob alone, so the push needs its pop before this method returns.
    context->pushMultMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, lift);
    knob.draw(context, weight, 1);
    context->popMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
}

void mwSlider::trigger(PointerTracker* tracker)
{
    knob.setMode(kModeSelect);
    knob.clearMode(kModeHighlight);
    clearMode(kModeHighlight);
    mwScale::trigger(tracker);
}

// The last sustain has already stored the value, so letting go only ends the pressed look.
void mwSlider::release(PointerTracker*)
{
    knob.clearMode(kModeSelect);
}

// ---- bar

mwBarScale::mwBarScale(mwValue* node)
    : mwScale(node)
{
    bar = igVertexArray::create();
    if (bar != nullptr) {
        igVertexFormat format;
        format.setFields(igVertexFormat::kFieldPosition);
        // A negative result means failure. The array is then given back and bar stays null, which
        // draw and the destructor check; the control still draws its skin.
        if (bar->configure(&format, kBarVertices, IG_GFX_USAGE_FREQUENT_UPDATES, nullptr) < 0) {
            bar->release();
            bar = nullptr;
        }
    }
}

mwBarScale::~mwBarScale()
{
    if (bar != nullptr)
        bar->release();
}

void mwBarScale::draw(igVisualContext* context, float weight, int level)
{
    if (context == nullptr)
        return;
    readFraction();
    // Both marks trail the fraction: each drifts towards it but jumps to it at once when passed,
    // low downwards and high upwards. If kDecay were 0.9, low 0.2 and fraction 0.7 would give
    // 0.25. The drift goes by draw calls, not by elapsed time.
    low = low * kDecay + fraction * (1.0 - kDecay);
    if (fraction <= low)
        low = fraction;
    high = high * kDecay + fraction * (1.0 - kDecay);
    if (fraction >= high)
        high = fraction;
    const double l = pos.x - size.x, b = pos.y - size.y, w = 2.0 * size.x, h = 2.0 * size.y;
    const auto quad = [&](uint32_t first, double from, double to) {
        const float x0 = static_cast<float>(from), x1 = static_cast<float>(to);
        const float y0 = static_cast<float>(b), y1 = static_cast<float>(b + h), z = static_cast<float>(pos.z);
        bar->setPosition(first, igVec3f { x0, y0, z });
        bar->setPosition(first + 1, igVec3f { x1, y0, z });
        bar->setPosition(first + 2, igVec3f { x0, y1, z });
        bar->setPosition(first + 3, igVec3f { x1, y1, z });
    };
    if (bar != nullptr) {
        // With pos.x 100, size.x 50 and a fraction of 0.25, the bar runs from 50 to 75. The quads
        // start at vertices 0, 4 and 8, the offsets the draw loop uses, in the order of its
        // colours: white bar, green high mark, red low mark.
        quad(0, l, l + fraction * w);
        quad(4, l + (high - kMarkHalfWidth) * w, l + (high + kMarkHalfWidth) * w);
        quad(8, l + (low - kMarkHalfWidth) * w, l + (low + kMarkHalfWidth) * w);
    }
    mwWidget::draw(context, weight, level);
    if (bar == nullptr)
        return;
    // The bar and its marks are plain colour over the skin.
    context->setTextureEnabled(0, false);
    context->setVertexArray(bar);
    const float colors[3][4] = { { 1, 1, 1, 0.5f }, { 0, 1, 0, 0.5f }, { 1, 0, 0, 0.5f } };
    for (uint32_t i = 0; i < 3; ++i) {
        context->setColorf(colors[i][0], colors[i][1], colors[i][2], colors[i][3]);
        context->drawPrimitives(IG_GFX_DRAW_TRIANGLE_STRIP, 2, 4 * i);
    }
}

// ---- drive pad

mwDrive::mwDrive(mwValue* node)
    : mwScale(node)
{
}

void mwDrive::updateGeometry(const Vec3d& origin, int index)
{
    // The knob rests on the pad's centre and moves with the rates it set.
    setKnobLook(knob, pos, texId, mwSlider::kKnobRect);
    knob.size.set(kDriveKnobSize * size.x, kDriveKnobSize * size.y, 0.0);
    knob.updateGeometry(origin, index);
    mwWidget::updateGeometry(origin, index);
}

void mwDrive::sustain(PointerTracker* tracker)
{
    if (tracker == nullptr)
        return;
    dx = tracker->local.x;
    dy = tracker->local.y;
    // An infinite coordinate would become NaN in the division by the length below, so such input
    // counts as the pad's centre.
    if (!std::isfinite(dx) || !std::isfinite(dy))
        dx = dy = 0.0;
    double squared = dx * dx + dy * dy;
    // A drag beyond the pad keeps its direction but is cut to length 1: (1.2, 1.6) has length 2
    // and becomes (0.6, 0.8).
    if (squared > 1.0) {
        const double length = std::sqrt(squared);
        dx /= length;
        dy /= length;
        squared = 1.0;
    }
    if (squared >= kDeadZoneSquared) {
        const auto towardsZero = [](double c) { return c > 0.0 ? c - kStep : (c < 0.0 ? c + kStep : c); };
        dx = towardsZero(dx);
        dy = towardsZero(dy);
    } else {
        dx = dy = 0.0;
    }
    writeDouble(u"gui.dx", dx * kRateScale);
    writeDouble(u"gui.dy", dy * kRateScale);
}

void mwDrive::trigger(PointerTracker* tracker)
{
    setMode(kModeSelect);
    clearMode(kModeHighlight);
    knob.setMode(kModeSelect);
    knob.clearMode(kModeHighlight);
    if (tracker != nullptr)
        sustain(tracker);
}

void mwDrive::release(PointerTracker*)
{
    dx = dy = 0.0;
    clearMode(kModeSelect);
    knob.clearMode(kModeSelect);
}

void mwDrive::draw(igVisualContext* context, float weight, int level)
{
    if (context == nullptr || !drawnInPass(weight, level))
        return;
    mwWidget::draw(context, weight, 1);
    igMatrix44f shift;
    // The knob's place comes from the two settings, not from dx and dy, so it also follows changes
    // made elsewhere. The settings already include kRateScale, so a change to that factor also
    // changes how far the knob moves.
    shift.makeTranslation(igVec3f { static_cast<float>(readDouble(u"gui.dx") * size.x * kKnobTravel),
        static_cast<float>(readDouble(u"gui.dy") * size.y * kKnobTravel), 0.0f });
    context->pushMultMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, shift);
    knob.draw(context, weight, 1);
    context->popMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
}
