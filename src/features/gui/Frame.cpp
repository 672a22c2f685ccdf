/*
 * Builds, saves and draws the containers that hold the on-screen controls. A frame gets its
 * contents either from a tree file, through the factories registered at the end, or from a
 * settings node, whose subtree build walks recursively. Source and destination are plain pointers
 * into the settings tree; the text form keeps them as paths, which are looked up again from the
 * settings root on reading. Windows wrap the shared draw in their own blending state, and tab sets
 * settle which tab is open before the frame's own update runs.
 */
#include "features/gui/Frame.h"

#include "common/dbase/DrawableText.h"
#include "common/registry/RegistryLog.h"
#include "common/registry/Value.h"
#include "features/gui/Scales.h"
#include "kit/graphics/igVertexArray.h"
#include "kit/graphics/igVisualContext.h"
#include "kit/graphics/igVisualContextEnums.h"

#include <string>

namespace {

constexpr uint16_t kBackgroundPoints = 4;

void frameConsole(const std::u16string& line)
{
    registryLog(RegistryChannel::StandardOutput, line);
}

std::u16string nameOf(const mwValue* value)
{
    return value != nullptr ? std::u16string(value->nameText()) : std::u16string(u"<undef>");
}

// Turns a path from a tree file into a setting. "?" is what pathOf writes for an absent binding,
// so it gives null without a message, as an empty token does. Another path that is not found is
// reported to the reader, and the binding stays null.
mwValue* lookUp(const std::u16string& token, DrawableReader& in)
{
    if (token.empty() || token == u"?")
        return nullptr;
    mwValue* root = widgetSettingsRoot();
    mwValue* found = root != nullptr ? root->find(std::u16string_view(token)) : nullptr;
    if (found == nullptr)
        in.message(u"no setting " + token);
    return found;
}

std::u16string pathOf(const mwValue* value)
{
    return value != nullptr ? value->getPath() : std::u16string(u"?");
}

} // namespace

mwFrame::mwFrame(mwValue* node)
    : mwTransformable(kModeActive, kFramePack)
    , source(node)
    , destination(node)
{
    setNumPt(kBackgroundPoints, 0, nullptr);
    if (node != nullptr) {
        name = node->nameText();
        build(node, true);
    }
}

// Mirrors writeFields: after the base fields come two pairs, a label and a path. The label tokens
// are dropped unchecked, so the order of the pairs alone tells source from destination.
void mwFrame::readFields(DrawableReader& in)
{
    mwTransformable::readFields(in);
    in.token();
    source = lookUp(in.token(), in);
    in.token();
    destination = lookUp(in.token(), in);
}

void mwFrame::writeFields(DrawableWriter& out, int depth)
{
    mwTransformable::writeFields(out, depth);
    out.indent(depth);
    out.text(u"    [src]    ");
    out.text(pathOf(source));
    out.newline();
    out.indent(depth);
    out.text(u"    [dst]    ");
    out.text(pathOf(destination));
    out.newline();
}

// size is a half extent: off.x 50 with size.x 20 runs from 30 to 70. The corners zigzag (left
// bottom, left top, right bottom, right top), which is the order of a triangle strip.
void mwFrame::updateGeometry(const Vec3d& origin, int index)
{
    mwTransformable::updateGeometry(origin, index);
    if (vertexArray == nullptr || numPt < kBackgroundPoints)
        return;
    const float left = static_cast<float>(off.x - size.x), right = static_cast<float>(off.x + size.x);
    const float bottom = static_cast<float>(off.y - size.y), top = static_cast<float>(off.y + size.y);
    const float z = static_cast<float>(off.z);
    vertexArray->setPosition(0, igVec3f { left, bottom, z });
    vertexArray->setPosition(1, igVec3f { left, top, z });
    vertexArray->setPosition(2, igVec3f { right, bottom, z });
    vertexArray->setPosition(3, igVec3f { right, top, z });
}

void mwFrame::draw(igVisualContext* context, float weight, int level)
{
    if (context != nullptr && (mode & kModeDrawBack) != 0)
        context->setTextureEnabled(0, false);
    mwTransformable::draw(context, weight, level);
}

void mwWindow::draw(igVisualContext* context, float weight, int level)
{
    if (context == nullptr)
        return;
    const bool blending = context->getBlendingEnabled();
    // These two locals hold blend factors and hide the frame's setting pointers of the same names.
    // A state newly changed in this method also has to be read here and put back after the draw.
    const int source = context->getBlendSourceFunction();
    const int destination = context->getBlendDestinationFunction();
    const int texturing = context->getTextureFunction(0);
    context->setBlendingEnabled(true);
    context->setBlendFunctions(IG_GFX_BLENDING_FUNCTION_SOURCE_ALPHA, IG_GFX_BLENDING_FUNCTION_ONE_MINUS_SOURCE_ALPHA);
    context->setTextureFunction(0, IG_GFX_TEXTURE_FUNCTION_MODULATE);
    mwFrame::draw(context, weight, level);
    context->setTextureFunction(0, texturing);
    context->setBlendFunctions(source, destination);
    context->setBlendingEnabled(blending);
}

void mwFrame::build(mwValue* node, bool isRoot, int depth)
{
    if (node == nullptr)
        return;
    // The outermost call has depth 0, so level 32 is still built and level 33 is refused. This
    // bounds the recursion.
    if (depth > kMaxBuildDepth) {
        frameConsole(u"not building " + nameOf(node) + u", nested too deeply\n");
        return;
    }
    if (node->isStruct()) {
        mwFrame* target = this;
        if (!isRoot) {
            target = new mwFrame(nullptr);
            // The new frame is attached before it is filled, so a refused one is deleted while
            // still empty and its subtree is never walked.
            if (!addChild(target)) {
                delete target;
                return;
            }
        }
        target->name = node->nameText();
        for (int32_t i = 0; i < node->childCount(); ++i)
            target->build(node->childAt(i), false, depth + 1);
        return;
    }
    // Names have to be unique among the controls, since children are found by name. Groups have
    // returned above and do not pass this test.
    if (findChild(node->nameText()) != nullptr) {
        frameConsole(u"not adding " + nameOf(node) + u", already present\n");
        return;
    }
    mwDrawable* control = nullptr;
    switch (node->kind()) {
    case mwKind::Bool:
        control = new mwCheckBox(node);
        break;
    case mwKind::Int:
    case mwKind::Float:
    case mwKind::Double: {
        // A number counts as a range when its first member is called "min"; the scale then takes
        // its limits from the first two members by position. With other members, or none, it
        // becomes a box with a button for each.
        mwValue* first = settingChild(node, 0);
        if (first != nullptr && first->nameText() == u"min") {
            control = new mwScale(node);
            break;
        }
        auto* box = new mwButtonBox;
        box->name = node->nameText();
        if (!addChild(box)) {
            delete box;
            return;
        }
        for (int32_t i = 0, n = settingChildCount(node); i < n; ++i) {
            auto* button = new mwButton(nullptr);
            button->name = settingChild(node, i)->nameText();
            if (!box->addChild(button))
                delete button;
        }
        return;
    }
    case mwKind::String:
        // During the constructor's call to build, virtual calls resolve to mwFrame, so strings met
        // there become labels. A button is made only when build runs on a finished button box.
        if (getTypeCode() == mwButtonBox::kTypeCode)
            control = new mwButton(node);
        else
            control = new mwLabel(node);
        break;
    default:
        frameConsole(
            u"unknown type " + (node->type != nullptr ? node->type->name() : std::u16string(u"<undef>")) + u"\n");
        return;
    }
    if (!addChild(control))
        delete control;
}

void mwButtonBox::read(DrawableReader& in)
{
    mwFrame::read(in);
    update(2);
}

// Picks the open tab from children 1 onwards; child 0 is the fallback when none of them is on, and
// it is not switched off here.
void mwTabSet::chooseTab()
{
    if (childCount == 0)
        return;
    mwDrawable* chosen = children[0];
    uint32_t latest = 0;
    bool found = false;
    for (uint16_t i = 1; i < childCount; ++i) {
        mwDrawable* child = children[i];
        // This test has to precede the cast below, because the toggle field belongs to
        // transformables.
        if ((child->getTypeCode() & mwTransformable::kTypeCode) == 0)
            continue;
        // The stamp of the last write, taken before the read: evaluating a
        // stale toggle stamps it with the current frame.
        mwValue* toggleValue = static_cast<mwTransformable*>(child)->toggle;
        const uint32_t stamp = toggleValue != nullptr ? toggleValue->changeStamp : 0;
        if (!child->getToggle())
            continue;
        // Stamps are frame numbers: the latest is the one the fewest frames ago.
        if (!found || currentFrame() - stamp < currentFrame() - latest) {
            chosen = child;
            latest = stamp;
            found = true;
        }
    }
    // Only toggles in the wrong state are written, because writes are what the stamps record and
    // the next choice depends on them.
    for (uint16_t i = 1; i < childCount; ++i) {
        if (children[i] != chosen && children[i]->getToggle())
            children[i]->setToggle(false);
    }
    if (!chosen->getToggle())
        chosen->setToggle(true);
}

void mwTabSet::update(int flags)
{
    chooseTab();
    mwFrame::update(flags);
}

bool registerWidgetClasses()
{
    struct Entry {
        const char16_t* tag;
        DrawableFactory make;
    };
    // The casts give the lambdas one return type, and having no captures they convert to the
    // factory type.
    const Entry entries[] = {
        { u"<mwArrow>", [] { return static_cast<mwDrawable*>(new mwArrow); } },
        { u"<mwButton>", [] { return static_cast<mwDrawable*>(new mwButton); } },
        { u"<mwLabel>", [] { return static_cast<mwDrawable*>(new mwLabel); } },
        { u"<mwCheckBox>", [] { return static_cast<mwDrawable*>(new mwCheckBox); } },
        { u"<mwSeries>", [] { return static_cast<mwDrawable*>(new mwSeries); } },
        { u"<mwScale>", [] { return static_cast<mwDrawable*>(new mwScale); } },
        { u"<mwBoxScale>", [] { return static_cast<mwDrawable*>(new mwBoxScale); } },
        { u"<mwSlider>", [] { return static_cast<mwDrawable*>(new mwSlider); } },
        { u"<mwBarScale>", [] { return static_cast<mwDrawable*>(new mwBarScale); } },
        { u"<mwDrive>", [] { return static_cast<mwDrawable*>(new mwDrive); } },
        { u"<mwCompass>", [] { return static_cast<mwDrawable*>(new mwCompass); } },
        { u"<mwDial>", [] { return static_cast<mwDrawable*>(new mwDial); } },
        { u"<mwFrame>", [] { return static_cast<mwDrawable*>(new mwFrame); } },
        { u"<mwButtonBox>", [] { return static_cast<mwDrawable*>(new mwButtonBox); } },
        { u"<mwWindow>", [] { return static_cast<mwDrawable*>(new mwWindow); } },
        { u"<mwTabSet>", [] { return static_cast<mwDrawable*>(new mwTabSet); } },
    };
    bool all = true;
    // The call stands left of && so that one unknown tag does not keep the remaining classes from
    // being registered.
    for (const Entry& entry : entries)
        all = registerDrawableFactory(entry.tag, entry.make) && all;
    return all;
}
