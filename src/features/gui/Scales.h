// The ranged controls: mwScale and its variants series, box, slider, bar and
// drive pad. A scale shows its source as a fraction of a range (read once
// from the source's first two children, "min" and "max") and writes its
// destination from where the pointer drags it. Dragging maps the control's
// width (or height, VERTICAL) to the range with a dead band at each end:
// the first 10% give min and the last ~13% give max. Main thread only.
#pragma once

#include "features/gui/Controls.h"

class mwScale : public mwWidget {
public:
    static constexpr uint32_t kTypeCode = 0x41000005;
    // The drag's dead band and stretch: v = min + (max - min) (f - 0.1) 1.3.
    static constexpr double kDeadBand = 0.1;
    static constexpr double kStretch = 1.3;

    explicit mwScale(mwValue* node = nullptr);
    const char16_t* getClassName() const override { return u"mwScale"; }
    uint32_t getTypeCode() const override { return kTypeCode; }
    void draw(igVisualContext* context, float weight, int level) override;
    void trigger(PointerTracker* tracker) override;
    void release(PointerTracker*) override { }
    void sustain(PointerTracker* tracker) override;
    void pointerEnter(PointerTracker* tracker) override;
    void pointerLeave(PointerTracker* tracker) override;

    // The source's place in the range (ACTIVE: counted from the top);
    // keeps the source stamped so the scale is drawn in the next pass too.
    void readFraction();

    std::u16string text;
    mwButton knob;
    double min = 0.0;
    double max = 0.0;
    double fraction = 0.0;
    double value = 0.0;

protected:
    // min and max from the source's first two children when both are 0.
    void readRange();
};

// A scale drawn before its fraction is read.
class mwSeries : public mwScale {
public:
    static constexpr uint32_t kTypeCode = 0x41000004;

    explicit mwSeries(mwValue* node = nullptr)
        : mwScale(node)
    {
    }
    const char16_t* getClassName() const override { return u"mwSeries"; }
    uint32_t getTypeCode() const override { return kTypeCode; }
    void draw(igVisualContext* context, float weight, int level) override;
};

// An L of the skin scaled by the fractional part of the value, the next
// coarser scale fading in over the second half of each unit.
class mwBoxScale : public mwScale {
public:
    static constexpr double kInnerCorner = 0.6; // of the half-size, from the centre

    explicit mwBoxScale(mwValue* node = nullptr);
    const char16_t* getClassName() const override { return u"mwBoxScale"; }
    void updateGeometry(const Vec3d& origin, int index) override;
    void draw(igVisualContext* context, float weight, int level) override;
};

// A vertical track with a knob at the fraction.
class mwSlider : public mwScale {
public:
    static constexpr uint32_t kTypeCode = 0x41000006;
    static constexpr TextureRect kKnobRect { 156, 120, 20, 20 };
    static constexpr TextureRect kShadowRect { 176, 120, 20, 20 };
    // The knob travels over the middle 80% of the track.
    static constexpr double kTravel = 0.8;

    explicit mwSlider(mwValue* node = nullptr);
    const char16_t* getClassName() const override { return u"mwSlider"; }
    uint32_t getTypeCode() const override { return kTypeCode; }
    void updateGeometry(const Vec3d& origin, int index) override;
    void draw(igVisualContext* context, float weight, int level) override;
    void trigger(PointerTracker* tracker) override;
    void release(PointerTracker* tracker) override;

    mwLabel shadow;
};

// A bar to the fraction with a high mark that jumps up at once and decays
// slowly, and a low mark that does the reverse.
class mwBarScale : public mwScale {
public:
    static constexpr uint32_t kTypeCode = 0x41000007;
    static constexpr uint16_t kBarVertices = 12;
    static constexpr double kDecay = 0.99; // per drawn frame
    static constexpr double kMarkHalfWidth = 0.01; // of the bar's width

    explicit mwBarScale(mwValue* node = nullptr);
    ~mwBarScale() override;
    const char16_t* getClassName() const override { return u"mwBarScale"; }
    uint32_t getTypeCode() const override { return kTypeCode; }
    void draw(igVisualContext* context, float weight, int level) override;

    double low = 1.0;
    double high = 0.0;
    igVertexArray* bar = nullptr; // counted reference
};

// A pad that steers root.gui.dx and dy while the pointer holds it.
class mwDrive : public mwScale {
public:
    static constexpr uint32_t kTypeCode = 0x41000009;
    static constexpr double kStep = 0.05; // pulled towards 0, a dead centre
    static constexpr double kDeadZoneSquared = 0.01;
    static constexpr double kRateScale = 0.5;
    static constexpr double kKnobTravel = 0.99;

    explicit mwDrive(mwValue* node = nullptr);
    const char16_t* getClassName() const override { return u"mwDrive"; }
    uint32_t getTypeCode() const override { return kTypeCode; }
    void updateGeometry(const Vec3d& origin, int index) override;
    void draw(igVisualContext* context, float weight, int level) override;
    void trigger(PointerTracker* tracker) override;
    void release(PointerTracker* tracker) override;
    void sustain(PointerTracker* tracker) override;

    double dx = 0.0;
    double dy = 0.0;
};
