/*
 * Tracks which drawable the pointer is on and passes it pointer events. A pick walks the controls
 * from a root; when the result differs from the drawable held before, pending button events are
 * dispatched, then the old control is told of the leave and the new one of the enter. Positions
 * are kept both as a point and, for widgets, as a fraction of the widget's extent. The GUI and the
 * scene each have a tracker of their own, so hits in one do not disturb the other.
 */
#include "navigation/PointerTracker.h"

#include "common/base/Clock.h"
#include "common/dbase/Drawable.h"
#include "common/dbase/Transformable.h"
#include "navigation/InputSettings.h"

namespace {

// (p - pos) / size per component; a component of zero size gives 0.
Vec3d localPoint(const mwDrawable& widget, const Vec3d& p)
{
    // For origin 10 and extent 20, a value of 15 gives 0.25. The result is not clamped, so a point
    // outside the widget falls outside 0 to 1.
    auto unit
        = [](double value, double origin, double extent) { return extent != 0.0 ? (value - origin) / extent : 0.0; };
    return { unit(p.x, widget.pos.x, widget.size.x), unit(p.y, widget.pos.y, widget.size.y),
        unit(p.z, widget.pos.z, widget.size.z) };
}

} // namespace

bool isWidget(const mwDrawable* drawable)
{
    // The whole bit pattern must be present; a type sharing only some of the bits is not a widget.
    return drawable != nullptr
        && (drawable->getTypeCode() & PointerTracker::kWidgetTypeBits) == PointerTracker::kWidgetTypeBits;
}

void PointerTracker::recordHit(mwDrawable* hit, const Vec3d& p)
{
    const double now = seconds ? seconds() : getSeconds();
    // Time and movement are measured only between two hits on the same drawable, and before point
    // and time are overwritten below.
    if (hit == drawable) {
        dt = now - time;
        delta = { p.x - point.x, p.y - point.y, p.z - point.z };
    } else {
        drawable = hit;
    }
    point = p;
    if (isWidget(drawable))
        local = localPoint(*drawable, p);
    time = now;
}

mwDrawable* PointerTracker::pick(double gx, double gy, mwDrawable* root)
{
    point = { gx, gy, 0.0 };
    // Remembered before the walk, which receives this tracker and may change drawable through
    // recordHit; comparing with the member afterwards could miss the change.
    mwDrawable* old = drawable;
    mwDrawable* hit = root != nullptr ? root->pick(point, this) : nullptr;
    if (hit != old) {
        dispatch(gx, gy);
        if (old != nullptr)
            old->pointerLeave(this);
        if (hit != nullptr)
            hit->pointerEnter(this);
        drawable = hit;
    }
    return drawable;
}

void PointerTracker::dispatch(double gx, double gy)
{
    // The point starts in the root's coordinates and is moved into those of the target's parent,
    // the frame in which the widget's pos and size are compared with it.
    point = { gx, gy, 0.0 };
    if (mwDrawable* target = drawable) {
        if (mwTransformable* parent = target->getParent())
            point = parent->inverseWorld.transformPoint(point);
        if (isWidget(target))
            local = localPoint(*target, point);
        // One event goes out per call, a press before a release and a release before holding.
        if (readBool(u"mouse.trigger")) {
            target->trigger(this);
        } else if (readBool(u"mouse.release")) {
            target->release(this);
            // Releasing any control ends every rate a control may have started.
            for (const char16_t* rate : { u"gui.dx", u"gui.dy", u"gui.drot", u"gui.dzoom", u"gui.datt" })
                writeDouble(rate, 0.0);
        } else if (readBool(u"mouse.left")) {
            target->sustain(this);
        }
    }
    // Cleared even without a target, so that a press on empty space is not delivered later to a
    // control the pointer reaches. The left flag stays, which lets sustain repeat while the button
    // is held.
    writeBool(u"mouse.trigger", false);
    writeBool(u"mouse.release", false);
}

void PointerTracker::forget(const mwDrawable* gone)
{
    // Only the addresses are compared, so this works while the drawable is being destroyed.
    if (gone != nullptr && drawable == gone)
        drawable = nullptr;
}

PointerTracker& guiPointerTracker()
{
    static PointerTracker tracker;
    return tracker;
}

PointerTracker& sceneHitRecord()
{
    static PointerTracker record;
    return record;
}
