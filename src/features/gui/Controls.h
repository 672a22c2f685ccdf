// The plain on-screen controls: push buttons, check boxes, labels, the
// compass, the dial and the arrow. Each differs from mwWidget in its press
// (trigger), release and hold (sustain) reactions from the pointer tracker
// and in its drawing. Console lines ("setting ...", "no source for ...") go
// to the registry's standard-output channel. Main thread only.
#pragma once

#include "features/gui/Widget.h"

// An ACTIVE button (the default) applies its binding when pressed, any
// other one when released.
class mwButton : public mwWidget {
public:
    static constexpr uint32_t kTypeCode = 0x41000001;

    explicit mwButton(mwValue* node = nullptr);
    const char16_t* getClassName() const override { return u"mwButton"; }
    uint32_t getTypeCode() const override { return kTypeCode; }
    void trigger(PointerTracker* tracker) override;
    void release(PointerTracker* tracker) override;
};

// Shows its source's value text (the text is kept; drawing text is left to
// the window layer).
class mwLabel : public mwWidget {
public:
    static constexpr uint32_t kTypeCode = 0x41000002;
    static constexpr size_t kTextCapacity = 32;

    explicit mwLabel(mwValue* node = nullptr);
    const char16_t* getClassName() const override { return u"mwLabel"; }
    uint32_t getTypeCode() const override { return kTypeCode; }
    void draw(igVisualContext* context, float weight, int level) override;
    void trigger(PointerTracker* tracker) override { mwDrawable::trigger(tracker); }
    void release(PointerTracker* tracker) override { mwDrawable::release(tracker); }

    std::u16string text;
};

// Flips its destination from its source on each press; drawn pressed while
// the source is on.
class mwCheckBox : public mwWidget {
public:
    static constexpr uint32_t kTypeCode = 0x41000003;

    explicit mwCheckBox(mwValue* node = nullptr);
    const char16_t* getClassName() const override { return u"mwCheckBox"; }
    uint32_t getTypeCode() const override { return kTypeCode; }
    void draw(igVisualContext* context, float weight, int level) override;
    void trigger(PointerTracker* tracker) override;
    void release(PointerTracker* tracker) override;
};

// Turned about the screen normal by its source in degrees. A press on a
// compass with a destination (the autopilot's heading) turns the view north
// up: the autopilot flies to the current place, range and tilt with the
// destination at 0.
class mwCompass : public mwWidget {
public:
    static constexpr uint32_t kTypeCode = 0x4100000a;

    explicit mwCompass(mwValue* node = nullptr);
    const char16_t* getClassName() const override { return u"mwCompass"; }
    uint32_t getTypeCode() const override { return kTypeCode; }
    void draw(igVisualContext* context, float weight, int level) override;
    void trigger(PointerTracker* tracker) override;
    void release(PointerTracker*) override { }
    void sustain(PointerTracker*) override { }
};

// A half-transparent ring of 32 segments, round on the screen. Dragged, it
// turns the view: the pointer's angle from the ring's top, clockwise, sets
// its destination (a turning rate) to angle / 90 degrees, clamped to -1..1.
class mwDial : public mwWidget {
public:
    static constexpr uint32_t kTypeCode = 0x4100000d;
    static constexpr uint16_t kRingPoints = 64;
    static constexpr uint32_t kRingColor = 0x80FFFFFF; // white, half transparent
    static constexpr double kInnerRadius = 0.6; // of the outer one

    explicit mwDial(mwValue* node = nullptr);
    const char16_t* getClassName() const override { return u"mwDial"; }
    uint32_t getTypeCode() const override { return kTypeCode; }
    void updateGeometry(const Vec3d& origin, int index) override;
    // Only the ring's disc takes the pointer, not the corners of its box.
    mwDrawable* pick(Vec3d point, PointerTracker* tracker) override;
    // With a skin, the ring's rectangle of it is laid around the ring (the
    // looks of the pointer over it and pressed as other controls have);
    // without one, the plain ring.
    void draw(igVisualContext* context, float weight, int level) override;
    void trigger(PointerTracker* tracker) override;
    void release(PointerTracker* tracker) override { mwDrawable::release(tracker); }
    void sustain(PointerTracker* tracker) override;
};

// Eight points and no geometry of its own; made without a settings node.
class mwArrow : public mwWidget {
public:
    mwArrow();
    const char16_t* getClassName() const override { return u"mwArrow"; }
    void updateGeometry(const Vec3d&, int) override { }
    void trigger(PointerTracker* tracker) override { mwDrawable::trigger(tracker); }
    void release(PointerTracker* tracker) override { mwDrawable::release(tracker); }
};
