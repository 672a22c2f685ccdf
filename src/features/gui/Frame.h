// mwFrame: the container of the on-screen controls. A frame is a
// transformable that lays out controls and other frames and shows all of
// them or only the first by its "toggle". It may be bound to a registry
// node, and a frame made from a node builds a whole control panel from the
// node's subtree: a nested frame per group, a check box per bool, a scale
// per number with a range, a box of buttons per number with named choices,
// and a button or label per string. Settings trees can nest deeply: the
// builder stops at kMaxBuildDepth levels with a console line. Main thread
// only.
#pragma once

#include "common/dbase/Transformable.h"

class mwValue;

class mwFrame : public mwTransformable {
public:
    static constexpr uint32_t kTypeCode = 0x91000000;
    static constexpr uint32_t kFramePack = kPackTop | kPackGrow | kPackShrink | kPackCenter | kPackAlignChildren;
    static constexpr int kMaxBuildDepth = 32;

    explicit mwFrame(mwValue* node = nullptr);

    const char16_t* getClassName() const override { return u"mwFrame"; }
    uint32_t getTypeCode() const override { return kTypeCode; }
    void readFields(DrawableReader& in) override;
    void writeFields(DrawableWriter& out, int depth) override;
    void updateGeometry(const Vec3d& origin, int index) override;
    // The transformable's draw with the background untextured.
    void draw(igVisualContext* context, float weight, int level) override;

    // The panel builder (isRoot: the node's members go into this frame).
    void build(mwValue* node, bool isRoot, int depth = 0);

    mwValue* source = nullptr; // not owned
    mwValue* destination = nullptr; // not owned
};

// A row of buttons; laid out once it has been read.
class mwButtonBox : public mwFrame {
public:
    static constexpr uint32_t kTypeCode = 0x91000001;

    mwButtonBox()
        : mwFrame(nullptr)
    {
    }
    const char16_t* getClassName() const override { return u"mwButtonBox"; }
    uint32_t getTypeCode() const override { return kTypeCode; }
    void read(DrawableReader& in) override;
};

class mwWindow : public mwFrame {
public:
    static constexpr uint32_t kTypeCode = 0x91000003;

    mwWindow()
        : mwFrame(nullptr)
    {
    }
    const char16_t* getClassName() const override { return u"mwWindow"; }
    uint32_t getTypeCode() const override { return kTypeCode; }
    // The whole GUI over the scene: the skins' alpha blends over what is
    // beneath and modulates the controls' colours; the state is restored.
    void draw(igVisualContext* context, float weight, int level) override;
};

// Tabs: the first child always shows; of the others only the one whose
// toggle was switched on last stays open.
class mwTabSet : public mwFrame {
public:
    static constexpr uint32_t kTypeCode = 0x91000004;

    mwTabSet()
        : mwFrame(nullptr)
    {
    }
    const char16_t* getClassName() const override { return u"mwTabSet"; }
    uint32_t getTypeCode() const override { return kTypeCode; }
    void update(int flags) override;

    // Opens the latest switched-on tab and closes the others.
    void chooseTab();
};

// Registers the classes behind the sixteen control and frame tags of the
// GUI tree ("<mwButton>" ... "<mwTabSet>") with the drawable factory.
// Returns false when a tag is unknown to the factory.
bool registerWidgetClasses();
