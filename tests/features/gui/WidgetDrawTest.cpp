// The controls drawn through the OpenGL visual context over the recording
// GL table: skin coordinates, the texture-matrix rows, the slide, the dial
// ring, the bar and the box scale's second pass.
#include "GuiWorld.h"

#include "common/shell/FrameGlobals.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "kit/graphics/igVertexArray.h"
#include "win32OGL/core/VisualContextFixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

class WidgetDrawTest : public VisualContextFixture, public GuiSettings {
protected:
    void SetUp() override
    {
        VisualContextFixture::SetUp();
        kitGraphicsStartup();
        context = makeContext();
        context->setupTextureUnits();
        context->_bVertexArraySupport = true;
        setUpSettings();
        frameStep = 1.0 / 60.0;
        gl->clearCalls();
    }
    void TearDown() override
    {
        tearDownSettings();
        VisualContextFixture::TearDown();
    }

    // The recorded calls starting with one of the prefixes, forgotten.
    std::vector<std::string> calls(std::initializer_list<const char*> prefixes)
    {
        std::vector<std::string> texts;
        for (const std::string& text : takeCalls()) {
            for (const char* prefix : prefixes) {
                if (text.rfind(prefix, 0) == 0) {
                    texts.push_back(text);
                    break;
                }
            }
        }
        return texts;
    }

    static igVec2f texCoord(mwDrawable& drawable, uint32_t vertex)
    {
        igVec2f uv {};
        drawable.vertexArray->getTextureCoord(0, vertex, uv);
        return uv;
    }
    static igVec3f position(igVertexArray* array, uint32_t vertex)
    {
        igVec3f p {};
        array->getPosition(vertex, p);
        return p;
    }

    // "{1, 0, ..., x, y, z, 1}": a translation as the recording GL prints it.
    static std::string translation(double x, double y)
    {
        char text[160];
        std::snprintf(text, sizeof text, "glLoadMatrixf({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, %g, %g, 0, 1})",
            static_cast<double>(static_cast<float>(x)), static_cast<double>(static_cast<float>(y)));
        return text;
    }

    // Element 12 of a printed glLoadMatrixf.
    static double translationX(const std::string& call)
    {
        size_t at = call.find('{');
        for (int i = 0; i < 12 && at != std::string::npos; ++i)
            at = call.find(',', at + 1);
        return at == std::string::npos ? 1e300 : std::strtod(call.c_str() + at + 1, nullptr);
    }

    igOglVisualContext* context = nullptr;
};

TEST_F(WidgetDrawTest, SkinCornersSitOnTexelCentres)
{
    struct Case {
        TextureRect rect;
    };
    const Case cases[] = { { { 0, 0, 32, 32 } }, { { 10, 20, 34, 18 } }, { { 0, 196, 20, 20 } } };
    for (const Case& c : cases) {
        mwButton button;
        button.pos.set(0.25, -0.5, 0);
        button.size.set(0.5, 0.125, 0);
        button.texRect = c.rect;
        button.updateGeometry(kVec3dZero, -1);
        const float left = (c.rect.x + 0.5f) / 255.0f, bottom = (c.rect.y + 0.5f) / 255.0f;
        const float width = (c.rect.width - 2.0f) / 256.0f, height = (c.rect.height - 2.0f) / 256.0f;
        const float expected[4][2] = { { left, bottom }, { left, bottom + height }, { left + width, bottom },
            { left + width, bottom + height } };
        const float corners[4][2]
            = { { -0.25f, -0.625f }, { -0.25f, -0.375f }, { 0.75f, -0.625f }, { 0.75f, -0.375f } };
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(texCoord(button, i).x, expected[i][0]) << i;
            EXPECT_FLOAT_EQ(texCoord(button, i).y, expected[i][1]) << i;
            EXPECT_FLOAT_EQ(position(button.vertexArray, i).x, corners[i][0]) << i;
            EXPECT_FLOAT_EQ(position(button.vertexArray, i).y, corners[i][1]) << i;
        }
    }
}

TEST_F(WidgetDrawTest, PressedAndHighlightedRowsShiftTheTextureMatrix)
{
    struct Case {
        uint32_t mode;
        double rows; // rectangle heights up the skin; 0: no texture matrix
    };
    const Case cases[] = {
        { kModeDrawBack, 0 },
        { kModeDrawBack | kModeSelect, 1 },
        { kModeDrawBack | kModeHighlight, 2 },
        { kModeDrawBack | kModeHighlight | kModeSelect, 2 },
        { kModeDrawBack | kModeHighlight | kModeNoHilite, 0 },
        { kModeDrawBack | kModeSelect | kModeNoHilite, 0 },
    };
    for (const Case& c : cases) {
        mwButton button;
        button.texRect = { 0, 0, 32, 24 };
        button.updateGeometry(kVec3dZero, -1);
        button.mode = c.mode;
        gl->clearCalls();
        button.draw(context, 1.0f, 1);
        std::vector<std::string> drawn = calls({ "glLoadMatrixf", "glDrawArrays" });
        // Turning the texture matrix on sends its identity first.
        const std::string identity = "glLoadMatrixf({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})";
        while (!drawn.empty() && drawn.front() == identity)
            drawn.erase(drawn.begin());
        std::vector<std::string> expected;
        if (c.rows != 0) {
            char shift[160];
            std::snprintf(shift, sizeof shift, "glLoadMatrixf({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1e-09, %g, 0, 1})",
                static_cast<double>(static_cast<float>(24.0 * c.rows / 256.0)));
            expected = { shift, "glDrawArrays(GL_TRIANGLE_STRIP, 0, 4)", identity };
        } else {
            expected = { "glDrawArrays(GL_TRIANGLE_STRIP, 0, 4)" };
        }
        // Whatever the texture matrix did, it is off again afterwards.
        EXPECT_FALSE(context->getTextureMatrixEnabled(0));
        EXPECT_EQ(drawn, expected) << c.mode;
    }
}

TEST_F(WidgetDrawTest, StaleControlsDrawInAFullRedrawOrAtALevelAboveZero)
{
    mwButton button;
    button.updateGeometry(kVec3dZero, -1);
    frame(500);
    button.stamp();
    frame(501);
    // The frame passes draw the GUI with weight 1 every frame: a stale
    // control is drawn all the same (its frame hands it level 0).
    button.draw(context, 0.0f, 0);
    EXPECT_TRUE(calls({ "glDrawArrays" }).empty());
    button.draw(context, 1.0f, 0);
    EXPECT_EQ(calls({ "glDrawArrays" }).size(), 1u);
    button.draw(context, 0.0f, 1);
    EXPECT_EQ(calls({ "glDrawArrays" }).size(), 1u);
    button.stamp();
    button.draw(context, 0.0f, 0);
    EXPECT_EQ(calls({ "glDrawArrays" }).size(), 1u);
    button.mode &= ~static_cast<uint32_t>(kModeDrawBack);
    button.draw(context, 1.0f, 1);
    EXPECT_TRUE(calls({ "glDrawArrays" }).empty());
}

TEST_F(WidgetDrawTest, SlideInMovesFromTwoWidthsLeftAndBecomesPickable)
{
    struct Case {
        double step;
        std::vector<int> counters; // before each draw
    };
    const Case cases[] = {
        { 0.02, { 1, 7, 13, 19, 25 } },
        { 0.2, { 1, 53, 105, 157, 209, 255, 255 } },
    };
    for (const Case& c : cases) {
        frameStep = c.step;
        mwButton button;
        button.size.set(0.25, 0.1, 0);
        button.updateGeometry(kVec3dZero, -1);
        button.animateIn();
        for (int counter : c.counters) {
            ASSERT_EQ(button.slideCounter, counter) << c.step;
            EXPECT_EQ(button.pick(Vec3d { 0, 0, 0 }, nullptr) != nullptr, counter >= 251) << counter;
            gl->clearCalls();
            button.draw(context, 1.0f, 1);
            const double k = 0.5 - 0.5 * std::cos(counter / 256.0 * M_PI);
            const std::vector<std::string> loads = calls({ "glLoadMatrixf" });
            ASSERT_FALSE(loads.empty());
            EXPECT_NEAR(translationX(loads.front()), (2 * k - 2) * 0.25, 1e-6) << counter;
        }
    }
    // Sliding out: never pickable, held out at 255.
    frameStep = 0.2;
    mwButton button;
    button.updateGeometry(kVec3dZero, -1);
    button.animateOut();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(button.pick(Vec3d { 0, 0, 0 }, nullptr), nullptr);
        button.draw(context, 1.0f, 1);
    }
    EXPECT_EQ(button.slideCounter, 255);
}

TEST_F(WidgetDrawTest, DialIsAHalfTransparentRingRoundOnTheScreen)
{
    // GUI units are pixels on both axes: the strip's aspect ratio does not
    // stretch the ring.
    at(u"gui.ratio")->setFloat(7.22f);
    mwDial dial;
    dial.pos.set(1, 2, 0);
    dial.size.set(0.5, 0.5, 0);
    dial.updateGeometry(kVec3dZero, -1);
    const double r = 0.25;
    for (uint32_t i : { 0u, 16u, 62u }) {
        const double a = i * 2 * M_PI / 62;
        EXPECT_NEAR(position(dial.vertexArray, i).x, 1 + 0.6 * r * std::cos(a), 1e-6) << i;
        EXPECT_NEAR(position(dial.vertexArray, i).y, 2 + 0.6 * r * std::sin(a), 1e-6) << i;
        EXPECT_NEAR(position(dial.vertexArray, i + 1).x, 1 + r * std::cos(a), 1e-6) << i;
        EXPECT_NEAR(position(dial.vertexArray, i + 1).y, 2 + r * std::sin(a), 1e-6) << i;
        EXPECT_NEAR(texCoord(dial, i).x, 0.6 * std::cos(a), 1e-6);
        EXPECT_NEAR(texCoord(dial, i + 1).y, std::sin(a), 1e-6);
        EXPECT_NEAR(dial.localPt.points[i + 1].y, 2 + r * std::sin(a), 1e-9);
    }
    // Only the disc takes the pointer: the corner of the box does not.
    EXPECT_EQ(dial.pick(Vec3d { 1 + 0.9 * r, 2, 0 }, nullptr), &dial);
    EXPECT_EQ(dial.pick(Vec3d { 1 + 0.8 * r, 2 + 0.8 * r, 0 }, nullptr), nullptr);
    gl->clearCalls();
    dial.draw(context, 1.0f, 0); // no stamp test: level 0 draws too
    EXPECT_EQ(calls({ "glColor", "glDrawArrays" }),
        (std::vector<std::string> { "glColor4ubv({255, 255, 255, 128})", "glDrawArrays(GL_TRIANGLE_STRIP, 0, 64)" }));
}

TEST_F(WidgetDrawTest, BarShowsTheFractionAndItsMarks)
{
    mwBarScale bar(level);
    bar.mode = kModeDrawBack;
    bar.pos.set(0, 0, 0);
    bar.size.set(1, 0.5, 0);
    bar.updateGeometry(kVec3dZero, -1);
    struct Step {
        double value;
        double low;
        double high;
    };
    // From the constructed marks (low 1, high 0): the first draw at 0.2
    // takes both marks to 0.2; the jump to 0.8 moves high at once and low
    // by 1% of the difference per drawn frame.
    const double low1 = 0.2 * 0.99 + 0.8 * 0.01;
    const Step steps[] = {
        { 2.0, 0.2, 0.2 },
        { 8.0, low1, 0.8 },
        { 8.0, low1 * 0.99 + 0.8 * 0.01, 0.8 },
        { 1.0, 0.1, 0.8 * 0.99 + 0.1 * 0.01 },
    };
    for (const Step& step : steps) {
        level->setDouble(step.value);
        gl->clearCalls();
        bar.draw(context, 1.0f, 1);
        EXPECT_NEAR(bar.low, step.low, 1e-12) << step.value;
        EXPECT_NEAR(bar.high, step.high, 1e-12) << step.value;
        const double fraction = step.value / 10.0;
        // L = -1, W = 2: the bar to the fraction, each mark 0.02 of the width wide.
        EXPECT_NEAR(position(bar.bar, 1).x, -1 + 2 * fraction, 1e-6);
        EXPECT_NEAR(position(bar.bar, 4).x, -1 + 2 * (step.high - 0.01), 1e-6);
        EXPECT_NEAR(position(bar.bar, 9).x, -1 + 2 * (step.low + 0.01), 1e-6);
        EXPECT_NEAR(position(bar.bar, 10).y, 0.5, 1e-6);
        // Three strips of two triangles in white, green and red, half
        // transparent, from vertices 0, 4 and 8 of the bar's own array.
        std::vector<std::string> colours;
        std::vector<const void*> positions;
        for (const GlCall& call : gl->calls()) {
            const std::string text = call.text();
            if (text.rfind("glColor4fv", 0) == 0)
                colours.push_back(text);
            if (text.rfind("glVertexPointer", 0) == 0 && !call.pointers.empty())
                positions.push_back(call.pointers.back());
        }
        EXPECT_EQ(colours,
            (std::vector<std::string> {
                "glColor4fv({1, 1, 1, 0.5})", "glColor4fv({0, 1, 0, 0.5})", "glColor4fv({1, 0, 0, 0.5})" }));
        ASSERT_GE(positions.size(), 3u);
        const auto* base = static_cast<const char*>(positions[positions.size() - 3]);
        EXPECT_EQ(static_cast<const char*>(positions[positions.size() - 2]) - base, 4 * 12);
        EXPECT_EQ(static_cast<const char*>(positions[positions.size() - 1]) - base, 8 * 12);
        EXPECT_EQ(calls({ "glDrawArrays" }).back(), "glDrawArrays(GL_TRIANGLE_STRIP, 0, 4)");
    }
}

TEST_F(WidgetDrawTest, BoxScaleFadesInTheCoarserScale)
{
    struct Case {
        double value;
        const char* secondPass; // null: one pass
    };
    const Case cases[] = {
        { 2.25, nullptr },
        { 2.5, nullptr },
        { 2.75, "glColor4ubv({255, 255, 255, 127})" },
        { 3.99, "glColor4ubv({255, 255, 255, 250})" },
    };
    for (const Case& c : cases) {
        level->setDouble(c.value);
        mwBoxScale box(level);
        box.mode = kModeDrawBack; // not ACTIVE: the fraction counts from min
        box.texRect = { 64, 0, 32, 32 };
        box.updateGeometry(kVec3dZero, -1);
        gl->clearCalls();
        box.draw(context, 1.0f, 0);
        std::vector<std::string> expected
            = { "glColor4ubv({255, 255, 255, 255})", "glDrawArrays(GL_TRIANGLE_STRIP, 0, 6)" };
        if (c.secondPass != nullptr) {
            expected.push_back(c.secondPass);
            expected.push_back("glDrawArrays(GL_TRIANGLE_STRIP, 0, 6)");
        }
        EXPECT_EQ(calls({ "glColor", "glDrawArrays" }), expected) << c.value;
        // The coordinates left in the array are the last pass's: the L's
        // corner at the skin origin, the scale 2^-f of the rectangle.
        const double f = c.value - std::trunc(c.value);
        const double s = std::exp2(-f) * (c.secondPass ? 2 : 1);
        EXPECT_NEAR(texCoord(box, 2).x, 64 / 255.0, 1e-6);
        EXPECT_NEAR(texCoord(box, 4).x, 64 / 255.0 + s * 32 / 256, 1e-6) << c.value;
        EXPECT_NEAR(texCoord(box, 0).y, s * 32 / 256, 1e-6) << c.value;
    }
}

TEST_F(WidgetDrawTest, SliderKnobRidesAtTheFraction)
{
    mwSlider slider(level);
    slider.mode = kModeDrawBack; // not ACTIVE
    slider.pos.set(0, 0, 0);
    slider.size.set(0.1, 0.5, 0);
    slider.updateGeometry(kVec3dZero, -1);
    for (double value : { 0.0, 2.5, 10.0, 14.0 }) {
        level->setDouble(value);
        gl->clearCalls();
        slider.draw(context, 1.0f, 1);
        const double fraction = std::min(value / 10.0, 1.0);
        const std::vector<std::string> loads = calls({ "glLoadMatrixf", "glDrawArrays" });
        // The track, then the knob under the lift of (1.6 f - 0.8) of the half-height.
        ASSERT_EQ(loads.size(), 4u);
        EXPECT_EQ(loads[1], translation(0, (fraction * 1.6 - 0.8) * 0.5)) << value;
        EXPECT_EQ(loads[2], "glDrawArrays(GL_TRIANGLE_STRIP, 0, 4)");
    }
}

} // namespace
