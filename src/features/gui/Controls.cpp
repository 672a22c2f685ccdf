/*
 * Implements GUI widgets that read a bound source setting and write a bound destination setting.
 * Pointer presses arrive in trigger() and releases in release(), while sustain() carries the
 * dial's continuous change; draw() brings the shown state in line with the source. The widgets
 * differ in when they write: a button on press or release depending on kModeActive, a check box
 * and a compass on press, a dial on press and in each sustain(). Either binding may be null, so it
 * is tested before use.
 */
#include "features/gui/Controls.h"

#include "common/registry/RegistryLog.h"
#include "common/registry/SettingNumber.h"
#include "common/registry/Value.h"
#include "kit/core/igMath.h"
#include "kit/graphics/igVertexArray.h"
#include "kit/graphics/igVisualContext.h"
#include "kit/graphics/igVisualContextEnums.h"
#include "navigation/InputSettings.h"
#include "navigation/PointerTracker.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint16_t kQuadPoints = 4;
// Pi / 180 cut to nine decimals; over a full turn the error is about 0.0000002 radians, small
// enough for the float matrix it feeds.
constexpr double kDegreesToRadians = 0.017453292;

void console(const std::u16string& line)
{
    registryLog(RegistryChannel::StandardOutput, line);
}

// The strip's vertices: positions and one texture-coordinate set.
void makeQuad(mwWidget& widget, uint16_t points)
{
    widget.setNumPt(points, kVertexTexture, nullptr);
}

} // namespace

// ---- buttons

mwButton::mwButton(mwValue* node)
    : mwWidget(node)
{
    size.set(0.3, 0.05, 0.1);
    makeQuad(*this, kQuadPoints);
}

void mwButton::trigger(PointerTracker*)
{
    setMode(kModeSelect);
    clearMode(kModeHighlight);
    stamp();
    // An active button applies its binding here, on the press; release() then returns early so the
    // binding is not applied twice.
    if (hasMode(kModeActive) && destination != nullptr)
        applyBinding();
}

void mwButton::release(PointerTracker*)
{
    clearMode(kModeSelect);
    stamp();
    if (destination == nullptr) {
        console(u"no destination for " + name + u"\n");
        return;
    }
    if (hasMode(kModeActive))
        return;
    if (source != nullptr) {
        applyBinding();
    } else {
        console(u"no source for " + name + u"\n");
    }
    // Reached without a source too: the destination's value is then left as it was, but its
    // listeners are still told of the click.
    destination->notifyChanged();
}

// ---- labels

mwLabel::mwLabel(mwValue* node)
    : mwWidget(node)
{
    size.set(0.3, 0.05, 0.1);
    clearMode(kModeSelect | kModeDrawName);
    setMode(kModeDrawValue | kModeDrawBack);
    text.reserve(kTextCapacity);
    makeQuad(*this, kQuadPoints);
}

void mwLabel::draw(igVisualContext* context, float weight, int level)
{
    mwWidget::draw(context, weight, level);
    // The text is fetched only when the source changed lately, which spares formatting the value
    // on every frame; between changes the last text stays.
    if (source != nullptr && hasMode(kModeDrawValue) && changedLately(source)) {
        text = source->getValueString();
        if (text.size() > kTextCapacity)
            text.resize(kTextCapacity);
    }
}

// ---- check boxes

mwCheckBox::mwCheckBox(mwValue* node)
    : mwWidget(node)
{
    size.set(0.3, 0.05, 0.1);
    makeQuad(*this, kQuadPoints);
}

void mwCheckBox::trigger(PointerTracker*)
{
    setMode(kModeSelect);
    clearMode(kModeHighlight);
    // Written through the destination's own kind: a file may bind a box to
    // a group or a text, which no number may overwrite.
    if (source != nullptr && destination != nullptr) {
        // The new value comes from the source, not from the box's own mark. A Float is mirrored
        // around 0.5, so 1 becomes 0 but 0.25 becomes 0.75; an Int of 5 becomes 0, and only 0
        // becomes 1. Other kinds write nothing.
        switch (source->kind()) {
        case mwKind::Bool:
            setSettingNumber(destination, source->getBool() ? 0.0 : 1.0);
            break;
        case mwKind::Float:
            setSettingNumber(destination, 1.0 - source->getFloat());
            break;
        case mwKind::Int:
            setSettingNumber(destination, source->getInt() == 0 ? 1.0 : 0.0);
            break;
        default:
            break;
        }
    }
    writeBool(u"model.draw", true);
    stamp();
}

void mwCheckBox::release(PointerTracker*)
{
    stamp();
    update(1);
}

void mwCheckBox::draw(igVisualContext* context, float weight, int level)
{
    // The mark is derived from the source on each draw, before the base class draws, so the select
    // mode set by trigger() lasts only until here. Without a source the mode is left as it is; a
    // source of another kind shows as unchecked.
    if (source != nullptr) {
        bool checked = false;
        switch (source->kind()) {
        case mwKind::Bool:
            checked = source->getBool();
            break;
        case mwKind::Float:
            checked = source->getFloat() != 0.0f;
            break;
        case mwKind::Int:
            checked = source->getInt() != 0;
            break;
        default:
            break;
        }
        if (checked)
            setMode(kModeSelect);
        else
            clearMode(kModeSelect);
        // A destination apart from the source follows it; written only when
        // it differs, so a settled box does not notify every frame.
        if (destination != nullptr && destination != source && destination->kind() == mwKind::Bool
            && destination->getBool() != checked)
            destination->setBool(checked);
    }
    mwWidget::draw(context, weight, level);
}

// ---- compass

mwCompass::mwCompass(mwValue* node)
    : mwWidget(node)
{
    makeQuad(*this, kQuadPoints);
}

// Returns the view to heading 0. The other target fields are filled with the model's current
// values, so the flight starts from the present place, height and tilt and has only the heading to
// change. Without a destination no target is written.
void mwCompass::trigger(PointerTracker* tracker)
{
    if (tracker == nullptr)
        return;
    clearMode(kModeHighlight);
    sustain(tracker);
    if (destination == nullptr)
        return;
    // The autopilot's target is written field by field and flies once the
    // last one lands: the heading goes last.
    writeDouble(u"export.autopilot.longitude", readDouble(u"model.longitude"));
    writeDouble(u"export.autopilot.latitude", readDouble(u"model.latitude"));
    writeDouble(u"export.autopilot.altitude", readDouble(u"model.altitude"));
    writeDouble(u"export.autopilot.attitude", readDouble(u"model.attitude"));
    writeDouble(u"export.autopilot.velocitude", readDouble(u"velocities.autoPilot", 0.1));
    setSettingNumber(destination, 0.0);
    stamp();
}

void mwCompass::draw(igVisualContext* context, float weight, int level)
{
    if (context == nullptr)
        return;
    // Stays 0, so the compass is drawn unturned, when the source is missing or is neither Double
    // nor Float.
    double degrees = 0.0;
    if (source != nullptr && (source->kind() == mwKind::Double || source->kind() == mwKind::Float))
        degrees = settingNumber(source, 0.0);
    const float x = static_cast<float>(pos.x), y = static_cast<float>(pos.y), z = static_cast<float>(pos.z);
    igMatrix44f toCentre, turn, back;
    toCentre.makeTranslation(igVec3f { x, y, z });
    turn.makeRotation(0.0f, 0.0f, static_cast<float>(degrees * kDegreesToRadians));
    back.makeTranslation(igVec3f { -x, -y, -z });
    // The matrices apply to a vertex in reverse order of pushing: move pos to the origin, turn,
    // move back. The compass thus spins about its own centre; turning alone would swing it around
    // the GUI origin.
    context->pushMultMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, toCentre);
    context->pushMultMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, turn);
    context->pushMultMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, back);
    mwWidget::draw(context, weight, level);
    // One pop for each push above, so whatever is drawn next gets the matrix it had before.
    for (int i = 0; i < 3; ++i)
        context->popMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
}

// ---- dial

mwDial::mwDial(mwValue* node)
    : mwWidget(node)
{
    makeQuad(*this, kRingPoints);
}

void mwDial::trigger(PointerTracker* tracker)
{
    if (tracker == nullptr)
        return;
    clearMode(kModeHighlight);
    sustain(tracker);
}

void mwDial::sustain(PointerTracker* tracker)
{
    if (tracker == nullptr || destination == nullptr)
        return;
    // With x as the first argument the angle is 0 along +y and grows towards +x. A pointer at (1,
    // 1) gives pi/4 and writes 0.5, (1, 0) writes 1, and (1, -1) gives 1.5, which is clamped to 1.
    const double angle = std::atan2(tracker->local.x, tracker->local.y);
    // NaN would pass through std::clamp unchanged and land in the setting, so it is dropped here.
    if (std::isfinite(angle))
        setSettingNumber(destination, std::clamp(angle / (M_PI / 2.0), -1.0, 1.0));
}

void mwDial::updateGeometry(const Vec3d&, int)
{
    if (vertexArray == nullptr || localPt.points == nullptr || numPt < kRingPoints)
        return;
    // GUI coordinates are pixels on both axes (the GUI root's scale is
    // 2 / width by 2 / height): a ring of one radius is round on the screen.
    const double r = size.x / 2.0;
    const double rY = r;
    // Texture coordinates: the unit circle, or the skin rectangle around
    // its centre when the ring has a skin.
    const bool skinned = texId != 0;
    // The half texel added here and the two texels taken off the extent keep the sampled area
    // inside the skin rectangle, away from its neighbours. The lambda below maps -1..1 onto this
    // area: x = -1 gives left, x = 0 gives left + width / 2.
    const double left = (texRect.x + 0.5) / kSkinCornerSpan, bottom = (texRect.y + 0.5) / kSkinCornerSpan;
    const double width = (static_cast<double>(texRect.width) - 2.0) / kSkinExtentSpan;
    const double height = (static_cast<double>(texRect.height) - 2.0) / kSkinExtentSpan;
    const auto texel = [&](double x, double y) {
        if (!skinned)
            return igVec2f { static_cast<float>(x), static_cast<float>(y) };
        return igVec2f { static_cast<float>(left + (0.5 + 0.5 * x) * width),
            static_cast<float>(bottom + (0.5 + 0.5 * y) * height) };
    };
    for (uint32_t i = 0; i + 1 < kRingPoints; i += 2) {
        // Dividing by kRingPoints - 2 gives the last pair, at i = kRingPoints - 2, the angle 2 pi.
        // It falls on the first pair and closes the strip without a gap.
        const double a = i * 2.0 * M_PI / (kRingPoints - 2);
        const double c = std::cos(a), s = std::sin(a);
        const Vec3d inner { pos.x + kInnerRadius * r * c, pos.y + kInnerRadius * rY * s, pos.z };
        const Vec3d outer { pos.x + r * c, pos.y + rY * s, pos.z };
        localPt.points[i] = inner;
        localPt.points[i + 1] = outer;
        vertexArray->setPosition(
            i, igVec3f { static_cast<float>(inner.x), static_cast<float>(inner.y), static_cast<float>(inner.z) });
        vertexArray->setPosition(
            i + 1, igVec3f { static_cast<float>(outer.x), static_cast<float>(outer.y), static_cast<float>(outer.z) });
        // The inner texture point is scaled by the same kInnerRadius as the position, so the image
        // lies flat across the ring instead of being stretched.
        vertexArray->setTextureCoord(0, i, texel(kInnerRadius * c, kInnerRadius * s));
        vertexArray->setTextureCoord(0, i + 1, texel(c, s));
    }
}

mwDrawable* mwDial::pick(Vec3d point, PointerTracker* tracker)
{
    const double r = size.x / 2.0, dx = point.x - pos.x, dy = point.y - pos.y;
    // The test covers the whole disc, including the hole inside the ring. Written as a negated <=,
    // it also rejects a NaN coordinate, which a plain > would let through.
    if (!(dx * dx + dy * dy <= r * r))
        return nullptr;
    return mwWidget::pick(point, tracker);
}

void mwDial::draw(igVisualContext* context, float, int)
{
    if (context == nullptr || vertexArray == nullptr || numPt < 3)
        return;
    bindSkin(context);
    if (texId != 0) {
        drawStrip(context);
        return;
    }
    context->setColor(kRingColor);
    context->setVertexArray(vertexArray);
    // A strip of n points forms n - 2 triangles, hence the check for at least 3 points above.
    context->drawPrimitives(IG_GFX_DRAW_TRIANGLE_STRIP, numPt - 2, 0);
}

// ---- arrow

mwArrow::mwArrow()
    : mwWidget(nullptr)
{
    // Eight strip points instead of the four of a plain quad; the arrow passes no node to the base
    // class.
    makeQuad(*this, 8);
}
