// mwTransformable: the container drawable. It owns an ordered list of child
// drawables, places them with a local transform (scale, then rotation, then
// translation to pos; row vectors), keeps the box of the children in its
// parent's frame, lays children out in a row or column by its pack flags,
// and holds the registry bool "toggle" that chooses all children (on) or the
// first only (off). The GUI tree, the quad-tree layers and the on-screen
// control frames derive from it. Main thread only.
#pragma once

#include "common/base/Matrix44d.h"
#include "common/base/Quaternion.h"
#include "common/dbase/Drawable.h"

enum PackFlag : uint32_t {
    kPackLeft = 0x1,
    kPackRight = 0x2,
    kPackTop = 0x4,
    kPackBottom = 0x8,
    kPackFillX = 0x10,
    kPackFillY = 0x20,
    kPackGrow = 0x40,
    kPackShrink = 0x80,
    kPackCenter = 0x100,
    kPackAlignChildren = 0x200,
};

class mwTransformable : public mwDrawable {
public:
    static constexpr uint32_t kTypeCode = 0x10000000;

    explicit mwTransformable(uint32_t initialMode = 0, uint32_t initialPack = 0);
    ~mwTransformable() override;

    const char16_t* getClassName() const override { return u"mwTransformable"; }
    uint32_t getTypeCode() const override { return kTypeCode; }
    void write(std::u16string& out, int depth) override;
    void readFields(DrawableReader& in) override;
    void writeFields(DrawableWriter& out, int depth) override;
    bool getToggle() override;
    void setToggle(bool on) override;
    void read(DrawableReader& in) override;
    mwTransformable* getParent() override { return parent; }
    void setParent(mwTransformable* newParent) override { parent = newParent; }
    // Inclusive box test around off in the local frame; children first.
    mwDrawable* pick(Vec3d point, PointerTracker* tracker) override;
    double distanceSquared(double x, double y) override;
    BoxQuery* getBounds(BoxQuery* out) override;
    void updateGeometry(const Vec3d& origin, int index) override;
    // Bits: 4 from the root, 2 children first, 1 on to the parent afterwards.
    void update(int flags) override;
    void draw(igVisualContext* context, float weight, int flags) override;
    bool needsRedraw() override;
    void dragPosition(PointerTracker* tracker) override;
    void dragOffset(PointerTracker* tracker) override;
    void dragRotation(PointerTracker* tracker) override;
    void dragSize(PointerTracker* tracker) override;
    // Appends and adopts child. False (nothing changed) at 65535 children.
    virtual bool addChild(mwDrawable* child);

    // The first direct child named name, or null.
    mwDrawable* findChild(std::u16string_view childName) const;

    mwTransformable* parent = nullptr;
    mwDrawable** children = nullptr; // owned, childCount entries
    uint16_t childCount = 0;
    uint32_t childCapacity = 0; // slots of children
    uint32_t pack = 0;
    BoxQuery bounds;
    Vec3d off;
    Vec3d scale { 1.0, 1.0, 1.0 };
    Quaternion rot;
    Matrix44d localMatrix = kMatrix44dIdentity;
    Matrix44d inverseLocal = kMatrix44dIdentity;
    Matrix44d inverseWorld = kMatrix44dIdentity;
    mwValue* toggle = nullptr; // bool "toggle", owned; null without a registry
    bool plainToggle = true; // the flag when there is no registry

    // The background strip's colour: white, half transparent (packed RGBA).
    static constexpr uint32_t kBackgroundColor = 0x80FFFFFF;
};
