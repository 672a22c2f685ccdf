// The texture table against the visual context over the recording GL: icon
// cells and strips, resource choice, failures that must stay quiet after one
// report, pictures of every PNG layout, the anisotropy of uploads and a table
// holding more names than it has buckets.
#include "FrameFixture.h"

#include "globe/TextureTable.h"
#include "kit/graphics/igVertexArray.h"

#include <map>
#include <optional>

namespace {

// Gives each test a table with two sources of pictures: bitmap files in the test's folder and
// numbered resources in a map that a test may change. The loader notes each number it is asked for
// in asked, which lets tests tell a fresh load from a reused texture.
class TextureTableTest : public FrameFixture {
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        table = std::make_unique<TextureTable>();
        table->setBitmapFolder(world.folder.string());
        table->setResourceLoader([this](int id, std::vector<uint8_t>& bytes) {
            // Noted before the search, so requests that fail are counted as well.
            asked.push_back(id);
            auto found = resources.find(id);
            if (found == resources.end())
                return false;
            bytes = found->second;
            return true;
        });
        // Each picture carries its own number in the red byte, so the pixels of a texture show
        // where they came from.
        for (int id = 138; id <= 143; ++id)
            resources[id] = solidPng(8, 8, static_cast<uint8_t>(id), 0, 0, 255);
    }
    void TearDown() override
    {
        for (igVertexArray* array : arrays)
            array->release();
        table.reset();
        FrameFixture::TearDown();
    }

    // Position and one texture-coordinate set, every coordinate at -1.
    igVertexArray* strip(uint32_t count)
    {
        igVertexArray* array = igVertexArray::create();
        igVertexFormat format;
        format.word = 0x10001;
        EXPECT_GE(array->configure(&format, count, 0, nullptr), 0);
        // No lookup writes -1, so a vertex that was left alone can be told from one set to 0.
        for (uint32_t i = 0; i < count; ++i)
            array->setTextureCoord(0, i, igVec2f { -1.0f, -1.0f });
        arrays.push_back(array);
        return array;
    }
    static igVec2f coordinate(igVertexArray* array, uint32_t i)
    {
        igVec2f value {};
        array->getTextureCoord(0, i, value);
        return value;
    }

    std::unique_ptr<TextureTable> table;
    std::map<int, std::vector<uint8_t>> resources;
    std::vector<int> asked;
    std::vector<igVertexArray*> arrays;
};

struct GidCase {
    uint32_t gidWord;
    int resource;
    float u;
    float v;
};

TEST_F(TextureTableTest, GidWordsChooseResourceAndCell)
{
    // The bits above the low byte are the id and the low byte is the cell. Ids 0 to 4 use
    // resources 139 to 143, and id 8 uses 138. The cell's low three bits give u in eighths: 0x105
    // has column 5, so 0.625. For v, the high digit gives the row in eighths and the block is
    // added: 0x213 is 0.125 + 0.75 = 0.875.
    const GidCase cases[] = {
        { 776, 142, 0.0f, 0.375f }, // id 3, cell 8: the second block
        { 0x30F, 142, 0.875f, 0.375f }, // same sheet, last column
        { 0x000, 139, 0.0f, 0.0f },
        { 0x105, 140, 0.625f, 0.0f },
        { 0x213, 141, 0.375f, 0.875f }, // bit 4: the third block, and row 1
        { 0x420, 143, 0.0f, 0.25f }, // row 2
        { 0x800, 138, 0.0f, 0.0f },
    };
    for (const GidCase& c : cases) {
        SCOPED_TRACE(c.gidWord);
        asked.clear();
        igVertexArray* vertices = strip(4);
        mwTexture* texture = table->getByGid(c.gidWord, vertices);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->gid, c.gidWord >> 8);
        EXPECT_FALSE(texture->isUnavailable());
        // Empty when an earlier case already loaded the same id: 0x30F shares id 3 with 776, so no
        // resource is asked for and only the coordinates are new.
        if (!asked.empty()) {
            EXPECT_EQ(asked, std::vector<int> { c.resource });
            // The red byte of the picture says which resource it came from.
            ASSERT_EQ(texture->pixels.size(), 8u * 8u * 4u);
            EXPECT_EQ(texture->pixels[0], c.resource);
        }
        // Four vertices: s = 0.24 / 2 = 0.12, the cell's width.
        const float expected[4][2]
            = { { c.u, c.v }, { c.u, c.v + 0.12f }, { c.u + 0.12f, c.v }, { c.u + 0.12f, c.v + 0.12f } };
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(coordinate(vertices, i).x, expected[i][0]) << i;
            EXPECT_FLOAT_EQ(coordinate(vertices, i).y, expected[i][1]) << i;
        }
    }
}

TEST_F(TextureTableTest, AnotherCellOfTheSameIdReusesTheTexture)
{
    igVertexArray* first = strip(4);
    igVertexArray* second = strip(4);
    mwTexture* a = table->getByGid(776, first);
    // 776 is 0x308, so both words have id 3 and differ only in the cell.
    mwTexture* b = table->getByGid(0x301, second);
    EXPECT_EQ(a, b);
    EXPECT_EQ(table->textureCount(), 1u);
    EXPECT_EQ(asked.size(), 1u);
    // Counts the lookups that returned this texture, not the times it was loaded.
    EXPECT_EQ(a->useCount, 2u);
    EXPECT_FLOAT_EQ(coordinate(second, 0).x, 0.125f);
    EXPECT_FLOAT_EQ(coordinate(second, 0).y, 0.0f);
    // The cell lives in each array's coordinates and not in the shared texture, so the second
    // lookup must leave the first array as it was.
    EXPECT_FLOAT_EQ(coordinate(first, 0).y, 0.375f);
}

// The step between pairs is 0.24 / (vertices - 2): 4 vertices give 0.12, 6 give 0.06 and 26 give
// 0.01. With 2 vertices that would divide by zero, so up to that count nothing is filled.
struct StripCase {
    uint32_t vertices;
    std::optional<float> step; // none: nothing filled
};

TEST_F(TextureTableTest, StripStepsSpreadOverTheCell)
{
    const StripCase cases[] = {
        { 0, std::nullopt },
        { 1, std::nullopt },
        { 2, std::nullopt },
        { 3, 0.24f },
        { 4, 0.12f },
        { 6, 0.06f },
        { 26, 0.01f },
    };
    for (const StripCase& c : cases) {
        SCOPED_TRACE(c.vertices);
        igVertexArray* vertices = strip(c.vertices);
        // Cell 0 starts at u = v = 0, so the coordinates read below are the bare steps.
        table->getByGid(0x300, vertices);
        for (uint32_t i = 0; i < c.vertices; ++i) {
            const igVec2f value = coordinate(vertices, i);
            if (!c.step) {
                EXPECT_EQ(value.x, -1.0f);
                continue;
            }
            // Whole-number division makes both vertices of a pair share a u: with 6 vertices the
            // values are 0, 0, 0.06, 0.06, 0.12, 0.12.
            EXPECT_NEAR(value.x, static_cast<float>(i / 2) * *c.step, 1e-6f) << i;
            EXPECT_FLOAT_EQ(value.y, (i & 1) ? 0.12f : 0.0f) << i;
        }
    }
}

TEST_F(TextureTableTest, AMissingBitmapIsReportedOnceAndBindsToNothing)
{
    for (int frame = 0; frame < 5; ++frame) {
        // Id 9 is looked for as a bitmap file, and none was written. The failed texture stays in
        // the table, which is what keeps later frames from trying and reporting again.
        mwTexture* texture = table->getByGid(9u << 8, strip(4));
        ASSERT_NE(texture, nullptr);
        EXPECT_TRUE(texture->isUnavailable());
        EXPECT_EQ(texture->bind(context, IG_GFX_TEXTURE_FILTER_LINEAR), 0);
    }
    const std::string log = errors();
    EXPECT_EQ(countOf(log, "could not find bitmap resource for gid 9"), 1u) << log;
    // A texture without a picture must not leave an empty GL texture behind either.
    EXPECT_TRUE(gl->liveTextures().empty());
}

struct FailureCase {
    const char* name;
    uint32_t id;
    std::optional<std::vector<uint8_t>> bitmap; // none: no file
    std::optional<std::vector<uint8_t>> resource;
    const char* message;
};

TEST_F(TextureTableTest, FilesAndResourcesThatAreNotPicturesLeaveTheTextureUnavailable)
{
    const std::vector<uint8_t> text { 'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g' };
    std::vector<uint8_t> truncated = solidPng(16, 16, 1, 2, 3, 4);
    // Half the file keeps the PNG signature but loses the end, so it looks like a picture until it
    // is decoded.
    truncated.resize(truncated.size() / 2);
    const FailureCase cases[] = {
        { "empty bitmap", 10, std::vector<uint8_t> {}, std::nullopt, "bitmap for gid 10 is empty" },
        { "text bitmap", 11, text, std::nullopt, "could not decode PNG resource for gid 11" },
        { "cut bitmap", 12, truncated, std::nullopt, "could not decode PNG resource for gid 12" },
        { "missing resource", 4, std::nullopt, std::nullopt, "could not load PNG resource for gid 4" },
        { "cut resource", 1, std::nullopt, truncated, "could not decode PNG resource for gid 1" },
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp put pictures in the map; the one for this id has to go, or "missing resource"
        // would find it.
        resources.erase(resourceForTextureId(c.id));
        if (c.resource)
            resources[resourceForTextureId(c.id)] = *c.resource;
        if (c.bitmap)
            writeBytes(world.folder.string() + "/bitmap-" + std::to_string(c.id) + ".png", *c.bitmap);
        // Without an array the lookup only finds or loads the texture and fills no coordinates.
        mwTexture* texture = table->getByGid(c.id << 8, nullptr);
        EXPECT_TRUE(texture->isUnavailable());
        EXPECT_EQ(texture->bind(context, IG_GFX_TEXTURE_FILTER_LINEAR), 0);
        // The line end is part of the search because the ids share their first digits: "gid 1"
        // alone would also match the messages for gid 11 and gid 12.
        EXPECT_EQ(countOf(errors(), std::string(c.message) + "\n"), 1u) << errors();
    }
}

struct LayoutCase {
    const char* name;
    uint32_t format;
    std::vector<uint8_t> pixels; // 2 x 1
    std::vector<uint8_t> rgba;
};

TEST_F(TextureTableTest, EveryPngLayoutBecomesRgba)
{
    // Grey is copied to all three colours, and a layout without alpha becomes opaque: a grey of
    // 200 turns into 200, 200, 200, 255.
    const LayoutCase cases[] = {
        { "grey", PNG_FORMAT_GRAY, { 10, 200 }, { 10, 10, 10, 255, 200, 200, 200, 255 } },
        { "grey and alpha", PNG_FORMAT_GA, { 10, 20, 200, 30 }, { 10, 10, 10, 20, 200, 200, 200, 30 } },
        { "rgb", PNG_FORMAT_RGB, { 1, 2, 3, 4, 5, 6 }, { 1, 2, 3, 255, 4, 5, 6, 255 } },
        { "rgba", PNG_FORMAT_RGBA, { 1, 2, 3, 4, 5, 6, 7, 8 }, { 1, 2, 3, 4, 5, 6, 7, 8 } },
    };
    // Every case takes a new id, since a texture already in the table would not be read from its
    // file again.
    uint32_t id = 20;
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(
            world.folder.string() + "/bitmap-" + std::to_string(id) + ".png", encodePng(2, 1, c.format, c.pixels));
        mwTexture* texture = table->getByGid(id << 8, nullptr);
        ++id;
        ASSERT_FALSE(texture->isUnavailable());
        EXPECT_EQ(texture->pixels, c.rgba);
        // The upload reads width x height x 4 bytes and no more.
        gl->clearCalls();
        EXPECT_EQ(texture->bind(context, IG_GFX_TEXTURE_FILTER_LINEAR), 1);
        EXPECT_NE(gl->boundTexture(0), 0u);
        EXPECT_NE(texture->getHandle(), 0u);
    }
}

struct AnisotropyCase {
    float driverMaximum;
    float fraction;
    std::optional<float> set; // none: no anisotropy parameter
};

TEST_F(TextureTableTest, UploadsOnceWithTheAskedShareOfTheDriversAnisotropy)
{
    // The value set is 1 + fraction * (maximum - 1), with the fraction held to 0..1: half of 8
    // gives 1 + 0.5 * 7 = 4.5, and a quarter of 16 gives 1 + 0.25 * 15 = 4.75. A fraction of -3
    // acts as 0 and one of 7 as 1. With a maximum of 0 the parameter is left out.
    const AnisotropyCase cases[] = {
        { 8.0f, 0.5f, 4.5f },
        { 8.0f, 0.0f, 1.0f },
        { 8.0f, 1.0f, 8.0f },
        { 8.0f, -3.0f, 1.0f },
        { 8.0f, 7.0f, 8.0f },
        { 16.0f, 0.25f, 4.75f },
        { 0.0f, 0.5f, std::nullopt },
    };
    int id = 0;
    for (const AnisotropyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.driverMaximum << " " << c.fraction);
        // Has to come before the first bind, which does the upload and sets the parameter; the
        // second bind does neither.
        table->setAnisotropy(c.driverMaximum, c.fraction);
        resources[resourceForTextureId(static_cast<uint32_t>(id % 5))] = solidPng(4, 4, 9, 9, 9, 255);
        mwTexture* texture = table->getByGid(static_cast<uint32_t>(id % 5) << 8, nullptr);
        ++id;
        gl->clearCalls();
        ASSERT_EQ(texture->bind(context, IG_GFX_TEXTURE_FILTER_LINEAR), 1);
        ASSERT_EQ(texture->bind(context, IG_GFX_TEXTURE_FILTER_LINEAR), 1);
        const std::vector<std::string> anisotropy = gl->callTexts(GlEntry::TexParameterf);
        const std::vector<std::string> uploads = gl->callTexts(GlEntry::TexImage2D);
        // Two binds, one upload of the top level.
        size_t topLevels = 0;
        // Smaller mipmap levels are uploads too, so only those naming level 0 are counted; each
        // match adds 1.
        for (const std::string& upload : uploads)
            topLevels += upload.find("GL_TEXTURE_2D, 0,") != std::string::npos;
        EXPECT_EQ(topLevels, 1u);
        if (!c.set) {
            EXPECT_TRUE(anisotropy.empty());
        } else {
            ASSERT_EQ(anisotropy.size(), 1u);
            std::ostringstream expected;
            // A stream prints 4.5 and 8 without trailing zeros, as in the recorded call;
            // std::to_string would give 4.500000.
            expected << c.set.value();
            EXPECT_NE(anisotropy[0].find("GL_TEXTURE_MAX_ANISOTROPY_EXT, " + expected.str()), std::string::npos)
                << anisotropy[0];
        }
        EXPECT_TRUE(texture->bound);
        EXPECT_TRUE(gl->isEnabled(GL_TEXTURE_2D, 0));
        // Cases reuse the ids; a fresh table gives each its first upload.
        table = std::make_unique<TextureTable>();
        // The new table starts without a loader, so it needs one again. Looking up a missing
        // number here creates an empty entry, which the size check then reports as not found.
        table->setResourceLoader([this](int resource, std::vector<uint8_t>& bytes) {
            bytes = resources[resource];
            return !bytes.empty();
        });
    }
}

TEST_F(TextureTableTest, MoreNamesThanBucketsEachKeepTheirTexture)
{
    std::vector<mwTexture*> textures;
    // With more names than buckets, some bucket must hold at least two, so a lookup has to compare
    // names and not stop at the bucket.
    const uint32_t names = TextureTable::kDefaultBuckets + 100;
    for (uint32_t i = 0; i < names; ++i)
        textures.push_back(table->getByName(u"icon" + fromUtf8(std::to_string(i)) + u".png", nullptr, 0));
    EXPECT_EQ(table->textureCount(), names);
    for (uint32_t i = 0; i < names; i += 97) {
        igVertexArray* quad = strip(4);
        // Searching again after all the names are in shows that later ones neither replaced nor
        // moved earlier textures. With 0x20, v runs from 0.5 to 1 while u still spans the whole
        // picture.
        EXPECT_EQ(table->getByName(u"icon" + fromUtf8(std::to_string(i)) + u".png", quad, 0x20), textures[i]);
        EXPECT_FLOAT_EQ(coordinate(quad, 0).y, 0.5f);
        EXPECT_FLOAT_EQ(coordinate(quad, 1).y, 1.0f);
        EXPECT_FLOAT_EQ(coordinate(quad, 2).x, 1.0f);
    }
    // Finding a name that is already there must not add it a second time.
    EXPECT_EQ(table->textureCount(), names);
}

} // namespace

namespace {

struct SheetCase {
    uint32_t gidWord;
    bool centreOpaque; // the middle of the icon
};

TEST_F(TextureTableTest, TheBundledSheetsHoldTheirIcons)
{
    // Replaces the table from SetUp, whose plain one-colour pictures have no icons to look at,
    // with one that reads the real resource files.
    table = std::make_unique<TextureTable>();
    table->setResourceLoader(folderResourceLoader(OV3D_BINARY_DIR "/data/resources"));
    const SheetCase cases[] = {
        { 776, false }, // the crosshair: open in the middle of its ring, bars through it
        { 0x309, true }, // a disc beside it
        { 0x000, true }, { 0x800, true }, { 0x30F, false }, // an empty cell
    };
    for (const SheetCase& c : cases) {
        SCOPED_TRACE(c.gidWord);
        mwTexture* texture = table->getByGid(c.gidWord, nullptr);
        ASSERT_FALSE(texture->isUnavailable());
        const IconCell cell = mwTexture::getIconCell(c.gidWord);
        // Takes the sheet to be square: four bytes a pixel, so the side is the root of a quarter
        // of the size. An 8 x 8 picture has 256 bytes, 64 pixels and a side of 8.
        const int side = static_cast<int>(std::sqrt(texture->pixels.size() / 4));
        auto alphaAt = [&](float u, float v) {
            const int x = static_cast<int>(u * side), y = static_cast<int>(v * side);
            // Alpha is the last of the four bytes of a pixel. u and v must stay below 1, or the
            // index runs past the row or the picture.
            return texture->pixels[(static_cast<size_t>(y) * side + x) * 4 + 3];
        };
        const float middleU = cell.u + cell.width / 2, middleV = cell.v + cell.height / 2;
        // Pixels are bottom row first, as v counts.
        EXPECT_EQ(alphaAt(cell.u + 0.001f, cell.v + 0.001f), 0); // the corner is clear
        if (c.gidWord == 776) {
            EXPECT_EQ(alphaAt(middleU, middleV + cell.height * 0.4f), 255); // the vertical bar
            EXPECT_EQ(alphaAt(middleU + cell.width * 0.12f, middleV + cell.height * 0.12f), 0); // inside the ring
        } else {
            // Looks 0.01 to the side of the exact middle, about a twelfth of the cell's width,
            // which is still well within an icon that fills its centre.
            EXPECT_EQ(alphaAt(middleU + 0.01f, middleV + 0.01f), c.centreOpaque ? 255 : 0);
        }
    }
}

} // namespace
