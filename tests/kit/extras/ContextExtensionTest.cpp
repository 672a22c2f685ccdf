// The context extensions as a context hands them out, and the GL calls each
// sends, seen through the recording GL table.
#include "kit/graphics/igPointSpriteExt.h"
#include "kit/graphics/igVertexArray.h"
#include "win32OGL/core/VisualContextFixture.h"
#include "win32OGL/igOglContextExtensions.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

class ContextExtensionTest : public VisualContextFixture { };

// An extension name as a caller asks for it, and the class name the returned object's meta must
// carry.
struct ExtensionCase {
    const char* asked;
    const char* madeAs; // null: no extension
};

// Names match by exact case, so "igscissorext" finds nothing. An interface name such as
// "igScissorExt" gives the OpenGL class that implements it, and that class's own name gives the
// same class, while igPointSpriteExt is created as itself.
TEST_F(ContextExtensionTest, ContextHandsOutImplementedExtensionsOnly)
{
    const ExtensionCase cases[] = {
        { "igMultiTextureExt", nullptr },
        { "igDisableExt", nullptr },
        { "igUserUCodeExt", nullptr },
        { "igNoSuchExt", nullptr },
        { "igscissorext", nullptr },
        { "", nullptr },
        { "igScissorExt", "igOglScissorExt" },
        { "igOglScissorExt", "igOglScissorExt" },
        { "igDecalExt", "igOglDecalExt" },
        { "igLineWidthExt", "igOglLineWidthExt" },
        { "igBlendEquationExt", "igOglBlendEquationExt" },
        { "igPointSpriteExt", "igPointSpriteExt" },
    };
    igOglVisualContext* context = makeContext();
    ASSERT_NE(context, nullptr);
    for (const ExtensionCase& c : cases) {
        SCOPED_TRACE(c.asked);
        igContextExt* extension = context->getExtension(c.asked);
        if (c.madeAs == nullptr) {
            EXPECT_EQ(extension, nullptr);
            continue;
        }
        ASSERT_NE(extension, nullptr);
        EXPECT_STREQ(extension->_meta->_name, c.madeAs);
        // One instance per class and context.
        EXPECT_EQ(context->getExtension(c.asked), extension);
    }
    // The context's own scissor field and the lookup must share one object, since clear works
    // through that field's state; a second context must get a separate one.
    EXPECT_EQ(context->getExtension("igScissorExt"), context->_scissoringExt);
    EXPECT_NE(makeContext()->getExtension("igScissorExt"), context->_scissoringExt);
}

struct DecalCase {
    int32_t mode;
    const char* capability;
};

// Enabling sends the capability and then the offset. Negative units pull the polygons towards the
// viewer in depth, which lifts a decal off the surface it lies on. Disabling turns the capability
// off and sets the units back to 0 while the factor stays at 1.
TEST_F(ContextExtensionTest, DecalLiftsPolygonsAndDropsThemAgain)
{
    const DecalCase cases[] = {
        { IG_GFX_DECAL_OFFSET_FILL, "GL_POLYGON_OFFSET_FILL" },
        { IG_GFX_DECAL_OFFSET_LINE, "GL_POLYGON_OFFSET_LINE" },
        { IG_GFX_DECAL_OFFSET_POINT, "GL_POLYGON_OFFSET_POINT" },
    };
    for (const DecalCase& c : cases) {
        SCOPED_TRACE(c.capability);
        // A new context for each mode, so no offset or enabled capability carries over from the
        // mode before.
        igOglVisualContext* context = makeContext();
        auto* decal = static_cast<igOglDecalExt*>(context->getExtension("igDecalExt"));
        ASSERT_NE(decal, nullptr);
        decal->_polygonOffsetMode = c.mode;
        // Taking the calls also empties the record, so the comparison below sees just what the two
        // setEnabled calls send.
        takeCalls();
        decal->setEnabled(1);
        EXPECT_EQ(decal->_decalOffset, 1u);
        decal->setEnabled(0);
        EXPECT_EQ(decal->_decalOffset, 0u);
        const std::string cap = c.capability;
        EXPECT_EQ(takeCalls(),
            (Calls { "glEnable(" + cap + ")", "glPolygonOffset(1, -100)", "glDisable(" + cap + ")",
                "glPolygonOffset(1, 0)" }));
        // The context keeps its own copy of the offset, which must agree with the last
        // glPolygonOffset sent.
        float factor = 0, units = 0;
        context->getPolygonOffset(&factor, &units);
        EXPECT_EQ(factor, 1.0f);
        EXPECT_EQ(units, 0.0f);
    }
}

TEST_F(ContextExtensionTest, ScissorSendsWhatItStoresAndRefusesNegativeSizes)
{
    igOglVisualContext* context = makeContext();
    auto* scissor = static_cast<igScissorExt*>(context->getExtension("igScissorExt"));
    ASSERT_NE(scissor, nullptr);
    takeCalls();
    scissor->setRegion(3, 4, 50, 60);
    scissor->setEnabled(true);
    // A negative width and a negative height are tried apart, so a check on one of them alone
    // would not pass. Neither call may reach GL, where negative sizes are an error, nor replace
    // the stored region 3, 4, 50, 60.
    scissor->setRegion(1, 1, -2, 5);
    scissor->setRegion(1, 1, 5, -2);
    EXPECT_EQ(takeCalls(), (Calls { "glScissor(3, 4, 50, 60)", "glEnable(GL_SCISSOR_TEST)" }));
    int x = 0, y = 0, width = 0, height = 0;
    scissor->getRegion(&x, &y, &width, &height);
    EXPECT_EQ((std::vector<int> { x, y, width, height }), (std::vector<int> { 3, 4, 50, 60 }));
    EXPECT_TRUE(scissor->isEnabled());
    EXPECT_TRUE(gl->isEnabled(GL_SCISSOR_TEST));

    // A new GL context gets the extension's state with the rest.
    context->applyRenderState();
    // The whole render state is sent here, so the test looks for the two scissor calls among the
    // others and does not fix their order.
    Calls calls = takeCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "glEnable(GL_SCISSOR_TEST)"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "glScissor(3, 4, 50, 60)"), calls.end());
}

struct ClearCase {
    const char* name;
    bool enabled;
    int region[4];
    Calls around; // the scissor calls before and after glClear
};

// glClear ignores the viewport but obeys the scissor, so clear borrows the scissor to stay inside
// the viewport. With the scissor off and region 1, 2, 3, 4, it enables the test, sets 10, 20, 30,
// 40, clears, disables the test and puts the old region back. Whatever already matches is not
// sent: with the scissor on and the region equal to the viewport, glClear stands alone.
TEST_F(ContextExtensionTest, ClearKeepsToTheViewportAndRestoresTheScissor)
{
    const ClearCase cases[] = {
        { "off, other region", false, { 1, 2, 3, 4 },
            { "glEnable(GL_SCISSOR_TEST)", "glScissor(10, 20, 30, 40)", "glClear(GL_COLOR_BUFFER_BIT)",
                "glDisable(GL_SCISSOR_TEST)", "glScissor(1, 2, 3, 4)" } },
        { "off, viewport region", false, { 10, 20, 30, 40 },
            { "glEnable(GL_SCISSOR_TEST)", "glClear(GL_COLOR_BUFFER_BIT)", "glDisable(GL_SCISSOR_TEST)" } },
        { "on, other region", true, { 1, 2, 3, 4 },
            { "glScissor(10, 20, 30, 40)", "glClear(GL_COLOR_BUFFER_BIT)", "glScissor(1, 2, 3, 4)" } },
        { "on, viewport region", true, { 10, 20, 30, 40 }, { "glClear(GL_COLOR_BUFFER_BIT)" } },
    };
    for (const ClearCase& c : cases) {
        SCOPED_TRACE(c.name);
        igOglVisualContext* context = makeContext();
        context->setViewport(10, 20, 30, 40);
        igScissorExt* scissor = context->_scissoringExt;
        ASSERT_NE(scissor, nullptr);
        // Both settings go in before the record is emptied, so their own calls do not mix with
        // those made by clear.
        scissor->setEnabled(c.enabled);
        scissor->setRegion(c.region[0], c.region[1], c.region[2], c.region[3]);
        takeCalls();
        context->clear(IG_GFX_RENDER_BUFFER_BITS_COLOR);
        Calls calls = takeCalls();
        // Keeps the scissor calls and the clear in their order. The bracket in "glClear(" leaves
        // out calls such as glClearColor, which may come with a clear but are not part of this
        // check.
        Calls scissorAndClear;
        for (const std::string& call : calls)
            if (call.find("SCISSOR") != std::string::npos || call.rfind("glScissor", 0) == 0
                || call.rfind("glClear(", 0) == 0)
                scissorAndClear.push_back(call);
        EXPECT_EQ(scissorAndClear, c.around);
        EXPECT_EQ(gl->isEnabled(GL_SCISSOR_TEST), c.enabled);
    }
}

TEST_F(ContextExtensionTest, LineWidthGoesThroughAnOpenGlContextOnly)
{
    igOglVisualContext* context = makeContext();
    auto* width = static_cast<igOglLineWidthExt*>(context->getExtension("igLineWidthExt"));
    ASSERT_NE(width, nullptr);
    takeCalls();
    width->setWidth(3.5f);
    // One setWidth shows in three places: the extension's own value, the context's line width and
    // the GL call.
    EXPECT_EQ(width->getWidth(), 3.5f);
    EXPECT_EQ(context->getLineWidth(), 3.5f);
    EXPECT_EQ(takeCalls(), (Calls { "glLineWidth(3.5)" }));

    // Attached to a context that is not an OpenGL one, it does nothing.
    width->attach(context->_scissoringExt);
    width->setWidth(7.0f);
    // The old 3.5 shows that the new width was refused before it was stored, not merely kept from
    // GL.
    EXPECT_EQ(width->getWidth(), 3.5f);
    EXPECT_TRUE(takeCalls().empty());
}

// An equation, the extensions string the driver reports, and the calls expected from apply, empty
// where nothing may be sent.
struct BlendEquationCase {
    int32_t equation;
    const char* extensions;
    Calls sent;
};

// Either GL_EXT_blend_subtract or GL_EXT_blend_minmax is enough in these cases. The values 3 and
// -1 name no known equation and send nothing even with the default extensions, and a known
// equation sends nothing when the driver lists neither extension.
TEST_F(ContextExtensionTest, BlendEquationSendsKnownEquationsWhenTheDriverHasThem)
{
    const BlendEquationCase cases[] = {
        { IG_GFX_BLEND_EQUATION_ADD, RecordingGlApi::kDefaultExtensions, { "glBlendEquationEXT(GL_FUNC_ADD_EXT)" } },
        { IG_GFX_BLEND_EQUATION_SUBTRACT, "GL_EXT_blend_subtract", { "glBlendEquationEXT(GL_FUNC_SUBTRACT_EXT)" } },
        { IG_GFX_BLEND_EQUATION_REVERSE_SUBTRACT, "GL_EXT_blend_minmax",
            { "glBlendEquationEXT(GL_FUNC_REVERSE_SUBTRACT_EXT)" } },
        { 3, RecordingGlApi::kDefaultExtensions, {} },
        { -1, RecordingGlApi::kDefaultExtensions, {} },
        { IG_GFX_BLEND_EQUATION_ADD, "GL_ARB_multitexture", {} },
        { IG_GFX_BLEND_EQUATION_ADD, "", {} },
    };
    for (const BlendEquationCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.equation) + " with " + c.extensions);
        // Set before the context is created, so that it starts with this driver description. GL
        // made blend equations core in 1.4, so at 1.3 support rests on the extensions string.
        gl->setString(GL_VERSION, "1.3 Recording");
        gl->setString(GL_EXTENSIONS, c.extensions);
        igOglVisualContext* context = makeContext();
        auto* blend = static_cast<igBlendEquationExt*>(context->getExtension("igBlendEquationExt"));
        ASSERT_NE(blend, nullptr);
        // Assigning the field sends nothing by itself; apply is what turns it into a GL call.
        blend->_equation = c.equation;
        takeCalls();
        blend->apply();
        EXPECT_EQ(takeCalls(), c.sent);
    }
}

struct CornerCase {
    int vertex;
    float u, v;
};

TEST_F(ContextExtensionTest, SpritesWithoutCoordinatesShowTheirTextureOnceAndCornersStayConsistent)
{
    igOglVisualContext* context = makeContext();
    auto* sprites = static_cast<igPointSpriteExt*>(context->getExtension("igPointSpriteExt"));
    ASSERT_NE(sprites, nullptr);
    igVertexArray* array = igVertexArray::create();
    // The format asks for positions alone, yet the array must also get one texture coordinate set.
    // Two sprites of two triangles each take 2 * 6 = 12 vertices.
    ASSERT_GT(sprites->configure(array, igVertexFormat::kPosition, 2, 0), 0);
    EXPECT_EQ(array->_numVerts, 12u);
    ASSERT_EQ(array->getVertexFormat()->getTextureCoordCount(), 1u);
    // Corners a, b = (0.25, 0.5) and c, d = (0.75, 1) on sprite 1.
    sprites->setSpriteTexCoord(0, 1, 0.25f, 0.5f);
    sprites->setSpriteTexCoord(1, 1, 0.75f, 1.0f);
    // The six vertices of a sprite take (a, b), (a, d), (c, b), (c, d), (c, b) and (a, d). Sprite
    // 1 starts at vertex 6, so vertex 7 pairs a = 0.25 from the first corner with d = 1 from the
    // second. Setting one corner therefore has to update vertices that also hold a value of the
    // other.
    const CornerCase cases[] = {
        { 0, 0, 0 },
        { 1, 0, 1 },
        { 2, 1, 0 },
        { 3, 1, 1 },
        { 4, 1, 0 },
        { 5, 0, 1 }, // sprite 0: the defaults
        { 6, 0.25f, 0.5f },
        { 7, 0.25f, 1 },
        { 8, 0.75f, 0.5f },
        { 9, 0.75f, 1 },
        { 10, 0.75f, 0.5f },
        { 11, 0.25f, 1 },
    };
    for (const CornerCase& c : cases) {
        igVec2f coordinate {};
        array->getTextureCoord(0, static_cast<uint32_t>(c.vertex), coordinate);
        EXPECT_EQ(coordinate.x, c.u) << "vertex " << c.vertex;
        EXPECT_EQ(coordinate.y, c.v) << "vertex " << c.vertex;
    }
    // Out of range sprites and corners are refused, not written.
    sprites->setSpriteTexCoord(2, 0, 9, 9);
    sprites->setSpriteTexCoord(0, 2, 9, 9);
    sprites->setSpriteTexCoord(0, -1, 9, 9);
    EXPECT_EQ(sprites->getSpriteTexCoordPointer(0, 2), nullptr);
    // Starts nonzero, so the 0 read afterwards shows that asking for a sprite out of range clears
    // the output.
    igVec3f centre { 1, 2, 3 };
    sprites->setSpritePosition(5, centre);
    sprites->getSpritePosition(5, &centre);
    EXPECT_EQ(centre.x, 0.0f);
    // Drawing outside a begin and end, or past the set, draws nothing.
    takeCalls();
    sprites->drawSprites(1, 0);
    context->setVertexArray(array);
    sprites->beginSprites();
    takeCalls();
    sprites->drawSprites(2, 1);
    sprites->endSprites();
    Calls calls = takeCalls();
    // Counts just the calls whose names begin with glDraw, since beginning and ending may send
    // state calls that draw nothing.
    EXPECT_EQ(
        std::count_if(calls.begin(), calls.end(), [](const std::string& call) { return call.rfind("glDraw", 0) == 0; }),
        0);
    // The context lets go of the array before the test gives up its own reference.
    context->setVertexArray(nullptr);
    array->release();
}

} // namespace
