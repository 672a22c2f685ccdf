// Draw calls, display lists, pixel copies and software blending against the
// fake GL: which OpenGL calls a draw turns into, where their pointers point,
// and that no range past the arrays ever reaches OpenGL.
#include "VisualContextFixture.h"

#include "kit/graphics/KitGraphicsStartup.h"
#include "kit/graphics/igIndexArray.h"
#include "kit/graphics/igPrimLengthArray.h"
#include "kit/graphics/igVertexArray.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace {

namespace slot = kit::vertexslot;

// The texture coordinate part is a count, not a flag: 1u shifted means one set, 2u means two.
// There are no normals in this format, which the client switch test relies on.
constexpr uint32_t kPositionColorCoords
    = igVertexFormat::kPosition | igVertexFormat::kColor | (1u << igVertexFormat::kTextureCoordShift);
// The range tests are measured against this number: 13 triangles from vertex 1 use 39 vertices, 1
// to 39, and just fit.
constexpr int kVertices = 40;

// Gives each test a context with its texture units set up, vertex arrays switched on and a
// 40-vertex array attached. The call log is cleared last, so a test starts with an empty log, and
// the helpers turn that log into texts or pointers to compare.
class DrawingTest : public VisualContextFixture {
protected:
    void SetUp() override
    {
        VisualContextFixture::SetUp();
        kitGraphicsStartup();
        context = makeContext();
        context->setupTextureUnits();
        // Set directly so that draws go through client arrays. With it off, the same draws are
        // sent between glBegin and glEnd, which some tests switch to on purpose.
        context->_bVertexArraySupport = true;
        vertices = makeVertices(kPositionColorCoords, kVertices);
        context->setVertexArray(vertices);
        gl->clearCalls();
    }

    void TearDown() override
    {
        // Gives back the references taken by the make helpers and by tests that push their own
        // objects, before the base fixture takes down what it holds.
        for (igObject* object : objects)
            object->release();
        objects.clear();
        VisualContextFixture::TearDown();
    }

    // Vertex i at (i, 2i, 3i), colour bytes (i, 1, 2, 255), coordinates (i, -i).
    igVertexArray* makeVertices(uint32_t formatWord, int count)
    {
        igVertexArray* array = igVertexArray::create();
        // Registered before anything is configured, so the array is released even when a later
        // check fails.
        objects.push_back(array);
        igVertexFormat format = { formatWord };
        EXPECT_GE(array->configure(&format, static_cast<uint32_t>(count), 0, nullptr), 0);
        for (int i = 0; i < count; ++i) {
            float f = static_cast<float>(i);
            if (format.hasPosition())
                array->setPosition(i, { f, 2 * f, 3 * f });
            if (format.hasNormal())
                array->setNormal(i, { 0, 0, 1 });
            // The vertex number goes into the low byte, which comes first in memory on a
            // little-endian machine: vertex 4 gives 0xFF020104, read by OpenGL as 4, 1, 2, 255.
            // Beyond 256 vertices the red values would no longer be distinct.
            if (format.hasColor())
                array->setPackedColor(i, 0xFF020100u | static_cast<uint32_t>(i));
            for (uint32_t set = 0; set < format.getTextureCoordCount(); ++set)
                array->setTextureCoord(set, i, { f, -f });
        }
        return array;
    }

    // A width other than the 16-bit constant, including the 0 that the range test passes, is
    // written through setIndex32.
    igIndexArray* makeIndices(const std::vector<uint32_t>& values, uint32_t width)
    {
        igIndexArray* indices = igIndexArray::create();
        objects.push_back(indices);
        EXPECT_GT(indices->configure(static_cast<uint32_t>(values.size()), 0, width, nullptr), 0);
        uint32_t i = 0;
        for (uint32_t value : values)
            width == IG_GFX_INDEX_SIZE_16_BIT ? indices->setIndex16(i++, value) : indices->setIndex32(i++, value);
        return indices;
    }

    igPrimLengthArray* makeLengths(std::initializer_list<uint32_t> values)
    {
        // The instance comes from the class metadata as a base pointer; the downcast holds because
        // the metadata is that of igPrimLengthArray itself.
        auto* lengths = static_cast<igPrimLengthArray*>(igPrimLengthArray::getClassMeta()->createInstance());
        objects.push_back(lengths);
        lengths->configure(static_cast<uint32_t>(values.size()), 32, nullptr);
        uint32_t i = 0;
        for (uint32_t value : values)
            lengths->setLength(i++, value);
        return lengths;
    }

    // Expects positions to be tightly packed igVec3f values, so vertex 7 lies seven elements past
    // the start of the component data.
    const void* positionsAt(igVertexArray* array, int vertex)
    {
        return static_cast<const igVec3f*>(array->getComponentData(slot::kPosition)) + vertex;
    }

    // The pointers of every call of one entry, in order.
    std::vector<const void*> pointersOf(GlEntry entry)
    {
        std::vector<const void*> pointers;
        for (const GlCall& call : gl->calls()) {
            // Takes the last pointer of the call, which is the data address for the entries asked
            // for here. The entry must be one that records a pointer, because back() on an empty
            // vector is undefined.
            if (call.entry == entry)
                pointers.push_back(call.pointers.back());
        }
        return pointers;
    }

    // The calls of the given entries, as text, in order.
    std::vector<std::string> callsOf(std::initializer_list<GlEntry> entries)
    {
        // One pass over the log keeps calls of different entries in their order relative to each
        // other, which separate queries per entry would lose.
        std::vector<std::string> texts;
        for (const GlCall& call : gl->calls()) {
            if (std::find(entries.begin(), entries.end(), call.entry) != entries.end())
                texts.push_back(call.text());
        }
        return texts;
    }

    // Begin counts as a draw too, so a fall back to immediate mode shows up in a comparison that
    // expects array draws.
    std::vector<std::string> drawCalls()
    {
        return callsOf({ GlEntry::DrawArrays, GlEntry::DrawElements, GlEntry::Begin });
    }
    // The texts name the array but not the texture unit, so tests that care about units ask the
    // fake for its state instead.
    std::vector<std::string> clientSwitches()
    {
        return callsOf({ GlEntry::EnableClientState, GlEntry::DisableClientState });
    }

    igOglVisualContext* context = nullptr;
    igVertexArray* vertices = nullptr;
    // Each entry is released once in TearDown, so an object must be pushed once and not released
    // by the test as well.
    std::vector<igObject*> objects;
};

// The count is in primitives and the draw turns it into vertices: 3 separate lines need 6, a strip
// of 3 lines needs 4, and a fan of 3 triangles needs 5. The first vertex never shows in
// glDrawArrays, which gets 0 even when the case starts at vertex 7.
TEST_F(DrawingTest, EachTypeDrawsItsModeAndVertexCount)
{
    struct Case {
        int type, count, first;
        const char* draw; // null: nothing is drawn
    };
    const Case cases[] = {
        { IG_GFX_DRAW_POINTS, 5, 0, "glDrawArrays(GL_POINTS, 0, 5)" },
        { IG_GFX_DRAW_LINES, 3, 0, "glDrawArrays(GL_LINES, 0, 6)" },
        { IG_GFX_DRAW_LINE_STRIP, 3, 0, "glDrawArrays(GL_LINE_STRIP, 0, 4)" },
        { IG_GFX_DRAW_TRIANGLES, 2, 7, "glDrawArrays(GL_TRIANGLES, 0, 6)" },
        { IG_GFX_DRAW_TRIANGLE_STRIP, 2, 0, "glDrawArrays(GL_TRIANGLE_STRIP, 0, 4)" },
        { IG_GFX_DRAW_TRIANGLE_FAN, 3, 1, "glDrawArrays(GL_TRIANGLE_FAN, 0, 5)" },
        { IG_GFX_DRAW_TRIANGLES, 13, 1, "glDrawArrays(GL_TRIANGLES, 0, 39)" }, // to the last vertex
        { IG_GFX_DRAW_LINE_STRIP, 0, 0, nullptr },
        { IG_GFX_DRAW_TRIANGLES, -1, 0, nullptr },
        { 6, 1, 0, nullptr },
        { -1, 1, 0, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " count " << c.count << " first " << c.first);
        gl->clearCalls();
        context->drawPrimitives(c.type, c.count, c.first);
        if (c.draw == nullptr) {
            // The whole log has to be empty, not just the draws: a draw of nothing must not switch
            // arrays or set pointers either.
            EXPECT_TRUE(gl->calls().empty());
            continue;
        }
        EXPECT_EQ(drawCalls(), std::vector<std::string> { c.draw });
        // Unindexed: the pointers start at the first vertex.
        EXPECT_EQ(pointersOf(GlEntry::VertexPointer), std::vector<const void*> { positionsAt(vertices, c.first) });
    }
    // The last case is the unknown type -1, so that is dropped without an error as well.
    // drawStrips differs: it reports an unknown type as an invalid parameter.
    EXPECT_EQ(context->getLastError(), IG_GFX_ERROR_CODE_OK) << "a count of nothing is not an error";
}

TEST_F(DrawingTest, IndexedDrawReadsIndicesFromFirstWithPointersAtVertexZero)
{
    struct Case {
        uint32_t width;
        const char* draw;
        size_t indexBytes;
    };
    const Case cases[] = {
        { IG_GFX_INDEX_SIZE_16_BIT, "glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, ptr)", 2 },
        { IG_GFX_INDEX_SIZE_32_BIT, "glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, ptr)", 4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.draw);
        igIndexArray* indices = makeIndices({ 0, 1, 2, 9, 8, 7, 3 }, c.width);
        context->setIndexArray(indices);
        gl->clearCalls();
        // One triangle from index position 3 reads the indices 9, 8 and 7, and the last two
        // arguments match the lowest and highest of them.
        context->drawIndexedRange(IG_GFX_DRAW_TRIANGLES, 1, 3, 7, 9);
        EXPECT_EQ(drawCalls(), std::vector<std::string> { c.draw });
        // The index offset is in bytes: position 3 is 6 bytes in for 16-bit indices and 12 for
        // 32-bit ones. The vertex pointers stay at vertex 0 because the indices already count from
        // there.
        EXPECT_EQ(
            pointersOf(GlEntry::DrawElements), std::vector<const void*> { indices->_indexData + 3 * c.indexBytes });
        EXPECT_EQ(pointersOf(GlEntry::VertexPointer), std::vector<const void*> { positionsAt(vertices, 0) });

        // Unindexed, the same array is set aside and comes back.
        gl->clearCalls();
        // Here the 3 is a vertex, not an index position. The index array must be attached again
        // afterwards, or the caller's next indexed draw would run without it.
        context->drawPrimitivesUnindexed(IG_GFX_DRAW_TRIANGLES, 1, 3);
        EXPECT_EQ(drawCalls(), std::vector<std::string> { "glDrawArrays(GL_TRIANGLES, 0, 3)" });
        EXPECT_EQ(context->getIndexArray(), indices);
    }
}

TEST_F(DrawingTest, StripsFollowEachOtherFromTheFirstVertex)
{
    context->setPrimLengthArray(makeLengths({ 7, 4, 5 }));
    // Two strips from vertex 10, with lengths read from position 1 of the length array, so the 7
    // is skipped. The first strip takes 4 vertices, 10 to 13, and the second therefore starts at
    // 14.
    context->drawStrips(IG_GFX_DRAW_MULTIPLE_TRIANGLE_STRIPS, 2, 10, 1);
    EXPECT_EQ(drawCalls(),
        (std::vector<std::string> {
            "glDrawArrays(GL_TRIANGLE_STRIP, 0, 4)", "glDrawArrays(GL_TRIANGLE_STRIP, 0, 5)" }));
    EXPECT_EQ(pointersOf(GlEntry::VertexPointer),
        (std::vector<const void*> { positionsAt(vertices, 10), positionsAt(vertices, 14) }));

    // With an index array the strips walk the index positions instead.
    std::vector<uint32_t> reversed(20);
    // The values run from 19 down to 0 and so differ from their positions. The pointers expected
    // below follow the positions, 10 and 14, not the values stored there.
    for (uint32_t i = 0; i < 20; ++i)
        reversed[i] = 19 - i;
    igIndexArray* indices = makeIndices(reversed, IG_GFX_INDEX_SIZE_32_BIT);
    context->setIndexArray(indices);
    gl->clearCalls();
    context->drawStrips(IG_GFX_DRAW_MULTIPLE_LINE_STRIPS, 2, 10, 1);
    EXPECT_EQ(drawCalls(),
        (std::vector<std::string> { "glDrawElements(GL_LINE_STRIP, 4, GL_UNSIGNED_INT, ptr)",
            "glDrawElements(GL_LINE_STRIP, 5, GL_UNSIGNED_INT, ptr)" }));
    // Typed as 32-bit so that the offsets 10 and 14 count indices rather than bytes.
    const auto* indexData = reinterpret_cast<const uint32_t*>(indices->_indexData);
    EXPECT_EQ(pointersOf(GlEntry::DrawElements), (std::vector<const void*> { indexData + 10, indexData + 14 }));
    context->setIndexArray(nullptr);

    gl->clearCalls();
    // Count, first vertex and length position are those of the strips that drew at the start, so
    // the type, one past the fans, is what gets the call refused.
    context->drawStrips(IG_GFX_DRAW_MULTIPLE_TRIANGLE_FANS + 1, 2, 10, 1);
    EXPECT_TRUE(gl->calls().empty());
    EXPECT_EQ(context->getLastError(), IG_GFX_ERROR_CODE_INVALID_PARAMETER);
}

// Each case breaks one bound and must leave the call log empty and an error set. The first asks
// for one triangle from vertex 38, which needs vertices 38, 39 and 40 while the last one is 39.
// The overflow cases matter because a wrapped sum or product could look small enough to pass.
TEST_F(DrawingTest, RangesPastTheArraysAreRefusedBeforeOpenGlSeesThem)
{
    // Kept so that the end of the test can show that no refused draw replaced the context's vertex
    // array.
    igVertexArray* tail = vertices;
    struct Case {
        const char* name;
        bool indexed;
        // Switches vertex arrays off for the case, since the immediate path reads the arrays
        // itself and needs the same bounds.
        bool immediate;
        int type, count, first;
        bool strips;
        // Used by strip cases only. Two strips from position 2 need lengths 2 and 3, but the array
        // has three entries, 0 to 2.
        int lengthIndex;
    };
    // Indices (when set): 7 of them, the fifth past the vertices.
    const Case cases[] = {
        { "one vertex past the end", false, false, IG_GFX_DRAW_TRIANGLES, 1, kVertices - 2, false, 0 },
        { "negative first", false, false, IG_GFX_DRAW_POINTS, 1, -1, false, 0 },
        { "count overflowing int", false, false, IG_GFX_DRAW_TRIANGLES, INT_MAX, 0, false, 0 },
        { "first plus count overflowing int", false, false, IG_GFX_DRAW_POINTS, 2, INT_MAX, false, 0 },
        { "past the index count", true, false, IG_GFX_DRAW_POINTS, 2, 6, false, 0 },
        { "index past the vertices", true, false, IG_GFX_DRAW_TRIANGLES, 1, 2, false, 0 },
        { "index past the vertices, immediate", true, true, IG_GFX_DRAW_TRIANGLES, 1, 2, false, 0 },
        { "strip lengths past the vertices", false, false, IG_GFX_DRAW_MULTIPLE_TRIANGLE_STRIPS, 2, 30, true, 1 },
        { "strips past the length array", false, false, IG_GFX_DRAW_MULTIPLE_LINE_STRIPS, 2, 0, true, 2 },
        { "negative length position", false, false, IG_GFX_DRAW_MULTIPLE_LINE_STRIPS, 1, 0, true, -1 },
        { "huge strip length", false, true, IG_GFX_DRAW_MULTIPLE_LINE_STRIPS, 1, 0, true, 0 },
    };
    // Position 4 holds 40, one past the last vertex. A triangle from position 2 stays inside the 7
    // indices but reads 2, 3 and 40, so it is the value that must be checked; two points from
    // position 6 fail on the position alone.
    igIndexArray* indices = makeIndices({ 0, 1, 2, 3, static_cast<uint32_t>(kVertices), 5, 6 }, 0);
    // From vertex 30 the lengths 4 and 7 end at 41, one more than the 40 vertices. 0xFFFFFFF0
    // becomes -16 when taken as a signed 32-bit number, so a signed comparison would let it
    // through.
    context->setPrimLengthArray(makeLengths({ 0xFFFFFFF0u, 4, 7 }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context->setIndexArray(c.indexed ? indices : nullptr);
        context->_bVertexArraySupport = !c.immediate;
        // Reset for each case, or the error left by one refusal would hide a missing error in the
        // next.
        context->setLastError(IG_GFX_ERROR_CODE_OK, "test", 0);
        gl->clearCalls();
        if (c.strips)
            context->drawStrips(c.type, c.count, c.first, c.lengthIndex);
        else
            context->drawPrimitives(c.type, c.count, c.first);
        // The message is built only when the check fails, which means there is at least one call
        // and front() is valid.
        EXPECT_TRUE(gl->calls().empty()) << gl->calls().front().text();
        EXPECT_EQ(context->getLastError(), IG_GFX_ERROR_CODE_INVALID_PARAMETER);
    }
    // Strips without a length array.
    context->setPrimLengthArray(nullptr);
    context->setLastError(IG_GFX_ERROR_CODE_OK, "test", 0);
    context->drawStrips(IG_GFX_DRAW_MULTIPLE_LINE_STRIPS, 1, 0, 0);
    EXPECT_TRUE(gl->calls().empty());
    EXPECT_EQ(context->getLastError(), IG_GFX_ERROR_CODE_INVALID_PARAMETER);
    EXPECT_EQ(context->getVertexArray(), tail);
}

// The work-around applies only when all three conditions meet: the flag is set, lighting is on and
// no material component follows the vertex colour. The other rows change one condition each and
// expect the colour array back on.
TEST_F(DrawingTest, NoVaColorKeepsTheColourArrayOffUnderLightingWithoutColourMaterial)
{
    struct Case {
        bool workaround, lighting;
        int colorMaterial;
        bool colorArray;
    };
    const Case cases[] = {
        { true, true, IG_GFX_MATERIAL_COMPONENT_NONE, false },
        { true, true, IG_GFX_MATERIAL_COMPONENT_DIFFUSE, true },
        { true, false, IG_GFX_MATERIAL_COMPONENT_NONE, true },
        { false, true, IG_GFX_MATERIAL_COMPONENT_NONE, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "noVAcolor " << c.workaround << " lighting " << c.lighting
                                        << " colour material " << c.colorMaterial);
        context->_no_VA_color = c.workaround;
        context->setLightingEnabled(c.lighting);
        context->setColorMaterialMode(c.colorMaterial);
        // The second draw finds the array already off. It shows that this disable bypasses the
        // filter that drops unchanged switches.
        for (int draw = 0; draw < 2; ++draw) {
            gl->clearCalls();
            context->drawPrimitives(IG_GFX_DRAW_POINTS, 1, 0);
            std::vector<std::string> switches = clientSwitches();
            bool disabledNow
                = std::find(switches.begin(), switches.end(), "glDisableClientState(GL_COLOR_ARRAY)") != switches.end();
            EXPECT_EQ(gl->isEnabled(GL_COLOR_ARRAY), c.colorArray);
            // With the array off, no colour pointer may be set either.
            EXPECT_EQ(gl->callTexts(GlEntry::ColorPointer).size(), c.colorArray ? 1u : 0u);
            // The work-around's disable is sent on every draw.
            if (!c.colorArray) {
                EXPECT_TRUE(disabledNow) << "draw " << draw;
            }
        }
    }
}

TEST_F(DrawingTest, ClientArraySwitchesAreSentOnlyWhenTheyChange)
{
    // The first draw starts from OpenGL's initial state, so it must enable what the format has.
    // Normals are absent from it and were never on, so no disable is due.
    context->drawPrimitives(IG_GFX_DRAW_POINTS, 1, 0);
    std::vector<std::string> first = clientSwitches();
    EXPECT_NE(std::find(first.begin(), first.end(), "glEnableClientState(GL_VERTEX_ARRAY)"), first.end());
    EXPECT_NE(std::find(first.begin(), first.end(), "glEnableClientState(GL_COLOR_ARRAY)"), first.end());
    // OpenGL starts with every client array off, as the switches do.
    EXPECT_EQ(std::find(first.begin(), first.end(), "glDisableClientState(GL_NORMAL_ARRAY)"), first.end());

    // The same arrays again: only the texture units' switches are sent.
    gl->clearCalls();
    context->drawPrimitives(IG_GFX_DRAW_POINTS, 1, 0);
    for (const std::string& text : clientSwitches())
        EXPECT_NE(text.find("GL_TEXTURE_COORD_ARRAY"), std::string::npos) << text;

    // Positions and normals only: the colour array goes off, normals come on.
    context->setVertexArray(makeVertices(igVertexFormat::kPosition | igVertexFormat::kNormal, 4));
    gl->clearCalls();
    context->drawPrimitives(IG_GFX_DRAW_POINTS, 1, 0);
    std::vector<std::string> changed;
    for (const std::string& text : clientSwitches()) {
        // Texture coordinate switches are left out because they are sent on every draw and would
        // blur the comparison.
        if (text.find("GL_TEXTURE_COORD_ARRAY") == std::string::npos)
            changed.push_back(text);
    }
    // The order counts: normals are switched before colours. The vertex array is missing from the
    // list because it was already on, which the fake's own state confirms next.
    EXPECT_EQ(changed,
        (std::vector<std::string> { "glEnableClientState(GL_NORMAL_ARRAY)", "glDisableClientState(GL_COLOR_ARRAY)" }));
    EXPECT_TRUE(gl->isEnabled(GL_VERTEX_ARRAY));
}

TEST_F(DrawingTest, TextureUnitsTakeTheirCoordinateSetWhenTheSourceIsTheVertex)
{
    auto* twoSets = makeVertices(igVertexFormat::kPosition | (2u << igVertexFormat::kTextureCoordShift), 8);
    context->setVertexArray(twoSets);
    context->setTextureCoordSource(0, IG_GFX_TEXTURE_COORD_SOURCE_VERTEX, 1);
    // Sphere map coordinates are generated by OpenGL, so this unit needs no client array and its
    // switch must end up off.
    context->setTextureCoordSource(1, IG_GFX_TEXTURE_COORD_SOURCE_SPHERE_MAP, 0);
    context->setTextureCoordSource(2, IG_GFX_TEXTURE_COORD_SOURCE_VERTEX, 2); // past the sets
    context->setTextureCoordSource(3, IG_GFX_TEXTURE_COORD_SOURCE_VERTEX, 0);
    gl->clearCalls();
    context->drawPrimitives(IG_GFX_DRAW_POINTS, 2, 3);
    const auto* set1 = static_cast<const igVec2f*>(twoSets->getComponentData(slot::kTextureCoord + 1));
    const auto* set0 = static_cast<const igVec2f*>(twoSets->getComponentData(slot::kTextureCoord));
    // Unit 0 takes set 1 and unit 3 takes set 0, so set 1 comes first, and both pointers are moved
    // on by the first vertex, 3. Both sets hold the same values, so only the addresses can tell
    // them apart.
    EXPECT_EQ(pointersOf(GlEntry::TexCoordPointer), (std::vector<const void*> { set1 + 3, set0 + 3 }));
    const bool expected[4] = { true, false, false, true };
    for (unsigned unit = 0; unit < 4; ++unit)
        EXPECT_EQ(gl->isEnabled(GL_TEXTURE_COORD_ARRAY, unit), expected[unit]) << "unit " << unit;

    // A driver with one unit: only its array is switched, never a unit it
    // lacks (which would land on unit 0 again).
    gl->setString(GL_VERSION, "1.2 Recording");
    // Version 1.2 has no multitexturing in its core and the extension list does not offer it. Both
    // strings must be in place before setupTextureUnits runs again, because that call works out
    // the units.
    gl->setString(GL_EXTENSIONS, "GL_EXT_vertex_array");
    context->setupTextureUnits();
    gl->clearCalls();
    context->drawPrimitives(IG_GFX_DRAW_POINTS, 2, 3);
    // ClientActiveTextureARB is among the entries asked for so that a stray unit selection would
    // fail the comparison.
    EXPECT_EQ(callsOf({ GlEntry::EnableClientState, GlEntry::DisableClientState, GlEntry::ClientActiveTextureARB,
                  GlEntry::TexCoordPointer }),
        (std::vector<std::string> {
            "glEnableClientState(GL_TEXTURE_COORD_ARRAY)", "glTexCoordPointer(2, GL_FLOAT, 0, ptr)" }));
}

TEST_F(DrawingTest, ImmediateModeSendsEachIndexedVertex)
{
    context->_bVertexArraySupport = false;
    // One line from index position 1 uses the indices 4 and 2, so the vertices sent are (4, 8, 12)
    // and (2, 4, 6).
    context->setIndexArray(makeIndices({ 9, 4, 2, 7 }, IG_GFX_INDEX_SIZE_32_BIT));
    context->setTextureEnabled(0, true);
    gl->clearCalls();
    context->drawPrimitives(IG_GFX_DRAW_LINES, 1, 1);
    // glVertex emits a vertex with the current colour and coordinates, so it has to come last for
    // each one; an attribute sent after it would belong to the next vertex. Normals and
    // multitexture coordinates are in the filter to show that none are sent.
    std::vector<std::string> sent = callsOf({ GlEntry::Begin, GlEntry::Normal3fv, GlEntry::Color4ubv,
        GlEntry::TexCoord2fv, GlEntry::MultiTexCoord2fvARB, GlEntry::Vertex3fv, GlEntry::End });
    EXPECT_EQ(sent,
        (std::vector<std::string> {
            "glBegin(GL_LINES)",
            "glColor4ubv({4, 1, 2, 255})",
            "glTexCoord2fv({4, -4})",
            "glVertex3fv({4, 8, 12})",
            "glColor4ubv({2, 1, 2, 255})",
            "glTexCoord2fv({2, -2})",
            "glVertex3fv({2, 4, 6})",
            "glEnd()",
        }));
    EXPECT_TRUE(clientSwitches().empty());
}

TEST_F(DrawingTest, RecordedDrawMakesASegmentPerTextureUnitSwitch)
{
    int list = context->createDisplayList();
    // Handle 0 is valid; a negative result means that no list was made.
    ASSERT_GE(list, 0);
    context->beginDisplayList(list);
    context->drawPrimitives(IG_GFX_DRAW_TRIANGLES, 1, 0);
    EXPECT_TRUE(context->endDisplayList());
    EXPECT_FALSE(context->_bCompilingDL);
    EXPECT_EQ(context->_currentDListHandle, -1);
    // One recorded draw ends up as five OpenGL lists behind a single handle, so playing or
    // deleting the handle has to go through all of them.
    EXPECT_EQ(gl->callTexts(GlEntry::GenLists).size(), 5u);
    EXPECT_EQ(gl->liveLists().size(), 5u);
    // Every list is closed, and the draw lands in the last one.
    EXPECT_EQ(gl->callTexts(GlEntry::NewList).size(), gl->callTexts(GlEntry::EndList).size());
    std::vector<std::string> order = callsOf({ GlEntry::NewList, GlEntry::EndList, GlEntry::DrawArrays });
    // The order is read from the back, so the number of earlier segments does not matter. The size
    // check must stop the test here, because the unsigned subtractions below would wrap on a
    // shorter list.
    ASSERT_GE(order.size(), 3u);
    // rfind from position 0 tests for a prefix, which leaves the list name and the mode open.
    EXPECT_EQ(order[order.size() - 3].rfind("glNewList(", 0), 0u) << order[order.size() - 3];
    EXPECT_EQ(order[order.size() - 2], "glDrawArrays(GL_TRIANGLES, 0, 3)");
    // While compiling, client switches are not filtered: the vertex array is
    // enabled again in the list even though it already was.
    context->drawPrimitives(IG_GFX_DRAW_TRIANGLES, 1, 0);
    gl->clearCalls();
    // The handle already holds five lists, and recording into it again adds to them rather than
    // replacing them.
    context->beginDisplayList(list);
    context->drawPrimitives(IG_GFX_DRAW_TRIANGLES, 1, 0);
    context->endDisplayList();
    std::vector<std::string> switches = clientSwitches();
    EXPECT_NE(std::find(switches.begin(), switches.end(), "glEnableClientState(GL_VERTEX_ARRAY)"), switches.end());

    gl->clearCalls();
    context->callDisplayList(list);
    std::vector<std::string> calls = gl->callTexts(GlEntry::CallList);
    // Five lists come from each of the two recordings, and they are called in the order they were
    // recorded, 1 to 10.
    ASSERT_EQ(calls.size(), 10u);
    EXPECT_EQ(calls.front(), "glCallList(1)");
    EXPECT_EQ(calls.back(), "glCallList(10)");

    gl->clearCalls();
    context->destroyDisplayList(list);
    EXPECT_EQ(gl->callTexts(GlEntry::DeleteLists).size(), 10u);
    EXPECT_TRUE(gl->liveLists().empty());

    // Free and out-of-range handles are ignored.
    gl->clearCalls();
    // The first handle was just freed, -1 and the table size lie directly outside the two ends of
    // the table, and 1000 lies far outside.
    for (int handle : { list, -1, igOglVisualContext::kDisplayListTableSize, 1000 }) {
        context->beginDisplayList(handle);
        context->callDisplayList(handle);
        context->destroyDisplayList(handle);
    }
    // Beginning a list with a bad handle must not start a recording, so this draw may not generate
    // any list.
    context->drawPrimitives(IG_GFX_DRAW_TRIANGLES, 1, 0);
    EXPECT_TRUE(gl->callTexts(GlEntry::GenLists).empty());
    EXPECT_TRUE(gl->callTexts(GlEntry::CallList).empty());
    EXPECT_TRUE(gl->callTexts(GlEntry::DeleteLists).empty());
}

TEST_F(DrawingTest, DestroyingTheListBeingRecordedStopsTheRecording)
{
    int list = context->createDisplayList();
    context->beginDisplayList(list);
    context->destroyDisplayList(list);
    // The same handle comes back, which is what makes the check useful: had the recording state
    // survived the destroy, the draw below would be recorded into the new list.
    int reused = context->createDisplayList();
    EXPECT_EQ(reused, list) << "the freed handle is taken first";
    gl->clearCalls();
    context->drawPrimitives(IG_GFX_DRAW_TRIANGLES, 1, 0);
    EXPECT_TRUE(gl->callTexts(GlEntry::GenLists).empty());
    // Nothing was recorded under the reused handle, and the old segments are gone, so there is
    // nothing to call.
    context->callDisplayList(reused);
    EXPECT_TRUE(gl->callTexts(GlEntry::CallList).empty());
}

TEST_F(DrawingTest, ContextDestructionDeletesEveryList)
{
    // Runs three rounds more than the table has handles, so creating, recording and closing are
    // also exercised once the table is full.
    for (int i = 0; i < igOglVisualContext::kDisplayListTableSize + 3; ++i) {
        int list = context->createDisplayList();
        context->beginDisplayList(list);
        context->drawPrimitives(IG_GFX_DRAW_POINTS, 1, 0);
        context->endDisplayList();
    }
    EXPECT_FALSE(gl->liveLists().empty());
    // The fixture must forget the context before it is released here, or its own clean-up would
    // touch an object that is gone.
    contexts.clear();
    context->release();
    context = nullptr;
    EXPECT_TRUE(gl->liveLists().empty());
}

TEST_F(DrawingTest, SoftwareBlendingDrawsBlendedPositionsUnderAnIdentityModelView)
{
    igVertexFormat format = { igVertexFormat::kPosition | (1u << igVertexFormat::kBlendWeightShift)
        | (1u << igVertexFormat::kBlendIndexShift) };
    // The cast needs igVertexArray::create to return the OpenGL 1.1 class, whose _blendedPositions
    // are inspected below.
    auto* skinned = static_cast<igOglVertexArray1_1*>(igVertexArray::create());
    objects.push_back(skinned);
    ASSERT_GE(skinned->configure(&format, 3, 0, nullptr), 0);
    for (uint32_t i = 0; i < 3; ++i) {
        skinned->setPosition(i, { 1, 0, 0 });
        skinned->setBlendWeight(0, i, 1);
        skinned->setBlendIndex(0, i, 0);
    }
    igMatrix44f moved;
    moved.makeTranslation({ 0, 5, 0 });
    // With weight 1 on matrix 0, each vertex moves from (1, 0, 0) to (1, 5, 0).
    context->setBlendMatrices(1, &moved);
    context->setVertexBlendingEnabled(true);
    context->setVertexArray(skinned);
    igMatrix44f view;
    view.makeTranslation({ 0, 0, -9 });
    context->loadMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, view);
    gl->clearCalls();
    context->drawPrimitives(IG_GFX_DRAW_TRIANGLES, 1, 0);

    ASSERT_NE(skinned->_blendedPositions, nullptr);
    EXPECT_EQ(skinned->_blendedPositions[2].y, 5.0f);
    EXPECT_EQ(pointersOf(GlEntry::VertexPointer), std::vector<const void*> { skinned->_blendedPositions });
    std::vector<std::string> loads = gl->callTexts(GlEntry::LoadMatrixf);
    // The identity is loaded before the draw and the view after it. The view's -9 therefore does
    // not reach the blended vertices, so blend matrices have to contain the view themselves.
    // Translation sits in elements 12 to 14 of the matrix, which is why -9 is the fifteenth
    // number.
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0], "glLoadMatrixf({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})");
    EXPECT_EQ(loads[1], "glLoadMatrixf({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -9, 1})") << "the view comes back";

    // Blending on, but an array without weights draws its own positions.
    context->setVertexArray(vertices);
    gl->clearCalls();
    context->drawPrimitives(IG_GFX_DRAW_POINTS, 1, 0);
    EXPECT_EQ(pointersOf(GlEntry::VertexPointer), std::vector<const void*> { positionsAt(vertices, 0) });
    // Without blended positions the modelview matrix must be left alone, although blending is
    // still enabled.
    EXPECT_TRUE(gl->callTexts(GlEntry::LoadMatrixf).empty());
}

TEST_F(DrawingTest, EyeLinearCoordinatesUseTheIdentityModelView)
{
    igMatrix44f view;
    view.makeTranslation({ 3, 0, 0 });
    context->loadMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, view);
    gl->clearCalls();
    context->setTextureCoordSource(1, IG_GFX_TEXTURE_COORD_SOURCE_CAMERA_SPACE_POSITION, 0);
    // OpenGL multiplies an eye plane by the inverse of the modelview matrix in force when
    // glTexGenfv is called. The identity must therefore be loaded before the four planes and the
    // view put back after them; otherwise the translation by 3 would be baked into the planes.
    EXPECT_EQ(callsOf({ GlEntry::LoadMatrixf, GlEntry::TexGenfv }),
        (std::vector<std::string> {
            "glLoadMatrixf({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})",
            "glTexGenfv(GL_S, GL_EYE_PLANE, {1, 0, 0, 0})",
            "glTexGenfv(GL_T, GL_EYE_PLANE, {0, 1, 0, 0})",
            "glTexGenfv(GL_R, GL_EYE_PLANE, {0, 0, 1, 0})",
            "glTexGenfv(GL_Q, GL_EYE_PLANE, {0, 0, 0, 1})",
            "glLoadMatrixf({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1})",
        }));
    for (GLenum generation : { GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q })
        EXPECT_TRUE(gl->isEnabled(generation, 1));
    int source = -1, set = -1;
    // Going back to vertex coordinates must turn generation off again, and the negative set is
    // stored as 0.
    context->setTextureCoordSource(1, IG_GFX_TEXTURE_COORD_SOURCE_VERTEX, -3);
    context->getTextureCoordSource(1, &source, &set);
    EXPECT_EQ(source, IG_GFX_TEXTURE_COORD_SOURCE_VERTEX);
    EXPECT_EQ(set, 0);
    EXPECT_FALSE(gl->isEnabled(GL_TEXTURE_GEN_Q, 1));
}

class PixelCopyTest : public DrawingTest {
protected:
    // Sets just the type and the size, and returns the handle that the copy calls take as source
    // or target.
    int addDestination(int type, int width, int height)
    {
        igRenderDestinationDescription description;
        description.type = type;
        description.width = width;
        description.height = height;
        return context->createRenderDestination(&description);
    }
};

TEST_F(PixelCopyTest, RectanglesOutsideTheSourceAreRefused)
{
    int window = addDestination(IG_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL, 101, 37);
    int texture = context->createTexture(64, 64, IG_GFX_TEXTURE_FORMAT_RGB_888_24, IG_GFX_TEXTURE_SOURCE_BUFFER, 0);
    // Both copies are judged by the rectangle's place in the 101 by 37 source; the texture's own
    // 64 by 64 size does not enter into the expected result.
    for (const RectangleCase& c : kRectanglesOn101x37) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.width << "x" << c.height);
        gl->clearCalls();
        EXPECT_EQ(context->copyPixels(window, c.x, c.y, c.width, c.height, window, 0, 0), c.inside);
        EXPECT_EQ(gl->callTexts(GlEntry::CopyPixels).size(), c.inside ? 1u : 0u);
        EXPECT_EQ(context->copyToTexture(window, texture, c.x, c.y, c.width, c.height), c.inside);
        // The log is not cleared between the two copies. The count still holds because a copy from
        // window to window uses glCopyPixels and no texture call.
        EXPECT_EQ(gl->callTexts(GlEntry::CopyTexImage2D).size(), c.inside ? 1u : 0u);
    }
    // window is the last destination made here, so the next handle names none.
    EXPECT_FALSE(context->copyPixels(window + 1, 0, 0, 1, 1, window, 0, 0)) << "no such source";
    EXPECT_FALSE(context->copyPixels(window, 0, 0, 1, 1, window + 1, 0, 0)) << "no such target";
}

TEST_F(PixelCopyTest, CopiesGoWhereTheTargetSays)
{
    int window = addDestination(IG_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL, 101, 37);
    int textureTarget = addDestination(IG_GFX_RENDERDESTINATION_TEXTURE, 64, 64);
    int other = context->createTexture(8, 8, IG_GFX_TEXTURE_FORMAT_RGB_888_24, IG_GFX_TEXTURE_SOURCE_IMAGE, 0);
    int luminance = context->createTexture(16, 16, IG_GFX_TEXTURE_FORMAT_L_8, IG_GFX_TEXTURE_SOURCE_BUFFER_REF, 0);
    int packed = context->createTexture(16, 16, IG_GFX_TEXTURE_FORMAT_RGB_565_16, IG_GFX_TEXTURE_SOURCE_BUFFER, 0);
    // Left bound on unit 0 as a marker: the checks below use it to see whether a copy puts the
    // earlier binding back.
    context->bindTexture(other, 0);

    gl->clearCalls();
    // glCopyPixels takes only the source rectangle and writes at the current raster position, so
    // the target corner (30, 4) has to travel through glRasterPos2i.
    EXPECT_TRUE(context->copyPixels(window, 1, 2, 10, 11, window, 30, 4));
    EXPECT_EQ(gl->callTexts(GlEntry::RasterPos2i), std::vector<std::string> { "glRasterPos2i(30, 4)" });
    EXPECT_EQ(gl->callTexts(GlEntry::CopyPixels), std::vector<std::string> { "glCopyPixels(1, 2, 10, 11, GL_COLOR)" });

    // Into a texture: the target is bound while copying, the previous one
    // comes back.
    gl->clearCalls();
    EXPECT_TRUE(context->copyToTexture(window, luminance, 0, 0, 16, 16));
    EXPECT_EQ(gl->callTexts(GlEntry::CopyTexImage2D),
        std::vector<std::string> { "glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 0, 0, 16, 16, 0)" });
    EXPECT_EQ(context->getBoundTexture(0), other);
    EXPECT_TRUE(context->copyToTexture(window, packed, 0, 0, 16, 16)) << "565 copies as RGB";
    EXPECT_FALSE(context->copyToTexture(window, other, 0, 0, 8, 8)) << "an image texture takes no copy";
    EXPECT_EQ(context->getBoundTexture(0), other) << "and stays bound";

    // A texture target fills the texture bound on unit 0, within L_8 .. RGBA_8888_32.
    context->bindTexture(luminance, 0);
    gl->clearCalls();
    EXPECT_TRUE(context->copyPixels(window, 0, 0, 16, 16, textureTarget, 0, 0));
    EXPECT_EQ(gl->callTexts(GlEntry::CopyTexImage2D).size(), 1u);
    // copyToTexture took this 565 texture above, but the route through a texture target has a
    // narrower format range and refuses it.
    context->bindTexture(packed, 0);
    EXPECT_FALSE(context->copyPixels(window, 0, 0, 16, 16, textureTarget, 0, 0));

    // The arguments are valid and the same kind of copy worked above, so false can only come from
    // the raised OpenGL error.
    gl->raiseError(GL_INVALID_OPERATION);
    EXPECT_FALSE(context->copyPixels(window, 0, 0, 1, 1, window, 0, 0)) << "an OpenGL error";
}

TEST_F(DrawingTest, BlendedArrayMovesPositionsAndNormalsByWeight)
{
    igVertexFormat format = { igVertexFormat::kPosition | igVertexFormat::kNormal | igVertexFormat::kColor
        | (2u << igVertexFormat::kBlendWeightShift) | (2u << igVertexFormat::kBlendIndexShift)
        | (1u << igVertexFormat::kTextureCoordShift) };
    igVertexArray* source = igVertexArray::create();
    objects.push_back(source);
    ASSERT_GE(source->configure(&format, 2, IG_GFX_USAGE_WRITE_ONLY, nullptr), 0);
    for (uint32_t i = 0; i < 2; ++i) {
        source->setPosition(i, { 1, 1, 1 });
        source->setNormal(i, { 1, 1, 0 });
        source->setPackedColor(i, 0x11223344u + i);
        source->setTextureCoord(0, i, { 0.5f, static_cast<float>(i) });
    }
    // Vertex 0: a quarter moved up 4, three quarters stretched twice along x.
    source->setBlendWeight(0, 0, 0.25f);
    source->setBlendIndex(0, 0, 0);
    source->setBlendWeight(1, 0, 0.75f);
    source->setBlendIndex(1, 0, 1);
    // Vertex 1: only an index past the matrices: it stays.
    source->setBlendWeight(0, 1, 1);
    // Only two matrices are set, so index 7 has to be skipped, not read, even though it carries
    // the full weight. The other pair has weight 0, so nothing moves this vertex.
    source->setBlendIndex(0, 1, 7);
    source->setBlendWeight(1, 1, 0);
    source->setBlendIndex(1, 1, 0);
    igMatrix44f matrices[2];
    matrices[0].makeTranslation({ 0, 4, 0 });
    matrices[1].makeScale({ 2, 1, 1 });
    context->setBlendMatrices(2, matrices);

    EXPECT_EQ(context->createBlendedVertexArray(nullptr), nullptr);
    igVertexArray* blended = context->createBlendedVertexArray(source);
    ASSERT_NE(blended, nullptr);
    // The new array is a separate object that the caller must release, hence its place in the
    // list.
    objects.push_back(blended);
    // Weights and indices are gone from the result because they have been applied. Drawing it with
    // blending on then uses its own positions and does not move them twice.
    igVertexFormat expected = { igVertexFormat::kPosition | igVertexFormat::kNormal | igVertexFormat::kColor
        | (1u << igVertexFormat::kTextureCoordShift) };
    EXPECT_EQ(blended->getVertexFormat()->word, expected.word);
    EXPECT_EQ(blended->_numVerts, 2u);
    EXPECT_EQ(blended->_usageFlags, IG_GFX_USAGE_WRITE_ONLY);

    igVec3f value;
    blended->getPosition(0, value);
    // By weights, x is 0.25 * 1 + 0.75 * 2 = 1.75 and y is 0.25 * 5 + 0.75 * 1 = 2.
    EXPECT_FLOAT_EQ(value.x, 1 + 0.75f * 1); // scale moves x from 1 to 2
    EXPECT_FLOAT_EQ(value.y, 1 + 0.25f * 4);
    EXPECT_FLOAT_EQ(value.z, 1);
    blended->getPosition(1, value);
    EXPECT_EQ((std::array<float, 3> { value.x, value.y, value.z }), (std::array<float, 3> { 1, 1, 1 }));

    // Normals move by the inverse-transpose (x halved, not doubled), then
    // come out unit length.
    blended->getNormal(0, value);
    // The translation leaves normals alone and the stretch halves x, so x is 0.25 * 1 + 0.75 * 0.5
    // = 0.625 and y stays 1. The length is about 1.179, which gives a normal of about (0.530,
    // 0.848).
    float x = 1 + 0.75f * (0.5f - 1), y = 1;
    float length = std::sqrt(x * x + y * y);
    EXPECT_NEAR(value.x, x / length, 1e-6);
    EXPECT_NEAR(value.y, y / length, 1e-6);
    blended->getNormal(1, value);
    // The unmoved vertex keeps its direction, but its normal (1, 1, 0) is still brought to unit
    // length.
    EXPECT_NEAR(value.x, std::sqrt(0.5f), 1e-6);

    // Colours and texture coordinates are carried over unchanged; vertex 1 is read because its
    // values differ from those of vertex 0.
    EXPECT_EQ(blended->getPackedColor(1), 0x11223345u);
    igVec2f coord;
    blended->getTextureCoord(0, 1, coord);
    EXPECT_EQ(coord.y, 1.0f);
}

} // namespace
