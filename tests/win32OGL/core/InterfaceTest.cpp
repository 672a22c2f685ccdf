/*
 * Drives a visual context on the fake GL through its interface and checks the answers, the state
 * it keeps, the errors it records and the GL calls it sends. Some tests leave the context out and
 * check the kit helpers beside it: the frame-rate sums, the handle table, the enumeration table
 * and the unit count for the default state. Driver values and settings must be in place before the
 * context is made or its texture units are set up, since that is when they are read. takeCalls
 * hands over the recorded GL calls and empties the record, so tests call it once before the step
 * they want to watch.
 */
#include "VisualContextFixture.h"

#include "kit/core/Clock.h"
#include "kit/core/igRegistry.h"
#include "kit/core/igTimer.h"
#include "kit/graphics/igVertexArray.h"
#include "kit/graphics/igVisualContextHandleTable.h"
#include "win32OGL/igOglEnumTable.h"

#include <cstring>

namespace {

using InterfaceTest = VisualContextFixture;

// A kit configuration the contexts made meanwhile read; gone with the object.
class KitSettings {
public:
    // Has to be constructed before makeContext, as a context made earlier has already read its
    // settings.
    KitSettings()
        : registry_(igRegistry::create())
    {
        coreGet()->registry = registry_;
    }
    // Sets the core's registry to null instead of putting an earlier one back, so only one of
    // these objects may live at a time.
    ~KitSettings()
    {
        coreGet()->registry = nullptr;
        registry_->release();
    }
    igRegistry* operator->() { return registry_; }

private:
    igRegistry* registry_;
};

// An unknown code returns false but still fills the buffer with a printable text, so callers can
// log the result without checking it. The cases probe both ends of each range and the gap at 17
// and 18.
TEST_F(InterfaceTest, ErrorNamesCoverTheKitAndBackEndCodes)
{
    struct Case {
        int code;
        const char* name;
        bool known;
    };
    const Case cases[] = {
        { 0, "IG_GFX_ERROR_CODE_OK", true },
        { 3, "IG_GFX_ERROR_CODE_FUNCTION_NOT_IMPLEMENTED", true },
        { 11, "IG_GFX_ERROR_CODE_MATRIX_STACK_UNDERFLOW", true },
        { 16, "IG_GFX_ERROR_CODE_NO_DX8_SUPPORT", true },
        { 17, "<UNKNOWN ERROR>", false },
        { 18, "<UNKNOWN ERROR>", false },
        { 22, "IG_GFX_ERROR_CODE_LAST_ERROR_CODE", true },
        { 23, "<UNKNOWN ERROR>", false },
        { -1, "<UNKNOWN ERROR>", false },
        { 10000, "IG_OGL_ERR_CODE_BAD_OGL_CONTEXT", true },
        { 10001, "IG_OGL_ERR_CODE_BAD_WINDOW_HANDLE", true },
        { 10002, "IG_OGL_ERR_CODE_BAD_WINDOW_DEVICE", true },
        { 10003, "<UNKNOWN ERROR>", false },
    };
    igOglVisualContext* context = makeContext();
    for (const Case& entry : cases) {
        char buffer[64] = {};
        EXPECT_EQ(context->getErrorName(entry.code, buffer, sizeof buffer), entry.known) << entry.code;
        EXPECT_STREQ(buffer, entry.name);
    }
    // A short buffer gets a cut, terminated name.
    char shortBuffer[8];
    // Filled with a letter so that a missing terminator would show. Eight bytes leave room for
    // seven characters, "IG_OGL_", and the closing zero; a cut name still counts as known.
    std::memset(shortBuffer, 'x', sizeof shortBuffer);
    EXPECT_TRUE(context->getErrorName(10001, shortBuffer, sizeof shortBuffer));
    EXPECT_STREQ(shortBuffer, "IG_OGL_");
}

TEST_F(InterfaceTest, FrameRateLineAppearsOnceOneAndAHalfSecondsHavePassed)
{
    kit::FrameRateStatistics statistics;
    int formatted = 0;
    // 29 frames of 0.05 s add up to 1.45 s, just short of the limit, so no line may appear yet.
    // The 30th reaches 1.5 s.
    for (int frame = 0; frame < 29; ++frame)
        formatted += statistics.accumulate(0.05, 0.02);
    EXPECT_EQ(formatted, 0);
    EXPECT_EQ(statistics.line(), "");
    EXPECT_TRUE(statistics.accumulate(0.05, 0.02));
    // 30 frames in 1.5 s make 20 fps. The 20.0 ms/f comes from the second argument, the 0.02 s of
    // drawing in each frame, and not from the 50 ms a frame lasts.
    EXPECT_EQ(statistics.line(), "[20:20]  20 fps         20.0 ms/f");
    // The sums start again: one more frame keeps the line.
    EXPECT_FALSE(statistics.accumulate(0.1, 0.01));
    EXPECT_EQ(statistics.line(), "[20:20]  20 fps         20.0 ms/f");
}

// A counter that moves only when the test says so.
class SteppedClock : public kit::ClockSource {
public:
    // A billion ticks per second makes one tick a nanosecond, so the test can step the counter in
    // plain nanoseconds.
    bool frequency(uint64_t* ticksPerSecond) override
    {
        *ticksPerSecond = 1000000000;
        return true;
    }
    int64_t counter() override { return now; }
    int64_t now = 0;
};

TEST_F(InterfaceTest, FramesOfFiftyMillisecondsPrintTwentyFramesPerSecond)
{
    // Both switches are stored before the context is made, because it copies them into its fields
    // at that point.
    KitSettings settings;
    settings->setBool(igRegistry::GFX, "showFrameRate", true);
    settings->setBool(igRegistry::GFX, "commandLineFrameRate", true);
    igOglVisualContext* context = makeContext();
    ASSERT_TRUE(context->_showFrameRate);
    ASSERT_TRUE(context->_commandLineFrameRate);
    auto* timer = dynamic_cast<igWin32LongTimer*>(context->_timer);
    ASSERT_NE(timer, nullptr);
    SteppedClock source;
    kit::Clock clock(source);
    timer->setClock(&clock);
    // The restart comes after the clock is swapped, so the timer's starting point is taken from
    // the stepped clock and not from the one before it.
    timer->restart();

    constexpr int64_t kFrame = 50000000; // 50 ms, 20 of which are drawing
    constexpr int64_t kWait = 30000000;
    testing::internal::CaptureStdout();
    // 31 frames hold 30 full spans from one beginFrame to the next, and 30 times 50 ms is the 1.5
    // s that one line needs. Time moves before beginFrame for the wait and before endFrame for the
    // drawing, which is how the two are told apart.
    for (int frame = 0; frame < 31; ++frame) {
        source.now += kWait;
        context->beginFrame();
        source.now += kFrame - kWait;
        context->endFrame();
    }
    std::string out = testing::internal::GetCapturedStdout();
    // Comparing the whole output also shows that the line was printed exactly once.
    EXPECT_EQ(out, "FRAME RATE:       [20:20]  20 fps         20.0 ms/f\n");
}

TEST_F(InterfaceTest, SettingTheSameArrayAgainKeepsItAlive)
{
    igOglVisualContext* context = makeContext();
    igVertexArray* array = igVertexArray::create();
    ASSERT_NE(array, nullptr);
    context->setVertexArray(array);
    array->release(); // the context holds the only reference now
    // The context's own array is passed back in while the context holds its last reference. A
    // setter that released the old array before taking the new one would destroy it here.
    context->setVertexArray(context->getVertexArray());
    ASSERT_EQ(context->getVertexArray(), array);
    // Exactly 1 shows that the reference taken for the new array and the one dropped for the old
    // array cancel out.
    EXPECT_EQ(array->getRefCount(), 1u);
    context->setVertexArray(nullptr);
    EXPECT_EQ(context->getVertexArray(), nullptr);
}

TEST_F(InterfaceTest, CapabilitiesOfTheOpenGlBackEnd)
{
    gl->setValue(GL_MAX_TEXTURE_SIZE, { 4096 });
    gl->setValue(GL_MAX_LIGHTS, { 8 });
    igOglVisualContext* context = makeContext();
    // The texture size and the light count are the values given to the driver above. There is one
    // texture stage because setupTextureUnits has not run on this context, and a number past the
    // last capability answers -1.
    const std::pair<int, int> cases[] = {
        { IG_GFX_CAPABILITY_MAX_SIZE_X, 1600 },
        { IG_GFX_CAPABILITY_MAX_DEPTH_BITS, 32 },
        { IG_GFX_CAPABILITY_MAX_STENCIL_BITS, 0 },
        { IG_GFX_CAPABILITY_MAX_TEXTURE_SIZE, 4096 },
        { IG_GFX_CAPABILITY_MAX_TEXTURE_STAGES, 1 },
        { IG_GFX_CAPABILITY_MAX_LIGHTS, 8 },
        { IG_GFX_CAPABILITY_MAX_VISIBLE_BUFFERS, 1 },
        { IG_GFX_CAPABILITY_HARDWARE_S3TC_DXT5_SUPPORT, 0 },
        { IG_GFX_CAPABILITY_COUNT, -1 },
    };
    for (auto [capability, expected] : cases)
        EXPECT_EQ(context->getCapability(capability), expected) << capability;
}

// Counts from 1 to 16 are used as they are, and 17 to 512 are cut to 16. Anything above 512 or
// below 1 is not believed and falls back to a single unit.
TEST_F(InterfaceTest, DefaultStateResetsAPlausibleNumberOfUnits)
{
    const std::pair<int, int> cases[] = { { 4, 4 }, { 1, 1 }, { 16, 16 }, { 17, 16 }, { 32, 16 }, { 512, 16 },
        { 513, 1 }, { 1000, 1 }, { 0, 1 }, { -3, 1 } };
    for (auto [reported, reset] : cases)
        EXPECT_EQ(kit::defaultStateTextureUnits(reported), reset) << reported;
}

TEST_F(InterfaceTest, UnitCountIsClampedToTheTrackedUnitsAndHigherUnitsAreRefused)
{
    struct Case {
        int driverUnits;
        int maxTexStages;
        int inUse;
    };
    // The count in use is the smallest of the driver's units, a positive maxTexStages and the 6
    // tracked units: 8 and 8 give 6, while 4 and 2 give 2.
    const Case cases[] = { { 8, 0, 6 }, { 16, 0, 6 }, { 4, 0, 4 }, { 4, 2, 2 }, { 8, 8, 6 }, { 1, 0, 1 } };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.driverUnits);
        // Made inside the loop so that its destructor clears the core before the next case
        // installs a new registry.
        KitSettings settings;
        settings->setInt(igRegistry::GFX, "maxTexStages", entry.maxTexStages);
        gl->setValue(GL_MAX_TEXTURE_UNITS_ARB, { static_cast<double>(entry.driverUnits) });
        igOglVisualContext* context = makeContext();
        context->setupTextureUnits();
        EXPECT_EQ(context->getCapability(IG_GFX_CAPABILITY_MAX_TEXTURE_STAGES), entry.inUse);

        int last = entry.inUse - 1;
        context->setTextureEnabled(last, true);
        EXPECT_TRUE(context->getTextureEnabled(last));
        EXPECT_EQ(context->getLastError(), IG_GFX_ERROR_CODE_OK);
        // Drops the calls of the accepted unit, so the check after the loop proves that the
        // refused ones sent nothing to OpenGL.
        takeCalls();
        // The first unit past those in use is refused even when it is still a tracked one, such as
        // unit 4 of a driver with 4 units. The rest lie beyond the tracked range on either side.
        for (int refused : { entry.inUse, igOglVisualContext::kTrackedUnits, 15, -1 }) {
            context->setTextureEnabled(refused, true);
            context->setTextureFunction(refused, IG_GFX_TEXTURE_FUNCTION_ADD);
            context->setTextureCoordSource(refused, IG_GFX_TEXTURE_COORD_SOURCE_SPHERE_MAP, 0);
            EXPECT_FALSE(context->getTextureEnabled(refused));
            EXPECT_EQ(context->getBoundTexture(refused), -1);
            EXPECT_EQ(context->getLastError(), IG_GFX_ERROR_CODE_INVALID_PARAMETER);
        }
        EXPECT_TRUE(takeCalls().empty());
    }
}

// Enables all tracked units first, so a reset that stopped at unit 0 would leave later ones on.
// The driver's 8 units are clamped, so each index in the loops is valid.
TEST_F(InterfaceTest, DefaultStateTouchesEveryUnitInUse)
{
    gl->setValue(GL_MAX_TEXTURE_UNITS_ARB, { 8 });
    igOglVisualContext* context = makeContext();
    context->setupTextureUnits();
    for (int unit = 0; unit < igOglVisualContext::kTrackedUnits; ++unit)
        context->setTextureEnabled(unit, true);
    context->setDefaultState(IG_GFX_DEFAULT_STATE_TEXTURE);
    for (int unit = 0; unit < igOglVisualContext::kTrackedUnits; ++unit) {
        EXPECT_FALSE(context->getTextureEnabled(unit)) << unit;
        EXPECT_EQ(context->getTextureFunction(unit), IG_GFX_TEXTURE_FUNCTION_MODULATE);
    }
    EXPECT_EQ(context->getLastError(), IG_GFX_ERROR_CODE_OK);
}

TEST_F(InterfaceTest, TextureTableNeverHandsOutHandleZero)
{
    constexpr int kTextureTableSize = 64;
    kit::HandleTable<int> textures(kTextureTableSize, 1);
    std::vector<int> handles;
    // Takes twice as many handles as the table starts with, so it has to grow on the way, and the
    // added records must keep clear of 0 as well.
    for (int i = 0; i < 2 * kTextureTableSize; ++i) {
        int handle = textures.take(0);
        EXPECT_NE(handle, 0);
        handles.push_back(handle);
    }
    // Handles are given out from the top down, so the first of a 64-record table is 63.
    EXPECT_EQ(handles.front(), kTextureTableSize - 1);
    EXPECT_FALSE(textures.release(0));
    for (int handle : handles)
        EXPECT_TRUE(textures.release(handle));
    // A handle that was already given back is refused, so a double release cannot put it on the
    // free list twice.
    EXPECT_FALSE(textures.release(handles.front()));
    // After everything is returned, one record is still not free: the reserved handle 0.
    EXPECT_EQ(textures.freeCount(), textures.recordCount() - 1);
}

TEST_F(InterfaceTest, OperationsOfLaterGroupsReportNotImplemented)
{
    igOglVisualContext* context = makeContext();
    // Switching to a destination that was never made is refused.
    EXPECT_FALSE(context->setVisibleRenderDestination(0));
    EXPECT_EQ(context->getLastError(), IG_GFX_ERROR_CODE_BAD_HANDLE);
    // Clears the error so that the same code after the next call can only come from that call.
    context->setLastError(IG_GFX_ERROR_CODE_OK, nullptr, 0);
    int texture = -1;
    EXPECT_FALSE(context->setRenderDestination(0, &texture));
    EXPECT_EQ(context->getLastError(), IG_GFX_ERROR_CODE_BAD_HANDLE);
    // Reserved operations answer their fixed values and record nothing.
    context->setLastError(IG_GFX_ERROR_CODE_OK, nullptr, 0);
    EXPECT_FALSE(context->reservedQuery2(1, 2));
    EXPECT_EQ(context->reservedFloatQuery(0), -1.0f);
    EXPECT_EQ(context->reservedGetter(), 0);
    EXPECT_EQ(context->getLastError(), IG_GFX_ERROR_CODE_OK);
}

TEST_F(InterfaceTest, BlendMatricesKeepTheInverseTransposeAndCountChanges)
{
    igOglVisualContext* context = makeContext();
    igMatrix44f matrices[3];
    // For a pure scale the inverse-transpose holds the reciprocals: 1/2 at element 0 and 1/8 at
    // element 10 of the diagonal.
    matrices[0].makeScale({ 2, 4, 8 });
    matrices[1].makeTranslation({ 5, 6, 7 });
    matrices[2] = igMatrix44fZero; // singular
    // The result counts the changes made so far, so the three calls in this test return 1, 2 and
    // 3.
    EXPECT_EQ(context->setBlendMatrices(3, matrices), 1u);
    EXPECT_FLOAT_EQ(context->_inverseTranspose[0][0], 0.5f);
    EXPECT_FLOAT_EQ(context->_inverseTranspose[0][10], 0.125f);
    // Translation drops out: the inverse-transpose of a pure shift is the identity.
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(context->_inverseTranspose[1][i], igMatrix44fIdentity[i]);
    // The zero matrix has no inverse, and its entry must still come out with a usable 1 on the
    // diagonal.
    EXPECT_FLOAT_EQ(context->_inverseTranspose[2][0], 1.0f);

    igMatrix44f* block = context->_inverseTranspose;
    // One matrix fits in the room made for three, so the same block is used again. Five do not
    // fit, and the stored capacity then rises to 5.
    EXPECT_EQ(context->setBlendMatrices(1, matrices), 2u);
    EXPECT_EQ(context->_inverseTranspose, block);
    EXPECT_EQ(context->_blendMatricesCount, 1);
    igMatrix44f more[5];
    for (igMatrix44f& m : more)
        m = igMatrix44fIdentity;
    EXPECT_EQ(context->setBlendMatrices(5, more), 3u);
    EXPECT_EQ(context->_inverseTransposeCount, 5u);
    // The block has to start on a 16-byte boundary after it has grown, too.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(context->_inverseTranspose) % 16, 0u);
}

// Sections are picked by their position in one table, so a missing or extra row would shift the GL
// values of those after it. Each case pins one kit value of a section to its GL value to catch
// that.
TEST_F(InterfaceTest, EnumerationTableSectionsLineUp)
{
    struct Case {
        ogl::EnumSection section;
        int kitValue;
        uint32_t glValue;
    };
    const Case cases[] = {
        { ogl::kOffsetKinds, 2, GL_POLYGON_OFFSET_POINT },
        { ogl::kAlphaFunctions, IG_GFX_ALPHA_FUNCTION_ALWAYS, GL_ALWAYS },
        { ogl::kStencilOperations, IG_GFX_STENCIL_OPERATION_INVERT, GL_INVERT },
        { ogl::kUploadFormats, IG_GFX_TEXTURE_FORMAT_RGB_565_16, GL_RGB },
        { ogl::kUploadFormats, IG_GFX_TEXTURE_FORMAT_RGBA_DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT },
        { ogl::kIndexUploadFormats, IG_GFX_TEXTURE_FORMAT_XA_88_16, GL_COLOR_INDEX },
        { ogl::kInternalFormats, IG_GFX_TEXTURE_FORMAT_RGBA_4444_16, GL_RGBA4 },
        { ogl::kInternalFormats, IG_GFX_TEXTURE_FORMAT_RGB_DXT1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT },
        { ogl::kIndexInternalFormats, IG_GFX_TEXTURE_FORMAT_X_4, 0x80E4 },
        { ogl::kTextureFunctions, IG_GFX_TEXTURE_FUNCTION_REPLACE, GL_REPLACE },
        { ogl::kTextureWraps, IG_GFX_TEXTURE_WRAP_REGION_REPEAT, GL_REPEAT },
        { ogl::kTextureFilters, IG_GFX_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR, GL_LINEAR_MIPMAP_LINEAR },
    };
    for (const Case& entry : cases) {
        uint32_t value = 0;
        EXPECT_TRUE(ogl::translate(entry.section, entry.kitValue, &value)) << entry.section.first;
        EXPECT_EQ(value, entry.glValue) << entry.section.first << " " << entry.kitValue;
    }
    // A failed translation must leave the output alone. 6 lies past the last texture filter, and
    // L_8 has no entry among the index formats.
    uint32_t untouched = 7;
    EXPECT_FALSE(ogl::translate(ogl::kTextureFilters, 6, &untouched));
    EXPECT_FALSE(ogl::translate(ogl::kIndexUploadFormats, IG_GFX_TEXTURE_FORMAT_L_8, &untouched));
    EXPECT_EQ(untouched, 7u);
}

// Before there is a GL context the wishes are only stored and read back. A null pointer is
// refused, and interlaced, which was not asked for, reads 0.
TEST_F(InterfaceTest, DisplayPropertiesAreKeptUntilTheContextExists)
{
    igOglVisualContext* context = makeContext();
    EXPECT_EQ(context->setDisplayProperties(nullptr), kFailure);
    igDisplayProperties wanted;
    wanted.fullScreen = 1;
    wanted.refreshRate = 75;
    wanted.swapInterval = 1;
    EXPECT_EQ(context->setDisplayProperties(&wanted), kSuccess);
    igDisplayProperties got;
    context->getDisplayProperties(&got);
    EXPECT_EQ(got.fullScreen, 1);
    EXPECT_EQ(got.interlaced, 0);
    EXPECT_EQ(got.refreshRate, 75);
    EXPECT_EQ(got.swapInterval, 1);
}

TEST_F(InterfaceTest, ColoursPackWithRedInTheLowByte)
{
    igOglVisualContext* context = makeContext();
    context->setColorf(1, 0, 0, 1);
    EXPECT_EQ(context->getColor(), 0xFF0000FFu);
    // From the low byte up this is red 0x10, green 0x20, blue 0x40 and alpha 0x80, which gives the
    // bytes 16, 32, 64 and 128 in the GL call below.
    context->setColor(0x80402010u);
    float r, g, b, a;
    context->getColorf(&r, &g, &b, &a);
    EXPECT_FLOAT_EQ(r, 0x10 / 255.0f);
    EXPECT_FLOAT_EQ(a, 0x80 / 255.0f);
    EXPECT_EQ(takeCalls().back(), "glColor4ubv({16, 32, 64, 128})");
    // The clear colour packs the same way, so 0xFF00FF00 is opaque green and its green part reads
    // back as exactly 1.
    context->setClearColor(0xFF00FF00u);
    context->getClearColorf(&r, &g, &b, &a);
    EXPECT_EQ(g, 1.0f);
    EXPECT_EQ(context->getClearColor(), 0xFF00FF00u);
}

} // namespace
