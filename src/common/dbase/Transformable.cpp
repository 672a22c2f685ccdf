/*
 * Implements a tree node that owns child drawables, places them by scale, rotation and position,
 * and either shows them all or, with its toggle off, only the first. updateGeometry builds the
 * matrices that draw, getBounds and pick rely on, and getBounds derives the box that pick tests.
 * update ties these together: matrices, then child packing, then bounds, then matrices again,
 * spreading to the root, children or parent as its flags ask. The drag methods change the
 * placement from pointer movement and then refresh what depends on it. write and read exchange the
 * tree as nested bracketed text.
 */
#include "common/dbase/Transformable.h"

#include "common/dbase/DrawableDrag.h"
#include "common/dbase/DrawableServices.h"
#include "common/dbase/DrawableText.h"
#include "common/registry/Arena.h"
#include "common/registry/Type.h"
#include "common/registry/Value.h"
#include "kit/core/igMath.h"
#include "kit/graphics/igVisualContext.h"
#include "kit/graphics/igVisualContextEnums.h"

#include <cmath>
#include <cstdlib>

mwTransformable::mwTransformable(uint32_t initialMode, uint32_t initialPack)
    : mwDrawable(initialMode)
    , pack(initialPack)
{
    // Without a registry (a tool reading a tree) the flag is a plain bool.
    if (currentArena() != nullptr) {
        toggle = mwValue::create(gBoolType, u"toggle", nullptr, nullptr);
        // A new node starts switched on, so all its children are shown.
        toggle->setBool(true);
    }
}

mwTransformable::~mwTransformable()
{
    // The node owns its children. They go before the array that lists them, which came from
    // realloc and so is released with free.
    for (uint16_t i = 0; i < childCount; ++i)
        delete children[i];
    std::free(children);
    if (toggle != nullptr)
        toggle->destroy();
}

// On true the node owns the child and deletes it in its destructor; on false ownership stays with
// the caller. The child must not belong to another node, or both would delete it.
bool mwTransformable::addChild(mwDrawable* child)
{
    if (child == nullptr || childCount >= DrawableReader::kMaxChildren)
        return false;
    if (childCount == childCapacity) {
        // Doubling keeps a tree of many children linear to build.
        const uint32_t capacity = childCapacity == 0 ? 4 : 2 * childCapacity;
        // The result goes into a separate pointer because a failed realloc returns null and leaves
        // the old block valid, so the existing children are kept.
        auto** grown = static_cast<mwDrawable**>(std::realloc(children, capacity * sizeof(mwDrawable*)));
        if (grown == nullptr)
            return false;
        children = grown;
        childCapacity = capacity;
    }
    children[childCount++] = child;
    child->setParent(this);
    return true;
}

// Looks at direct children only, not deeper. Of several with the same name the first added is
// returned, and null if there is none.
mwDrawable* mwTransformable::findChild(std::u16string_view childName) const
{
    for (uint16_t i = 0; i < childCount; ++i) {
        if (children[i]->name == childName)
            return children[i];
    }
    return nullptr;
}

bool mwTransformable::getToggle()
{
    return toggle != nullptr ? toggle->getBool() : plainToggle;
}

void mwTransformable::setToggle(bool on)
{
    if (toggle != nullptr)
        toggle->setBool(on);
    else
        plainToggle = on;
}

// Both arguments are ignored. The parent's inverseWorld must already be current, which is why the
// node finishes its own matrices before it descends to the children.
void mwTransformable::updateGeometry(const Vec3d&, int)
{
    Matrix44d scaling;
    scaling.makeScale(scale);
    Matrix44d rotation;
    rotation.makeRotationFromQuaternion(rot);
    Matrix44d translation;
    translation.makeTranslation(pos.x, pos.y, pos.z);
    // A point is scaled, then rotated, then moved, so pos is itself never scaled: with scale 2, no
    // rotation and pos.x 10, local x 1 lands at 12 in the parent.
    localMatrix.multiply(scaling, rotation);
    localMatrix.multiply(localMatrix, translation);
    // A singular local matrix (a zero scale) leaves the partly reduced
    // matrix; picks through it find nothing sensible, which is all a
    // collapsed frame can offer.
    inverseLocal.setInverse(localMatrix);
    // Going from world to local undoes the outermost frame first, so the parent's inverse comes
    // before this node's own.
    if (parent != nullptr)
        inverseWorld.multiply(parent->inverseWorld, inverseLocal);
    else
        inverseWorld = inverseLocal;
    for (uint16_t i = 0; i < childCount; ++i)
        children[i]->updateGeometry(kVec3dZero, -1);
}

// The box is gathered in the node's own coordinates, where off and size are taken, and only then
// transformed into the parent's. So pick compares off and size with a local point, while bounds
// suits a point in the parent's frame.
BoxQuery* mwTransformable::getBounds(BoxQuery* out)
{
    bounds.makeEmpty();
    if (getToggle()) {
        for (uint16_t i = 0; i < childCount; ++i) {
            BoxQuery box;
            children[i]->getBounds(&box);
            bounds.extend(box.min);
            bounds.extend(box.max);
        }
    } else {
        BoxQuery box;
        if (childCount > 0)
            children[0]->getBounds(&box);
        bounds.extend(box.min);
        bounds.extend(box.max);
    }
    // size holds half extents and off the centre: children spanning x from -1 to 3 give size.x 2
    // and off.x 1. Without either flag size keeps its value, but off is still recomputed.
    if (pack & (kPackGrow | kPackShrink))
        size.set(
            (bounds.max.x - bounds.min.x) / 2, (bounds.max.y - bounds.min.y) / 2, (bounds.max.z - bounds.min.z) / 2);
    off.set((bounds.max.x + bounds.min.x) / 2, (bounds.max.y + bounds.min.y) / 2, (bounds.max.z + bounds.min.z) / 2);
    bounds.transform(localMatrix);
    if (out != nullptr)
        out->set(bounds);
    return out;
}

// Bit 4 restarts the update at the root, bit 2 goes down to the children and bit 1 goes up to the
// parent. Bit 4 takes precedence over bit 2 here, as the root's own pass does the descending.
void mwTransformable::update(int flags)
{
    updateGeometry(kVec3dZero, -1);
    if (flags & 4) {
        mwTransformable* root = this;
        while (root->parent != nullptr)
            root = root->parent;
        // Bit 4 is cleared so that the root does not start itself again without end.
        root->update(flags & ~4);
    } else if (flags & 2) {
        // Bit 1 must not reach the children: each would call this node's update again, which would
        // call theirs, and the recursion would not end.
        const int reduced = flags & ~(4 | 1);
        const uint16_t count = getToggle() ? childCount : (childCount > 0 ? 1 : 0);
        for (uint16_t i = 0; i < count; ++i)
            children[i]->update(reduced);
    }
    const bool on = getToggle();
    if (childCount > 0 && (pack & kPackAlignChildren)) {
        mwDrawable* first = children[0];
        double x = first->pos.x;
        double y = first->pos.y;
        const double z = first->pos.z;
        if (pack & kPackLeft)
            x = first->pos.x - first->size.x;
        if (on) {
            for (uint16_t i = 0; i < childCount; ++i) {
                mwDrawable* child = children[i];
                const mwDrawable* next = i + 1 < childCount ? children[i + 1] : nullptr;
                // If several directions are set, the first in the order top, right, bottom, left
                // wins.
                if (pack & kPackTop) {
                    child->pos.y = y;
                    child->updateGeometry(kVec3dZero, -1);
                    // Sizes are half extents, so the step between two centres is the sum of both.
                    // With half heights 1 and 2 and the first child at y 0, the second goes to 3,
                    // and y ends at 5, its upper edge.
                    y += child->size.y + (next ? next->size.y : 0.0);
                } else if (pack & kPackRight) {
                    child->pos.x = x;
                    child->updateGeometry(kVec3dZero, -1);
                    x += child->size.x + (next ? next->size.x : 0.0);
                } else if (pack & kPackBottom) {
                    child->pos.y = y;
                    child->updateGeometry(kVec3dZero, -1);
                    y -= child->size.y + (next ? next->size.y : 0.0);
                } else if (pack & kPackLeft) {
                    child->pos.x = x;
                    child->updateGeometry(kVec3dZero, -1);
                    x -= child->size.x + (next ? next->size.x : 0.0);
                }
            }
        }
        size.set(x, y, z);
        if (on && (pack & kPackCenter))
            pos.set(pos.x - 0.4 * x, pos.y - 0.4 * y, pos.z - 0.4 * z);
    }
    getBounds(nullptr);
    // Centring may have changed pos after the matrices were first made, so they are rebuilt here,
    // including those of the children.
    updateGeometry(kVec3dZero, -1);
    if ((flags & 1) && parent != nullptr)
        parent->update(flags);
}

// The point arrives in the parent's coordinates and is passed on in this node's. Children are
// asked before the node itself, in order, and the first hit wins; a passive node is never the
// result, but its children can be.
mwDrawable* mwTransformable::pick(Vec3d point, PointerTracker* tracker)
{
    const Vec3d local = inverseLocal.transformPoint(point);
    // Only x and y are tested, edges included. A NaN coordinate fails the comparisons and so
    // counts as outside.
    if (!(off.x - size.x <= local.x && local.x <= off.x + size.x && off.y - size.y <= local.y
            && local.y <= off.y + size.y))
        return nullptr;
    for (uint16_t i = 0; i < childCount; ++i) {
        if (mwDrawable* hit = children[i]->pick(local, tracker))
            return hit;
    }
    if (mode & kModePassive)
        return nullptr;
    if (tracker != nullptr) {
        if (auto record = drawableServices().recordHit)
            record(tracker, this, local);
    }
    return this;
}

// Zero inside the box, otherwise the squared distance to its nearest edge or corner. For a box
// from (0, 0) to (4, 2) the point (7, -4) gives 3 * 3 + 4 * 4 = 25.
double mwTransformable::distanceSquared(double x, double y)
{
    const double dx = x < bounds.min.x ? x - bounds.min.x : (x > bounds.max.x ? x - bounds.max.x : 0.0);
    const double dy = y < bounds.min.y ? y - bounds.min.y : (y > bounds.max.y ? y - bounds.max.y : 0.0);
    return dx * dx + dy * dy;
}

void mwTransformable::draw(igVisualContext* context, float weight, int flags)
{
    (void)flags;
    if (context == nullptr)
        return;
    igMatrix44f matrix;
    for (int i = 0; i < 16; ++i)
        matrix.m[i] = static_cast<float>(localMatrix.m[i]);
    // The children draw relative to this matrix, so the matching pop has to come after the last of
    // them.
    context->pushMultMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, matrix);
    // A strip needs three vertices for its first triangle: with fewer, the
    // count numPt - 2 would be zero or negative, so nothing is drawn.
    if (numPt >= 3 && (mode & kModeDrawBack) && vertexArray != nullptr) {
        context->setColor(kBackgroundColor);
        context->setVertexArray(vertexArray);
        context->drawPrimitives(IG_GFX_DRAW_TRIANGLE_STRIP, numPt - 2, 0);
    }
    if (getToggle()) {
        for (uint16_t i = 0; i < childCount; ++i)
            children[i]->draw(context, weight, 0);
    } else if (childCount > 0) {
        children[0]->draw(context, weight, 0);
    }
    context->popMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
}

bool mwTransformable::needsRedraw()
{
    if (childCount == 0)
        return false;
    if (!getToggle())
        return children[0]->needsRedraw();
    bool any = false;
    // The call stands left of the ||, so each child is asked even after one has answered true.
    for (uint16_t i = 0; i < childCount; ++i)
        any = children[i]->needsRedraw() || any;
    return any;
}

namespace {

// These references, and the rotation state below, are shared by all nodes and not kept per node.
drawable_drag::Reference gPositionDrag;
drawable_drag::Reference gOffsetDrag;
drawable_drag::Reference gSizeDrag;
// dragRotation's remembered direction; a pause of more than kRotationRestart
// seconds starts a new one.
constexpr double kRotationRestart = 0.1;
Vec3d gRotationReference { 0.0, 1.0, 0.0 };
// So far in the past that the first drag always counts as a new one.
double gRotationTime = -1e300;

} // namespace

void mwTransformable::dragPosition(PointerTracker* tracker)
{
    if (tracker == nullptr)
        return;
    const Vec3d d = gPositionDrag.delta(drawable_drag::pointerOf(tracker));
    pos.set(pos.x + d.x, pos.y + d.y, pos.z + d.z);
    updateGeometry(kVec3dZero, -1);
    // Bit 1 carries the change upwards, so the bounds of the ancestors follow the move.
    update(1);
}

void mwTransformable::dragOffset(PointerTracker* tracker)
{
    if (tracker == nullptr)
        return;
    const Vec3d d = gOffsetDrag.delta(drawable_drag::pointerOf(tracker));
    // off and pos move by opposite amounts. A call to update would lose the new off, because
    // getBounds computes it again from the children; hence only the matrices are refreshed.
    off.set(off.x - d.x, off.y - d.y, off.z - d.z);
    pos.set(pos.x + d.x, pos.y + d.y, pos.z + d.z);
    updateGeometry(kVec3dZero, -1);
}

void mwTransformable::dragSize(PointerTracker* tracker)
{
    if (tracker == nullptr)
        return;
    const Vec3d d = gSizeDrag.delta(drawable_drag::pointerOf(tracker));
    scale.set(scale.x + d.x, scale.y + d.y, scale.z + d.z);
    // Bits 4 and 2: the whole tree is updated from the root down.
    update(6);
}

void mwTransformable::dragRotation(PointerTracker* tracker)
{
    if (tracker == nullptr)
        return;
    Vec3d p = drawable_drag::pointerOf(tracker);
    const double t = drawable_drag::now();
    // A vector this short has no usable direction to normalise.
    if (p.length() > 0.001) {
        p.normalize(p);
        // After a pause the reference becomes the current direction, so the angle is practically
        // zero and this call turns nothing.
        if (t - gRotationTime > kRotationRestart)
            gRotationReference = p;
        const Vec3d& r = gRotationReference;
        double cosine = r.x * p.x + r.y * p.y + r.z * p.z;
        // Rounding can push the product of two unit vectors slightly past 1, where acos would
        // return NaN.
        cosine = cosine > 1.0 ? 1.0 : (cosine < -1.0 ? -1.0 : cosine);
        const double theta = std::acos(cosine);
        // For nearly equal directions the cross product is close to zero and gives no reliable
        // axis.
        if (theta > 0.0001) {
            Vec3d axis;
            axis.normalize(Vec3d { p.y * r.z - p.z * r.y, p.z * r.x - p.x * r.z, p.x * r.y - p.y * r.x });
            // A quaternion holds half the angle: for a quarter turn both s and the cosine are
            // about 0.7071.
            const double s = std::sin(theta / 2);
            const Quaternion d(axis.x * s, axis.y * s, axis.z * s, std::cos(theta / 2));
            // The lines below write out the product d * q into rot. They need the old value whole,
            // hence the copy.
            const Quaternion q = rot;
            rot.x = d.w * q.x + d.x * q.w + d.y * q.z - d.z * q.y;
            rot.y = d.w * q.y - d.x * q.z + d.y * q.w + d.z * q.x;
            rot.z = d.w * q.z + d.x * q.y - d.y * q.x + d.z * q.w;
            rot.w = d.w * q.w - d.x * q.x - d.y * q.y - d.z * q.z;
            // Bit 2 updates the children; bit 8 has no branch in this method and is merely passed
            // down. The second call then goes up through the parents.
            update(10);
            update(1);
        }
    }
    gRotationReference = p;
    gRotationTime = t;
}

// ---- text form

void mwTransformable::write(std::u16string& text, int depth)
{
    DrawableWriter out(text);
    writeHeader(out, depth);
    writeFields(out, depth);
    for (uint16_t i = 0; i < childCount; ++i)
        children[i]->write(text, depth + 1);
    out.indent(depth);
    out.text(u"} // ");
    out.text(getClassName());
    out.text(u":");
    out.text(name);
    out.newline();
}

// readFields takes these values by position, so the order here and there must change together.
void mwTransformable::writeFields(DrawableWriter& out, int depth)
{
    mwDrawable::writeFields(out, depth);
    out.indent(depth);
    out.text(u"    [off]     ");
    out.number(off.x);
    out.text(u" ");
    out.number(off.y);
    out.text(u" ");
    out.number(off.z);
    out.newline();
    out.indent(depth);
    out.text(u"    [rot]     ");
    out.number(rot.x);
    out.text(u" ");
    out.number(rot.y);
    out.text(u" ");
    out.number(rot.z);
    out.text(u" ");
    out.number(rot.w);
    out.newline();
    out.indent(depth);
    out.text(u"    [pack]    ");
    out.text(printFlags(packFlagTable, 10, pack));
    out.newline();
}

void mwTransformable::readFields(DrawableReader& in)
{
    mwDrawable::readFields(in);
    // The label is read and dropped without being compared.
    in.token();
    off.x = in.number();
    off.y = in.number();
    off.z = in.number();
    in.token();
    rot.x = in.number();
    rot.y = in.number();
    rot.z = in.number();
    rot.w = in.number();
    in.token();
    pack = parseFlags(packFlagTable, 10, in.token());
}

void mwTransformable::read(DrawableReader& in)
{
    readName(in);
    std::u16string word = in.token();
    if (word.empty() || word[0] != u'{') {
        if (!in.stopped())
            in.message(u"read error on mwTransformable: missing open bracket");
        return;
    }
    readFields(in);
    // word still holds the opening bracket on the first turn. The closing bracket is tested before
    // the end of input, so a node whose bracket is the very last word still counts as complete.
    for (;;) {
        if (!word.empty() && word[0] == u'}')
            return;
        if (in.atEnd()) {
            if (!in.stopped())
                in.message(u"read error on mwTransformable: missing close bracket");
            return;
        }
        word = in.token();
        // Words that start neither a child nor the end of this node are passed over.
        if (word.empty() || word[0] != u'<')
            continue;
        if (childCount >= DrawableReader::kMaxChildren) {
            in.stop(u"read error on mwTransformable: more than 65535 children");
            return;
        }
        mwDrawable* child = createDrawable(word);
        if (child == nullptr) {
            in.message(u"error reading: unknown type ", word);
            continue;
        }
        if (!in.enter()) {
            // The child has not been added yet, so the destructor would not reach it.
            delete child;
            return;
        }
        // Added before it is read, so the child knows its parent meanwhile and the tree owns it
        // even if its text breaks off.
        addChild(child);
        child->read(in);
        in.leave();
    }
}
