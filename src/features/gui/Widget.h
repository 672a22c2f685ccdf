// mwWidget: the base of the on-screen controls. A control is a drawable of
// the GUI tree bound to two registry values: the source it shows and the
// destination it writes when the pointer tracker presses, holds, drags or
// releases it. The base keeps the binding, the skin rectangle (texels of a
// 256 x 256 skin whose rows stack the normal, pressed and highlighted looks
// of a control, one rectangle height apart), the change stamp that decides
// when the control is drawn again, and a slide-in/slide-out animation.
//
// Controls are read from "gui.ini", an outside file: a path that names no
// setting, a bad number or a texture word out of range is logged and left
// null or 0. Main thread only (drawing, picking and pointer dispatch run in
// the frame step).
#pragma once

#include "common/dbase/Drawable.h"

#include <cstdint>
#include <string>

class TextureTable;
class mwValue;

// The change counter of the current frame (the registry's change counter).
uint32_t currentFrame();

// Where controls find their skin: the texture table, null for the one made
// by graphics start-up. For tests and tools only: the program keeps null.
void setWidgetTextureTable(TextureTable* table);
TextureTable* widgetTextureTable();

// The registry root the controls' paths are looked up from (the current
// arena's root).
mwValue* widgetSettingsRoot();

// Texels of the skin: a texture rectangle's corner is placed over the
// texel's centre on a 255-texel span and its extent is two texels short on a
// 256-texel span, so a bilinear sample never bleeds into the neighbouring
// rectangle.
constexpr double kSkinCornerSpan = 255.0;
constexpr double kSkinExtentSpan = 256.0;

struct TextureRect {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

class mwWidget : public mwDrawable {
public:
    static constexpr uint32_t kTypeCode = 0x41000000;
    // Slide counter: 0 idle, 1 to 255 running; pickable again from 251 on.
    static constexpr uint8_t kSlideDone = 255;
    static constexpr uint8_t kSlidePickable = 251;
    static constexpr uint8_t kSlideOut = 0x80;
    // The longest value text a binding hands to the destination's parser.
    static constexpr size_t kMaxValueText = 255;

    explicit mwWidget(mwValue* node = nullptr);
    ~mwWidget() override;

    const char16_t* getClassName() const override { return u"mwWidget"; }
    uint32_t getTypeCode() const override { return kTypeCode; }
    void readFields(DrawableReader& in) override;
    void writeFields(DrawableWriter& out, int depth) override;
    mwTransformable* getParent() override { return parent; }
    void setParent(mwTransformable* newParent) override { parent = newParent; }
    mwDrawable* pick(Vec3d point, PointerTracker* tracker) override;
    void updateGeometry(const Vec3d& origin, int index) override;
    void draw(igVisualContext* context, float weight, int level) override;
    bool needsRedraw() override;
    void pointerEnter(PointerTracker* tracker) override;
    void pointerLeave(PointerTracker* tracker) override;

    virtual void setSource(mwValue* value) { source = value; }
    virtual void setDestination(mwValue* value) { destination = value; }
    virtual void animateIn();
    virtual void animateOut();

    // Stamps the control with the current frame: it is drawn in this pass.
    void stamp();
    // Whether this pass draws the control: always in a full redraw of the
    // GUI (weight 1: the frame passes clear the GUI and draw all of it every
    // frame) or at a level above 0, otherwise only when it changed lately.
    bool drawnInPass(float weight, int level) const
    {
        return weight >= 1.0f || level >= 1 || changeStamp == currentFrame();
    }
    // Sets, clears or tests mode bits.
    void setMode(uint32_t bits) { mode |= bits; }
    void clearMode(uint32_t bits) { mode &= ~bits; }
    bool hasMode(uint32_t bits) const { return (mode & bits) != 0; }

    // Hands the source to the destination: nothing but a notice without a
    // source, 1 - source for a float source, else the source's value text
    // parsed into the destination (a text the destination cannot take is
    // logged and leaves it as it was).
    void applyBinding();

    mwTransformable* parent = nullptr;
    mwValue* source = nullptr; // not owned
    mwValue* destination = nullptr; // not owned
    TextureRect texRect;
    uint8_t slideCounter = 0;
    uint8_t slideDirection = 0;
    uint32_t changeStamp = 0;

protected:
    // The base strip over pos +- size with the skin rectangle's corners.
    void buildStrip();
    // Binds the skin when the control has one.
    void bindSkin(igVisualContext* context);
    // The strip in white with the pressed or highlighted skin row.
    void drawStrip(igVisualContext* context);
    // Model-view push of the slide offset; false when no slide runs.
    bool pushSlide(igVisualContext* context);
    void popSlide(igVisualContext* context);

private:
    // The value a path token of the text form names, or null.
    mwValue* lookUp(const std::u16string& token, DrawableReader& in);
    // The token that names value in the text form ("?" for none).
    std::u16string pathOf(const mwValue* value) const;
};

// True when value changed in this pass or the previous one.
bool changedLately(const mwValue* value);
// A number's range children and named constants, or a struct's children.
int32_t settingChildCount(const mwValue* value);
mwValue* settingChild(const mwValue* value, int32_t index);
