/*
 * Implements what the on-screen controls share: the binding to registry values, the text form, the
 * skinned strip, the slide and picking. readFields resolves two paths into source and destination,
 * and applyBinding later carries the value from one to the other. updateGeometry writes the strip
 * from pos, size and texRect; draw only shifts and paints it, so it has to run again after any of
 * those change. In a partial pass draw skips a control whose stamp is not the current frame, and
 * needsRedraw sets that stamp, so it comes first. Drawing also advances the slide counter, which
 * in turn gates pick.
 */
#include "features/gui/Widget.h"

#include "common/dbase/DrawableServices.h"
#include "common/dbase/DrawableText.h"
#include "common/dbase/Transformable.h"
#include "common/registry/RegistryLog.h"
#include "common/registry/SettingNumber.h"
#include "common/registry/Value.h"
#include "common/shell/FrameGlobals.h"
#include "globe/GraphicsStartup.h"
#include "globe/TextureTable.h"
#include "kit/core/igMath.h"
#include "kit/graphics/igVertexArray.h"
#include "kit/graphics/igVisualContext.h"
#include "kit/graphics/igVisualContextEnums.h"
#include "navigation/InputSettings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace {

TextureTable* gTextures = nullptr;

// A texture-matrix x offset that is not quite 0: the skin's rows differ in v only.
constexpr float kRowShiftX = 0.000000001f;
constexpr uint32_t kWidgetOpaqueWhite = 0xFFFFFFFF;

void widgetConsole(const std::u16string& line)
{
    registryLog(RegistryChannel::StandardOutput, line);
}

std::u16string nameOrUndef(const mwValue* value)
{
    return value != nullptr ? std::u16string(value->nameText()) : std::u16string(u"<undef>");
}

bool isTransformable(mwDrawable* drawable)
{
    return drawable != nullptr && (drawable->getTypeCode() & mwTransformable::kTypeCode) != 0;
}

// A texture word of the text form: a whole number in 0 .. 2^32 - 1; anything
// else is logged and read as 0.
uint32_t textureWord(DrawableReader& in)
{
    const double number = in.number();
    // The range test is negated so that NaN fails it too; casting NaN or a double outside the
    // range to uint32_t is undefined. A fraction is cut off, so 20.7 is read as 20.
    if (!(number >= 0.0 && number <= 4294967295.0)) {
        in.message(u"parse error: texture word out of range");
        return 0;
    }
    return static_cast<uint32_t>(number);
}

std::u16string decimal(uint32_t value)
{
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

// True when text, whole, begins the name of one of value's constants: the
// registry then copies that constant into value (and notifies nothing).
bool namesConstant(const mwValue& value, std::u16string_view text)
{
    // The match is by prefix, so the text "le" is enough for a constant named "left". Empty text
    // begins every name, which is why takesText rules it out before asking.
    for (const mwValue* constant = value.meta; constant != nullptr; constant = constant->next) {
        if (constant->nameText().substr(0, text.size()) == text)
            return true;
    }
    return false;
}

// True when the number parser of the registry takes text whole: a named
// constant of value, or a finite number in the value's range.
bool takesText(mwValue* value, std::u16string_view text)
{
    while (!text.empty() && (text.front() == u' ' || text.front() == u'\t'))
        text.remove_prefix(1);
    const mwKind kind = value->kind();
    if (kind != mwKind::Int && kind != mwKind::Uint && kind != mwKind::Float && kind != mwKind::Double)
        return true; // strings, bools and structs take any text
    if (!text.empty() && namesConstant(*value, text))
        return true;
    std::string word;
    // The word ends at the first space or character above 0x7E, so "12 m" is judged by "12" alone.
    for (char16_t c : text) {
        if (c == u' ' || c > 0x7E)
            break;
        word += static_cast<char>(c);
    }
    if (word.empty())
        return false;
    if (kind == mwKind::Int || kind == mwKind::Uint) {
        // The sign is stepped over because from_chars takes none for an unsigned type. Only the
        // magnitude is tested, so -5 passes as 5.
        size_t i = word[0] == '-' || word[0] == '+' ? 1 : 0;
        // A Uint is read as hexadecimal even without a prefix: "10" counts as 16 there and as 10
        // for an Int. The prefix is skipped only when something follows it, so a bare "0x" is read
        // as the digit 0.
        int base = kind == mwKind::Uint ? 16 : 10;
        if (word.size() > i + 2 && word[i] == '0' && (word[i + 1] == 'x' || word[i + 1] == 'X')) {
            i += 2;
            base = 16;
        }
        // With 64 bits 0x100000000 still parses and then fails the 32-bit limit; a number too long
        // even for 64 bits comes back with an error code.
        uint64_t magnitude = 0;
        const auto result = std::from_chars(word.data() + i, word.data() + word.size(), magnitude, base);
        return result.ptr != word.data() + i && result.ec == std::errc() && magnitude <= 0xFFFFFFFFull;
    }
    double number = 0.0;
    // from_chars accepts a leading minus but not a plus.
    const char* first = word.data() + (word[0] == '+' ? 1 : 0);
    const auto result = std::from_chars(first, word.data() + word.size(), number);
    if (result.ptr == first || result.ec != std::errc() || !std::isfinite(number))
        return false;
    // A Float must also be able to hold the number: 1e39 is finite as a double but beyond the
    // largest float, so only a Double takes it.
    return kind == mwKind::Double || std::fabs(number) <= 3.4028234663852886e38;
}

} // namespace

// ---- shared helpers

void setWidgetTextureTable(TextureTable* table)
{
    gTextures = table;
}

TextureTable* widgetTextureTable()
{
    return gTextures != nullptr ? gTextures : textureTable();
}

mwValue* widgetSettingsRoot()
{
    return findValue(nullptr);
}

uint32_t currentFrame()
{
    return changeCounter.load();
}

bool changedLately(const mwValue* value)
{
    // The subtraction is unsigned and survives a wrap of the counter: counter 0 and stamp
    // 0xFFFFFFFF differ by 1. A stamp ahead of the counter gives a huge difference and counts as
    // unchanged.
    return value != nullptr && currentFrame() - value->changeStamp <= 1;
}

int32_t settingChildCount(const mwValue* value)
{
    if (value == nullptr)
        return 0;
    if (value->isStruct())
        return value->childCount();
    int32_t count = 0;
    for (const mwValue* m = value->meta; m != nullptr; m = m->next)
        ++count;
    return count;
}

mwValue* settingChild(const mwValue* value, int32_t index)
{
    if (value == nullptr || index < 0)
        return nullptr;
    if (value->isStruct())
        return value->childAt(index);
    // Constants are reached by walking the meta list, and an index past its end yields null.
    mwValue* m = value->meta;
    for (; m != nullptr && index > 0; --index)
        m = m->next;
    return m;
}

// ---- construction

mwWidget::mwWidget(mwValue* node)
    : mwDrawable(kModeActive | kModeDrawName | kModeDrawBack)
    , source(node)
    , destination(node)
{
    // One node serves as both source and destination until readFields or a setter separates them.
    if (node != nullptr)
        name = node->nameText();
    // These are half-extents: buildStrip covers pos plus and minus size, so a new control is 0.2
    // wide and 0.06 high.
    size.set(0.1, 0.03, 0.0);
}

mwWidget::~mwWidget() = default;

// The counter starts at 1 because 0 means that no slide runs. A slide already under way starts
// over.
void mwWidget::animateIn()
{
    slideCounter = 1;
    slideDirection &= static_cast<uint8_t>(~kSlideOut);
}

// Runs the same counter with the offset mirrored. At the end the control rests one full width to
// the left, and it stays there until animateIn clears the bit.
void mwWidget::animateOut()
{
    slideCounter = 1;
    slideDirection |= kSlideOut;
}

void mwWidget::stamp()
{
    changeStamp = currentFrame();
}

void mwWidget::pointerEnter(PointerTracker*)
{
    // The stamp that follows lets draw show the new look in this frame even when neither bound
    // value changed.
    setMode(kModeHighlight);
    stamp();
}

void mwWidget::pointerLeave(PointerTracker*)
{
    clearMode(kModeHighlight);
    stamp();
}

// ---- binding

void mwWidget::applyBinding()
{
    if (destination == nullptr)
        return;
    if (source == nullptr) {
        destination->notifyChanged();
        return;
    }
    // A float source acts as a switch: 0 gives 1, 1 gives 0 and 0.25 gives 0.75. With the same
    // node on both sides this toggles the node. A Double source is not caught here and goes
    // through its text.
    if (source->kind() == mwKind::Float) {
        setSettingNumber(destination, 1.0 - source->getFloat());
        return;
    }
    std::u16string text = source->getValueString();
    // The cut comes before the quotes are removed, so an opening quote counts towards the limit
    // and a string that was cut has lost its closing one. That is why the two ends are tested
    // separately.
    if (text.size() > kMaxValueText)
        text.resize(kMaxValueText);
    if (!text.empty() && text.front() == u'"')
        text.erase(0, 1);
    if (!text.empty() && text.back() == u'"')
        text.pop_back();
    widgetConsole(u"setting " + nameOrUndef(destination) + u" with " + text + u"\n");
    if (!takesText(destination, text)) {
        registryLog(RegistryChannel::Error, u"cannot set " + nameOrUndef(destination) + u" from \"" + text + u"\"\n");
        return;
    }
    destination->setFromString(text.c_str());
    // A named constant is copied without notice (the reader notifies after
    // each word it sets); the destination's watchers must see it here.
    if (namesConstant(*destination, text))
        destination->notifyChanged();
}

// ---- text form

mwValue* mwWidget::lookUp(const std::u16string& token, DrawableReader& in)
{
    if (token.empty() || token == u"?")
        return nullptr;
    mwValue* root = widgetSettingsRoot();
    mwValue* found = root != nullptr ? root->find(std::u16string_view(token)) : nullptr;
    // The tree is searched first and ".toggle" is only a fallback for the enclosing frame's
    // toggle. It needs parent to be set before the fields are read.
    if (found == nullptr && token == u".toggle" && isTransformable(parent))
        found = parent->toggle;
    if (found == nullptr)
        in.message(u"no setting " + token);
    return found;
}

std::u16string mwWidget::pathOf(const mwValue* value) const
{
    if (value == nullptr)
        return u"?";
    // A named constant of the destination lives outside the tree: its name
    // is the token that chose it.
    if (value->parent == nullptr && destination != nullptr && value != destination) {
        // The constant is matched by pointer and written as its bare name, which readFields can
        // turn back into the constant for a button.
        for (int32_t i = 0, n = settingChildCount(destination); i < n; ++i) {
            if (settingChild(destination, i) == value)
                return std::u16string(value->nameText());
        }
    }
    return value->getPath();
}

// Reads in the order writeFields writes: the base fields, a label and a path for the source, the
// same for the destination, then a label and four numbers. The labels are dropped without a check,
// so a change of order in one method must be made in the other.
void mwWidget::readFields(DrawableReader& in)
{
    mwDrawable::readFields(in);
    in.token();
    const std::u16string sourceToken = in.token();
    in.token();
    const std::u16string destinationToken = in.token();
    mwValue* root = widgetSettingsRoot();
    const bool sourceNamed = root != nullptr && !sourceToken.empty() && sourceToken != u"?"
        && root->find(std::u16string_view(sourceToken)) != nullptr;
    // The destination is resolved before the source because a button's source may have to be found
    // among the destination's constants.
    destination = lookUp(destinationToken, in);
    // A button may name one of its destination's constants as its source.
    const bool constantSource = !sourceNamed && sourceToken != u"?" && getTypeCode() == 0x41000001
        && destination != nullptr && sourceToken != u".toggle";
    source = nullptr;
    if (constantSource) {
        // A constant may be given by its name or by its value text, and the first match in list
        // order wins. A token that names a setting in the tree never gets here.
        for (int32_t i = 0, n = settingChildCount(destination); i < n && source == nullptr; ++i) {
            mwValue* child = settingChild(destination, i);
            if (child->nameText() == sourceToken || child->getValueString() == sourceToken)
                source = child;
        }
        if (source == nullptr)
            in.message(u"no setting " + sourceToken);
    } else {
        source = lookUp(sourceToken, in);
    }
    // A control bound to its frame's toggle opens or closes the frame with
    // its own initial state.
    if (destination != nullptr && isTransformable(parent) && destination == parent->toggle)
        parent->setToggle(hasMode(kModeSelect));
    in.token();
    texRect.x = textureWord(in);
    texRect.y = textureWord(in);
    texRect.width = textureWord(in);
    texRect.height = textureWord(in);
}

void mwWidget::writeFields(DrawableWriter& out, int depth)
{
    mwDrawable::writeFields(out, depth);
    out.indent(depth);
    out.text(u"    [src]      ");
    // A null value is written as "?", which lookUp reads back as null without logging.
    out.text(pathOf(source));
    out.newline();
    out.indent(depth);
    out.text(u"    [dst]      ");
    out.text(pathOf(destination));
    out.newline();
    out.indent(depth);
    out.text(u"    [texCoord] ");
    out.text(decimal(texRect.x) + u" " + decimal(texRect.y) + u" " + decimal(texRect.width) + u" "
        + decimal(texRect.height));
    out.newline();
}

// ---- geometry

void mwWidget::buildStrip()
{
    // Four vertices are the least that make a quad, and the test also keeps numPt - 2, a divisor
    // below, from being 0.
    if (vertexArray == nullptr || numPt < 4)
        return;
    // Pairs of vertices from the left edge to the right, bottom then top.
    const uint32_t pairs = numPt / 2;
    // For the rectangle 156, 120, 20, 20 the left edge is 156.5 / 255 = 0.614 and the width 18 /
    // 256 = 0.070. The extents become double before 2 is taken off, since an unsigned 0 would wrap
    // to a huge value.
    const double left = (texRect.x + 0.5) / kSkinCornerSpan;
    const double bottom = (texRect.y + 0.5) / kSkinCornerSpan;
    const double width = (static_cast<double>(texRect.width) - 2.0) / kSkinExtentSpan;
    const double height = (static_cast<double>(texRect.height) - 2.0) / kSkinExtentSpan;
    for (uint32_t k = 0; k < pairs; ++k) {
        // Runs from 0 to 1 for an even numPt: six vertices make three pairs at 0, 0.5 and 1.
        const double along = static_cast<double>(k) * 2.0 / (numPt - 2);
        const float x = static_cast<float>(pos.x - size.x + along * 2.0 * size.x);
        const float z = static_cast<float>(pos.z);
        vertexArray->setPosition(2 * k, igVec3f { x, static_cast<float>(pos.y - size.y), z });
        vertexArray->setPosition(2 * k + 1, igVec3f { x, static_cast<float>(pos.y + size.y), z });
        const float u = static_cast<float>(left + along * width);
        vertexArray->setTextureCoord(0, 2 * k, igVec2f { u, static_cast<float>(bottom) });
        vertexArray->setTextureCoord(0, 2 * k + 1, igVec2f { u, static_cast<float>(bottom + height) });
    }
}

void mwWidget::updateGeometry(const Vec3d&, int)
{
    // The drawable's own update places geographic points on the globe; a
    // control's vertices are its screen rectangle, written here instead.
    buildStrip();
}

// ---- drawing

bool mwWidget::pushSlide(igVisualContext* context)
{
    if (slideCounter == 0)
        return false;
    // A half cosine eases both ends. Counter 1 puts the control almost 2 * size.x, its full width,
    // to the left; 128 gives k = 0.5 and half a width; 255 leaves almost no offset. Sliding out
    // mirrors k.
    double k = 0.5 - 0.5 * std::cos(slideCounter / 256.0 * M_PI);
    if (slideDirection & kSlideOut)
        k = 1.0 - k;
    igMatrix44f shift;
    shift.makeTranslation(igVec3f { static_cast<float>((2.0 * k - 2.0) * size.x), 0.0f, 0.0f });
    context->pushMultMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, shift);
    return true;
}

void mwWidget::popSlide(igVisualContext* context)
{
    context->popMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
    // About one second from 1 to 255 whatever the frame rate.
    const double step = std::isfinite(frameStep) && frameStep > 0.0 ? std::min(frameStep, 1.0) : 0.0;
    // The added 1 keeps the slide moving when the step is 0 or not finite. A step of 1/60 adds 4 +
    // 1 = 5, so the slide takes about 51 frames. The sum is capped as an int because a uint8_t
    // would wrap past 255 and start over.
    const int next = slideCounter + static_cast<int>(256.0 * step) + 1;
    slideCounter = static_cast<uint8_t>(next > kSlideDone ? kSlideDone : next);
}

void mwWidget::bindSkin(igVisualContext* context)
{
    // A control without a skin is drawn plain, whatever the control before
    // it left bound.
    if (texId == 0) {
        context->setTextureEnabled(0, false);
        return;
    }
    if (TextureTable* textures = widgetTextureTable()) {
        // The gid carries texId above its low eight bits: texId 3 asks for 768.
        if (mwTexture* skin = textures->getByGid(static_cast<uint32_t>(texId) << 8, nullptr))
            skin->bind(context, IG_GFX_TEXTURE_FILTER_LINEAR);
    }
}

void mwWidget::drawStrip(igVisualContext* context)
{
    if (vertexArray == nullptr || numPt < 3)
        return;
    // The skin stacks normal, pressed and highlighted rows, each one
    // rectangle height above the last.
    float rowShift = 0.0f;
    if (!hasMode(kModeNoHilite)) {
        // Highlight wins when both bits are set. For a height of 20, select moves v by 20 / 256,
        // one row, and highlight by 40 / 256, two rows.
        if (hasMode(kModeHighlight))
            rowShift = static_cast<float>(texRect.height / 128.0);
        else if (hasMode(kModeSelect))
            rowShift = static_cast<float>(texRect.height / 256.0);
    }
    const bool matrixWasOn = context->getTextureMatrixEnabled(0);
    if (rowShift != 0.0f) {
        igMatrix44f shift;
        shift.makeTranslation(igVec3f { kRowShiftX, rowShift, 0.0f });
        context->setTextureMatrixEnabled(0, true);
        context->multMatrix(IG_GFX_MATRIX_STACK_TEXTURE_0, shift);
    }
    context->setColor(kWidgetOpaqueWhite);
    context->setVertexArray(vertexArray);
    context->drawPrimitives(IG_GFX_DRAW_TRIANGLE_STRIP, numPt - 2, 0);
    if (rowShift != 0.0f) {
        // The matrix is reset to identity, not popped, so one that the caller had loaded is lost
        // after a shifted draw. Without the reset the next control's shift would be added to this
        // one.
        igMatrix44f identity;
        identity.makeIdentity();
        context->loadMatrix(IG_GFX_MATRIX_STACK_TEXTURE_0, identity);
        context->setTextureMatrixEnabled(0, matrixWasOn);
    }
}

void mwWidget::draw(igVisualContext* context, float weight, int level)
{
    if (context == nullptr)
        return;
    if (!drawnInPass(weight, level) || !hasMode(kModeDrawBack))
        return;
    // The result is kept so that popSlide runs only after a push and the model-view stack stays
    // balanced.
    const bool sliding = pushSlide(context);
    bindSkin(context);
    drawStrip(context);
    if (sliding)
        popSlide(context);
}

// Asking has an effect: a recent change stamps the control, which is what lets draw through in the
// same frame. A control bound to nothing reports false whatever its stamp.
bool mwWidget::needsRedraw()
{
    if (source == nullptr && destination == nullptr)
        return false;
    if (changedLately(source) || changedLately(destination) || hasMode(kModeDrawAgain)) {
        stamp();
        return true;
    }
    return changeStamp == currentFrame();
}

mwDrawable* mwWidget::pick(Vec3d point, PointerTracker* tracker)
{
    // A control sliding in cannot be picked up to counter 250. One sliding out cannot be picked at
    // all, not even at rest, because its counter stays at 255 with the kSlideOut bit set.
    if (slideCounter != 0 && (slideCounter < kSlidePickable || (slideDirection & kSlideOut)))
        return nullptr;
    return mwDrawable::pick(point, tracker);
}
