// The drawable base: flags, picking, terrain following, points and vertex
// arrays, memory and the factory.
#include "DrawableFixture.h"

#include "common/base/BoundaryTagHeap.h"
#include "common/base/PageRegionAllocator.h"
#include "kit/graphics/igVertexArray.h"
#include "kit/graphics/igVertexFormat.h"

#include <thread>

namespace {

using DrawableTest = DrawableFixture;

// A text is either a decimal number or names joined by bars. The number is read as far as its
// digits go, so "7abc" is 7. Names are case-sensitive, and unknown or empty parts add nothing
// while the rest still counts.
TEST(FlagTextTest, ParseFlags)
{
    struct Case {
        std::u16string text;
        uint32_t expected;
    };
    const Case cases[] = {
        { u"12", 12 },
        { u"", 0 },
        { u"ACTIVE|HIGHLIGHT", 0x2000000 | 0x200000 },
        { u"ACTIVE|BOGUS", 0x2000000 },
        { u"active", 0 },
        { u"  -3", static_cast<uint32_t>(-3) },
        { u"7abc", 7 },
        { u"99999999999999999999", 0xFFFFFFFF }, // saturates, never overflows
        { u"DRAWBACK", 0x10000 },
        { u"SOLID||NOHILITE|", 0x10000 | 0x100 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseFlags(modeFlagTable, 14, c.text), c.expected);
    // The pack table has its own bits; 0x202 is the OR of the two names, and the order in the text
    // does not matter.
    EXPECT_EQ(parseFlags(packFlagTable, 10, u"ALIGN_CHILDREN|RIGHT"), 0x202u);
}

// Names come out in table order, not in the order they were once written. DRAWBACK and SOLID share
// the bit 0x10000, so that one bit prints both and a parsed text need not print back the same.
TEST(FlagTextTest, PrintFlags)
{
    EXPECT_EQ(printFlags(modeFlagTable, 14, 0x10000), u"DRAWBACK|SOLID");
    EXPECT_EQ(printFlags(modeFlagTable, 14, 0), u"0");
    // A bit without a name is dropped, and when no name is left the text is "0", the same as for
    // no flags.
    EXPECT_EQ(printFlags(modeFlagTable, 14, 0x1), u"0");
    EXPECT_EQ(printFlags(modeFlagTable, 14, 0x200000 | 0x2000000 | 0x1), u"ACTIVE|HIGHLIGHT");
    EXPECT_EQ(printFlags(packFlagTable, 10, 0x302), u"RIGHT|CENTER|ALIGN_CHILDREN");
}

TEST_F(DrawableTest, ConstructionDefaults)
{
    mwDrawable drawable(kModeActive);
    EXPECT_EQ(drawable.mode, kModeActive);
    EXPECT_EQ(drawable.size.x, 0.2);
    EXPECT_EQ(drawable.size.y, 0.05);
    EXPECT_EQ(drawable.numPt, 0);
    EXPECT_EQ(drawable.vertexArray, nullptr);
    EXPECT_EQ(drawable.getTypeCode(), 0x1000000u);
    EXPECT_TRUE(drawable.getToggle());
    EXPECT_EQ(drawable.getParent(), nullptr);
}

// The size reaches out to both sides of pos, so with x 1 and size 0.5 the picked range is 0.5 to
// 1.5 with both ends left out.
TEST_F(DrawableTest, PickIsStrictAtTheEdge)
{
    mwDrawable drawable;
    drawable.pos.set(1, 2, 0);
    drawable.size.set(0.5, 0.25, 0);
    struct Case {
        Vec3d point;
        bool picked;
    };
    const Case cases[] = {
        { { 1, 2, 99 }, true }, // z is not tested
        { { 1.5, 2, 0 }, false },
        { { 0.5, 2, 0 }, false },
        { { 1, 2.25, 0 }, false },
        { { 1, 1.75, 0 }, false },
        { { 1.4999, 2.2499, 0 }, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(drawable.pick(c.point, nullptr) != nullptr, c.picked) << c.point.x << "," << c.point.y;
    EXPECT_TRUE(hits.empty()); // no tracker, no hit recorded
    EXPECT_EQ(drawable.pick(Vec3d { 1, 2, 0 }, tracker), &drawable);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].drawable, &drawable);
    // A passive drawable is passed over even when the point lies at its centre.
    drawable.mode |= kModePassive;
    EXPECT_EQ(drawable.pick(Vec3d { 1, 2, 0 }, tracker), nullptr);
}

TEST_F(DrawableTest, PointerEnterAndLeaveToggleHighlight)
{
    mwDrawable drawable(kModeActive);
    drawable.pointerEnter(tracker);
    EXPECT_EQ(drawable.mode, kModeActive | kModeHighlight);
    drawable.pointerLeave(tracker);
    EXPECT_EQ(drawable.mode, kModeActive);
}

// The budget of 25 is the value the fixture gives to maxPerFrame, and changeCounter tells the
// frames apart. Of 30 drawables the first 25 are seated in frame 1000, and the other five have to
// wait for a later one.
TEST_F(DrawableTest, FollowTerrainReseatsAtMost25AFrame)
{
    std::vector<std::unique_ptr<mwDrawable>> drawables;
    for (int i = 0; i < 30; ++i) {
        drawables.push_back(std::make_unique<mwDrawable>());
        drawables.back()->setNumPt(2, 0, nullptr);
    }
    terrainStreaming->setBool(true);
    freeRun->setBool(false);
    changeCounter = 1000;
    int reseated = 0;
    for (auto& drawable : drawables)
        reseated += drawable->followTerrain(kVec3dZero, -1) ? 1 : 0;
    EXPECT_EQ(reseated, 25);
    // It was set to false above, so true here shows that followTerrain switched it on.
    EXPECT_TRUE(freeRun->getBool());
    EXPECT_EQ(drawables[0]->onTerrain, 1);
    // The altitude comes from the fixture's fake getElevation, which answers with the elevation
    // field for any position.
    EXPECT_EQ(drawables[0]->localPt.points[1].z, elevation);
    EXPECT_FALSE(drawables[25]->followTerrain(kVec3dZero, -1)); // the 26th waits in this frame

    changeCounter = 1001;
    printing->setBool(true);
    EXPECT_FALSE(drawables[25]->followTerrain(kVec3dZero, -1)); // none while printing
    printing->setBool(false);
    // Still frame 1001: the refusal during printing does not keep the remaining five from being
    // seated once printing ends.
    for (size_t i = 25; i < drawables.size(); ++i)
        EXPECT_TRUE(drawables[i]->followTerrain(kVec3dZero, -1));
    // Already following: true without spending the budget.
    EXPECT_TRUE(drawables[0]->followTerrain(kVec3dZero, -1));

    // -1 forces a re-seat; turning streaming off brings the altitudes to 0.
    changeCounter = 1002;
    terrainStreaming->setBool(false);
    EXPECT_TRUE(drawables[0]->followTerrain(kVec3dZero, -1));
    EXPECT_EQ(drawables[0]->localPt.points[1].z, 0.0);
    // The drawable already agrees with the streaming setting here, so only the -1 asks for new
    // work; afterwards onTerrain is 0, as streaming is off.
    drawables[0]->onTerrain = -1;
    EXPECT_TRUE(drawables[0]->followTerrain(kVec3dZero, -1));
    EXPECT_EQ(drawables[0]->onTerrain, 0);
}

// Bit 2 adds normals, 4 colours and 8 one texture coordinate set, while positions are there for
// every flag value. 2 | 4 | 8 therefore yields all of them.
TEST_F(DrawableTest, SetNumPtBuildsTheVertexFormatFromTheFlags)
{
    struct Case {
        uint32_t flags;
        bool normal, color;
        uint32_t textureSets;
    };
    const Case cases[] = {
        { 0, false, false, 0 }, { 2, true, false, 0 }, { 4, false, true, 0 }, { 8, false, false, 1 },
        { 2 | 4 | 8, true, true, 1 }, { 1 | 0x10 | 0x100, false, false, 0 }, // other bits are ignored
    };
    for (const Case& c : cases) {
        mwDrawable drawable;
        EXPECT_EQ(drawable.setNumPt(5, c.flags, nullptr), 5);
        ASSERT_NE(drawable.vertexArray, nullptr);
        const igVertexFormat* format = drawable.vertexArray->getVertexFormat();
        EXPECT_TRUE(format->hasPosition()) << c.flags;
        EXPECT_EQ(format->hasNormal(), c.normal) << c.flags;
        EXPECT_EQ(format->hasColor(), c.color) << c.flags;
        EXPECT_EQ((format->word >> igVertexFormat::kTextureCoordShift) & igVertexFormat::kCountMask, c.textureSets)
            << c.flags;
        EXPECT_EQ(drawable.vertexArray->_numVerts, 5u);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(drawable.localPt.points[i].x, 0.0);
    }
}

TEST_F(DrawableTest, RefusedPointCountLeavesNoPointsBehindNumPt)
{
    mwDrawable drawable;
    drawable.setNumPt(4, 0, nullptr);
    igVertexArray* before = drawable.vertexArray;
    // The extra reference keeps the old array alive through setNumPt. Without it the new array
    // could land at the same address, and comparing the pointers would prove nothing.
    before->addRef();
    EXPECT_EQ(drawable.setNumPt(0, 0, nullptr), 0);
    EXPECT_EQ(drawable.numPt, 0);
    EXPECT_EQ(drawable.localPt.points, nullptr); // numPt follows the array
    EXPECT_NE(drawable.vertexArray, before); // replaced by an empty one
    EXPECT_EQ(drawable.vertexArray->_numVerts, 0u);
    before->release();
    const auto printed = takeLines();
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed[0], u"error in setNumPt\n");
    // Nothing runs past the (absent) points.
    drawable.updateGeometry(kVec3dZero, -1);
    EXPECT_TRUE(drawable.setOnTerrain(true));
    // With no points there is no nearest one, so the distance stays at a huge value instead of 0,
    // which would read as a perfect match.
    EXPECT_GT(drawable.distanceSquared(0, 0), 1e100);
}

// An allocator that runs dry after a budget of blocks.
class DryAllocator : public Allocator {
public:
    explicit DryAllocator(int blocks)
        : left(blocks)
    {
    }
    void* allocate(size_t size) override
    {
        // The test looks at the value before the decrement: with a budget of 1 the first call sees
        // 1 and succeeds, the second sees 0 and gets null. Only successes raise live, so it counts
        // the blocks still out.
        if (left-- <= 0)
            return nullptr;
        ++live;
        return std::malloc(size);
    }
    void free(void* block) override
    {
        // Counts down on every call, null included, so live balances only if callers hand back
        // just the blocks they got.
        --live;
        std::free(block);
    }
    int left;
    int live = 0;
};

TEST_F(DrawableTest, FailedResizeReportsAndKeepsNumPtOnTheArray)
{
    // One block is enough for the three points; the resize to 100 then finds the allocator dry.
    // The allocator stands outside the inner scope because the drawable may still free through it
    // when destroyed.
    DryAllocator allocator(1);
    {
        mwDrawable drawable;
        EXPECT_EQ(drawable.setNumPt(3, 0, &allocator), 3);
        EXPECT_EQ(allocator.live, 1);
        takeLines();
        EXPECT_EQ(drawable.setNumPt(100, 0, &allocator), 0);
        EXPECT_EQ(drawable.numPt, 0);
        EXPECT_EQ(drawable.localPt.points, nullptr);
        // The old block is given back although the resize failed. This differs from
        // PointArray::resize on its own, which keeps the old points on failure.
        EXPECT_EQ(allocator.live, 0);
        const auto printed = takeLines();
        ASSERT_EQ(printed.size(), 1u);
        EXPECT_EQ(printed[0], u"setNumPt: out of memory\n");
    }
    EXPECT_EQ(allocator.live, 0);
}

// A result of 0 means success; the two codes tell a count out of range from a lack of memory. The
// four failures in a row must leave the count at 2 and the marker 7 in place.
TEST(PointArrayTest, RefusalsKeepTheOldPoints)
{
    PointArray points;
    points.clear();
    ASSERT_EQ(points.resize(2, nullptr), 0u);
    points.points[1].x = 7;
    EXPECT_EQ(points.resize(0, nullptr), kPointCountRefused);
    EXPECT_EQ(points.resize(65536, nullptr), kPointCountRefused);
    DryAllocator dry(0);
    EXPECT_EQ(points.resize(3, &dry), kPointMemoryExhausted);
    const Vec3d source[3] = { { 1, 2, 3 }, { 4, 5, 6 }, { 7, 8, 9 } };
    EXPECT_EQ(points.assign(source, 3, &dry), kPointMemoryExhausted);
    EXPECT_EQ(points.count, 2u);
    EXPECT_EQ(points.points[1].x, 7);
    ASSERT_EQ(points.assign(source, 3, nullptr), 0u);
    EXPECT_EQ(points.points[2].y, 8);
    // The result tells whether there were points to let go: 1 the first time, 0 when called again.
    EXPECT_EQ(points.release(), 1);
    EXPECT_EQ(points.count, 3u); // release keeps the count
    EXPECT_EQ(points.release(), 0);
}

// Longitude and latitude are in units of 180 degrees, so 0.5 is 90 degrees, and the radius is 1
// plus the altitude. Less the origin (1, 0, 0), the first point becomes (0, 0, 0) and the pole (0,
// 2, 0) becomes (-1, 2, 0).
TEST_F(DrawableTest, UpdateGeometryWritesCartesianPositionsLessTheOrigin)
{
    mwDrawable drawable;
    drawable.setNumPt(2, 0, nullptr);
    drawable.localPt.points[0].set(-0.5, 0, 0); // longitude -90: Cartesian (1, 0, 0)
    drawable.localPt.points[1].set(0, 0.5, 1); // north pole at altitude 1: (0, 2, 0)
    drawable.updateGeometry(Vec3d { 1, 0, 0 }, -1);
    igVec3f p;
    drawable.vertexArray->getPosition(0, p);
    EXPECT_NEAR(p.x, 0, 1e-6);
    EXPECT_NEAR(p.y, 0, 1e-6);
    drawable.vertexArray->getPosition(1, p);
    EXPECT_NEAR(p.x, -1, 1e-6);
    EXPECT_NEAR(p.y, 2, 1e-6);
}

TEST_F(DrawableTest, DragPositionRestartsAfterAPauseOfMoreThanOneSecond)
{
    mwDrawable drawable;
    pointer.set(0.1, 0.1, 0);
    drawable.dragPosition(tracker); // first call: the reference starts at the pointer
    EXPECT_EQ(drawable.pos.x, 0);
    pointer.set(0.3, 0.2, 0);
    clock += 1.0; // exactly one second: still the same drag
    drawable.dragPosition(tracker);
    // The position moves by the pointer's way since the last call: 0.3 - 0.1 in x and 0.2 - 0.1 in
    // y.
    EXPECT_NEAR(drawable.pos.x, 0.2, 1e-12);
    EXPECT_NEAR(drawable.pos.y, 0.1, 1e-12);
    pointer.set(0.9, 0.9, 0);
    clock += 1.5;
    drawable.dragPosition(tracker);
    // After 1.5 seconds the reference starts anew at the pointer, so the jump from 0.3 to 0.9 is
    // not added to the position.
    EXPECT_NEAR(drawable.pos.x, 0.2, 1e-12);
    drawable.dragPosition(nullptr);
}

// Plain delete has to find out where an object came from. If the heap object were handed to the
// allocator as well, live would end at -1 instead of 0.
TEST_F(DrawableTest, DrawablesComeFromAnAllocatorAndGoBackThroughOneDelete)
{
    DryAllocator allocator(4);
    mwDrawable* fromArena = new (&allocator) TestButton;
    EXPECT_EQ(allocator.live, 1);
    mwDrawable* fromHeap = new TestButton;
    delete fromArena;
    delete fromHeap;
    EXPECT_EQ(allocator.live, 0);
    ASSERT_EQ(cleared.size(), 2u); // each destructor clears the hovered slot
    DryAllocator dry(0);
    // With no budget the allocator returns null, which operator new turns into an exception, so no
    // constructor runs on a null address.
    EXPECT_THROW((void)new (&dry) mwDrawable, std::bad_alloc);
}

TEST_F(DrawableTest, TriggerAndReleasePrintTheName)
{
    TestButton button;
    button.name = u"zoomIn";
    button.trigger(tracker);
    button.release(tracker);
    EXPECT_EQ(takeLines(), (std::vector<std::u16string> { u"trigger zoomIn\n", u"release zoomIn\n" }));
}

TEST_F(DrawableTest, EveryRegisteredTagMakesItsClassAndNothingElseMakesOne)
{
    struct Named : mwDrawable {
        explicit Named(const char16_t* tag)
            : tagText(tag)
        {
        }
        const char16_t* tagText;
    };
    // Static, because a lambda that captures nothing can still read it. The factory reads it when
    // it runs, so it must be set before createDrawable.
    static const char16_t* made = nullptr;
    // Drops the two factories that the fixture's SetUp registered, so the loop below starts from
    // an empty set.
    clearDrawableFactories();
    for (const DrawableTag& entry : drawableTags) {
        EXPECT_NE(entry.registeredBy, nullptr);
        made = entry.tag;
        ASSERT_TRUE(registerDrawableFactory(entry.tag, []() -> mwDrawable* { return new Named(made); }));
        std::unique_ptr<mwDrawable> object(createDrawable(entry.tag));
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(static_cast<Named*>(object.get())->tagText, entry.tag);
    }
    // Near misses: class names without a drawable tag of their own, missing brackets, wrong case,
    // a trailing space and no text. The match is exact, and registering refuses them too.
    const char16_t* unknown[]
        = { u"<mwTransformable>", u"<mwDrawable>", u"mwButton", u"<mwButton", u"<MWBUTTON>", u"<mwButton> ", u"" };
    for (const char16_t* tag : unknown) {
        EXPECT_EQ(createDrawable(tag), nullptr);
        EXPECT_FALSE(registerDrawableFactory(tag, []() -> mwDrawable* { return nullptr; }));
    }
}

// For these fields the flags of a registry value hold the byte offset of the member in mwDrawable,
// so moving a member changes what the registry must say.
TEST_F(DrawableTest, TheRegistryMirrorsTheFieldsAtTheirOffsets)
{
    registerDrawableMetaOffsets();
    drawable_meta::reset();
    mwDrawable::initMeta();
    mwValue* meta = mwDrawable::Meta();
    ASSERT_NE(meta, nullptr);
    mwDrawable probe;
    // Measures on a live object, since offsetof is not guaranteed for a class with virtual
    // methods.
    const auto offset = [&probe](const void* field) {
        return static_cast<uint32_t>(static_cast<const char*>(field) - reinterpret_cast<const char*>(&probe));
    };
    EXPECT_EQ(meta->find(u"posY")->flags, offset(&probe.pos.y));
    EXPECT_EQ(meta->find(u"sizeZ")->flags, offset(&probe.size.z));
    EXPECT_EQ(meta->find(u"texId")->flags, offset(&probe.texId));
    EXPECT_EQ(meta->find(u"localPt")->flags, offset(&probe.localPt));
    EXPECT_EQ(probe.getMeta(), meta);
    drawable_meta::reset();
}

// A packet that fails to decode frees its drawables on the fetcher's worker:
// the main thread's hovered slot and trackers are not touched from there.
TEST_F(DrawableTest, ADrawableFreedOnAWorkerLeavesTheHoveredSlotAlone)
{
    std::thread worker([] { std::unique_ptr<mwDrawable> decoded(new mwDrawable); });
    // The join comes before cleared is read, so the worker's destructor has surely run and the two
    // threads never touch the vector at once.
    worker.join();
    EXPECT_TRUE(cleared.empty());
    auto shown = std::make_unique<mwDrawable>();
    // Kept only to compare with the recorded pointer; the object is gone by then. This half shows
    // that the same destructor does report on the main thread.
    mwDrawable* address = shown.get();
    shown.reset();
    EXPECT_EQ(cleared, std::vector<mwDrawable*> { address });
}

} // namespace
