// A GUI tree drawn through the OpenGL visual context over the recording GL
// table: the calls it sends, in order.
#include "common/dbase/DrawableServices.h"
#include "common/dbase/Transformable.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "win32OGL/core/VisualContextFixture.h"

#include <algorithm>

namespace {

class DrawGoldenTest : public VisualContextFixture {
protected:
    void SetUp() override
    {
        VisualContextFixture::SetUp();
        kitGraphicsStartup();
        context = makeContext();
        context->setupTextureUnits();
        context->_bVertexArraySupport = true;
        gl->clearCalls();
    }

    // The calls of a draw that matter to the tree: matrices, colour, draws.
    std::vector<std::string> treeCalls()
    {
        std::vector<std::string> texts;
        for (const std::string& text : takeCalls()) {
            for (const char* prefix : { "glPushMatrix", "glPopMatrix", "glMultMatrix", "glLoadMatrix", "glColor",
                     "glDrawArrays", "glMatrixMode" }) {
                if (text.rfind(prefix, 0) == 0) {
                    texts.push_back(text);
                    break;
                }
            }
        }
        return texts;
    }

    igOglVisualContext* context = nullptr;
};

TEST_F(DrawGoldenTest, MatrixPushBackgroundStripChildrenPop)
{
    mwTransformable frame(kModeDrawBack);
    frame.pos.set(2, 3, 0);
    ASSERT_EQ(frame.setNumPt(4, 0, nullptr), 4);
    auto* inner = new mwTransformable;
    inner->scale.set(0.5, 0.5, 1);
    frame.addChild(inner);
    frame.update(2);
    frame.draw(context, 1.0f, 0);
    const std::vector<std::string> golden = {
        // push: the frame's matrix (translation to pos) times the identity
        "glMatrixMode(GL_MODELVIEW)",
        "glLoadMatrixf({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 3, 0, 1})",
        // the background strip: 0x80FFFFFF, four points, two triangles
        "glColor4ubv({255, 255, 255, 128})",
        "glDrawArrays(GL_TRIANGLE_STRIP, 0, 4)",
        // the child's push and pop
        "glMatrixMode(GL_MODELVIEW)",
        "glLoadMatrixf({0.5, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1, 0, 2, 3, 0, 1})",
        "glMatrixMode(GL_MODELVIEW)",
        "glLoadMatrixf({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 3, 0, 1})",
        // pop
        "glMatrixMode(GL_MODELVIEW)",
        "glLoadMatrixf({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})",
    };
    EXPECT_EQ(treeCalls(), golden);
}

TEST_F(DrawGoldenTest, TooFewPointsDrawNoStrip)
{
    struct Case {
        uint16_t points;
        uint32_t mode;
        const char* draw; // null: no strip
    };
    const Case cases[] = {
        { 1, kModeDrawBack, nullptr }, // a strip of -1 triangles
        { 2, kModeDrawBack, nullptr }, // a strip of 0 triangles
        { 3, kModeDrawBack, "glDrawArrays(GL_TRIANGLE_STRIP, 0, 3)" }, { 3, 0, nullptr }, // no DRAWBACK
    };
    for (const Case& c : cases) {
        mwTransformable frame(c.mode);
        frame.setNumPt(c.points, 0, nullptr);
        frame.update(0);
        gl->clearCalls();
        frame.draw(context, 1.0f, 0);
        std::vector<std::string> draws;
        for (const std::string& call : treeCalls()) {
            if (call.rfind("glDrawArrays", 0) == 0 || call.rfind("glColor", 0) == 0)
                draws.push_back(call);
        }
        if (c.draw == nullptr)
            EXPECT_TRUE(draws.empty()) << c.points;
        else
            EXPECT_EQ(draws, (std::vector<std::string> { "glColor4ubv({255, 255, 255, 128})", c.draw }));
    }
}

TEST_F(DrawGoldenTest, ToggleOffDrawsTheFirstChildOnly)
{
    mwTransformable frame;
    for (double x : { 1.0, 2.0, 3.0 }) {
        auto* child = new mwTransformable;
        child->pos.set(x, 0, 0);
        frame.addChild(child);
    }
    frame.setToggle(false);
    frame.update(2);
    gl->clearCalls();
    frame.draw(context, 1.0f, 0);
    const std::vector<std::string> calls = treeCalls();
    // The frame's push and pop and the first child's: four loads in all.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                  [](const std::string& call) { return call.rfind("glLoadMatrixf", 0) == 0; }),
        4);
    EXPECT_EQ(calls[3], "glLoadMatrixf({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1})");
}

} // namespace
