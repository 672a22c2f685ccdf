/*
 * Exercises the colour table class through its whole life: sizing by format, resizing, copying,
 * loading from a palette file and the check after deserialising. The tests build tables with the
 * fixture, change them, and compare the raw entry bytes with a snapshot or a computed pattern.
 * Refused operations are held to one rule: a failed configure or load leaves the old entries
 * intact. Palette cases go through a temporary file that is removed when its scope ends.
 */
#include "ImageFixture.h"

#include "kit/core/igMemoryPool.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// Takes a snapshot of the bytes, so it can be compared after the table has reallocated its block.
// A table without entries gives an empty result.
Bytes entriesOf(const igClut* clut)
{
    if (clut->_pData == nullptr || clut->_clutSize <= 0)
        return {};
    return Bytes(clut->_pData, clut->_pData + clut->_clutSize);
}

// A file in the test's scratch folder, removed at the end of the test.
class ScratchFile {
public:
    // The process id keeps parallel runs apart. Empty content still creates an empty file, while a
    // path that cannot be opened is passed over silently, which the missing-file case relies on.
    ScratchFile(const std::string& name, const Bytes& content)
        : _path(std::string(OV3D_BINARY_DIR) + "/clut-test-" + std::to_string(getpid()) + "-" + name)
    {
        std::FILE* file = std::fopen(_path.c_str(), "wb");
        if (file != nullptr) {
            if (!content.empty())
                std::fwrite(content.data(), 1, content.size(), file);
            std::fclose(file);
        }
    }
    ~ScratchFile() { std::remove(_path.c_str()); }
    const char* path() const { return _path.c_str(); }

private:
    std::string _path;
};

// The factor 7 is odd, so 256 neighbouring bytes are all different and a shifted or swapped
// component shows up.
Bytes paletteBytes(size_t size)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);
    return bytes;
}

using ClutTest = ImageFixture;

TEST_F(ClutTest, ConfigureSizesEntriesByFormat)
{
    struct Case {
        int32_t format;
        int32_t stride;
    };
    // An entry takes at least one whole byte, so X_4 also has stride 1. The table size is count
    // times stride: three RGB_888 entries take 9 bytes.
    const Case cases[] = {
        { IG_GFX_TEXTURE_FORMAT_L_8, 1 },
        { IG_GFX_TEXTURE_FORMAT_X_4, 1 },
        { IG_GFX_TEXTURE_FORMAT_RGBA_5551_16, 2 },
        { IG_GFX_TEXTURE_FORMAT_RGB_888_24, 3 },
        { IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, 4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format));
        igClut* clut = makeClut(0);
        Bytes data(size_t(3 * c.stride), 9);
        ASSERT_TRUE(clut->configure(c.format, 3, data.data()));
        EXPECT_EQ(clut->_stride, c.stride);
        EXPECT_EQ(clut->_clutSize, 3 * c.stride);
        EXPECT_EQ(entriesOf(clut), data);
        // Null data asks for zeroed entries, so none of the 9s written before may remain.
        ASSERT_TRUE(clut->set(c.format, 2, nullptr));
        EXPECT_EQ(entriesOf(clut), Bytes(size_t(2 * c.stride), 0));
    }
    // A format without an entry size leaves the table as it was.
    igClut* clut = makeClut(2);
    Bytes before = entriesOf(clut);
    EXPECT_FALSE(clut->configure(IG_GFX_TEXTURE_FORMAT_RGBA_DXT1, 4, nullptr));
    EXPECT_EQ(entriesOf(clut), before);
    EXPECT_EQ(clut->_numEntries, 2u);
}

TEST_F(ClutTest, ResizeAndConfigureOnOwnEntriesKeepTheEntries)
{
    igClut* clut = makeClut(3);
    Bytes three = entriesOf(clut);
    // The source is the table's own block, so the old entries must be copied before that block is
    // released. The table grows from 12 to 20 bytes, and the first 12 are compared; the content of
    // the two added entries is left open.
    ASSERT_TRUE(clut->configure(IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, 5, clut->_pData));
    EXPECT_EQ(clut->_numEntries, 5u);
    EXPECT_EQ(clut->_clutSize, 20);
    Bytes five = entriesOf(clut);
    EXPECT_EQ(Bytes(five.begin(), five.begin() + 12), three);
    ASSERT_TRUE(clut->resize(2));
    EXPECT_EQ(entriesOf(clut), Bytes(three.begin(), three.begin() + 8));
}

TEST_F(ClutTest, CopyIsDeepOrDescriptionOnly)
{
    igClut* source = makeClut(4);
    source->_isAlphaScaled = true;
    igClut* deep = makeClut(0);
    deep->copy(source, true);
    EXPECT_EQ(entriesOf(deep), entriesOf(source));
    EXPECT_NE(deep->_pData, source->_pData);
    EXPECT_TRUE(deep->_isAlphaScaled);
    igClut* shallow = makeClut(2);
    shallow->copy(source, false);
    // A description-only copy takes over the count but no block, so four entries are announced
    // while _pData is null. Code that reads entries has to check the pointer and not just the
    // count.
    EXPECT_EQ(shallow->_pData, nullptr);
    EXPECT_EQ(shallow->_numEntries, 4u);
    // Copying a table onto itself must not drop its entries first.
    source->copy(source, true);
    EXPECT_EQ(source->_numEntries, 4u);
}

TEST_F(ClutTest, PaletteFilesLoadWholeOrNotAtAll)
{
    struct Case {
        const char* name;
        const char* fileName;
        size_t size; // 0: the file is not created
        bool loads;
    };
    const Case cases[] = {
        { "a full palette", "full.act", 768, true },
        { "upper-case extension", "upper.ACT", 768, true },
        { "trailing bytes are ignored", "long.act", 800, true },
        { "mixed-case extension", "mixed.Act", 768, false },
        { "no extension", "palette", 768, false },
        { "short file", "short.act", 767, false },
        { "empty file", "empty.act", 0, false },
        { "missing file", "missing.act", SIZE_MAX, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes content = paletteBytes(c.size == SIZE_MAX ? 0 : c.size);
        // SIZE_MAX marks the missing file. Its name leads into a directory that does not exist, so
        // the file cannot be created and the load finds nothing.
        ScratchFile file(c.size == SIZE_MAX ? std::string("absent-dir/") + c.fileName : c.fileName, content);
        igClut* clut = makeClut(3);
        Bytes before = entriesOf(clut);
        EXPECT_EQ(clut->loadFile(file.path()), c.loads);
        if (!c.loads) {
            // A failed load keeps every old entry readable.
            EXPECT_EQ(clut->_numEntries, 3u);
            EXPECT_EQ(entriesOf(clut), before);
            continue;
        }
        EXPECT_EQ(clut->_numEntries, 256u);
        EXPECT_EQ(clut->_fmt, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32);
        EXPECT_EQ(clut->_stride, 4);
        EXPECT_EQ(clut->_clutSize, 1024);
        // Steps of 85 visit entries 0, 85, 170 and 255, so both ends are covered. Entry 85 comes
        // from file bytes 255 to 257, which hold 249, 0 and 7, and gets 255 as its alpha.
        for (uint32_t i = 0; i < 256; i += 85) {
            const uint8_t* entry = clut->rgbaEntry(i);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(Bytes(entry, entry + 4), (Bytes { content[3 * i], content[3 * i + 1], content[3 * i + 2], 255 }));
        }
    }
}

TEST_F(ClutTest, LoadedTablesWhoseSizesDisagreeLoseTheirEntries)
{
    struct Case {
        const char* name;
        int32_t format;
        uint32_t entries;
        int32_t stride;
        int32_t clutSize;
        size_t blockBytes;
        bool kept;
    };
    // Count, stride, size, format and real block length all have to agree. In the stride case 4
    // entries of 1 byte do match the size of 4, yet the format needs 4 bytes an entry, so the
    // table is still rejected.
    const Case cases[] = {
        { "consistent", IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, 4, 4, 16, 16, true },
        { "count larger than the block", IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, 400, 4, 1600, 16, false },
        { "size disagrees with the count", IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, 400, 4, 16, 16, false },
        { "stride disagrees with the format", IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, 4, 1, 4, 16, false },
        { "format without entries", IG_GFX_TEXTURE_FORMAT_RGBA_DXT1, 4, 4, 16, 16, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        igClut* clut = makeClut(0);
        // The fields are set by hand to the state a file reader could leave. The block comes from
        // the table's own allocator, because the table is the one to free it.
        clut->_pData = static_cast<uint8_t*>(clut->malloc(c.blockBytes));
        clut->_fmt = c.format;
        clut->_numEntries = c.entries;
        clut->_stride = c.stride;
        clut->_clutSize = c.clutSize;
        clut->onPostRead();
        EXPECT_EQ(clut->_pData != nullptr, c.kept);
        // The count drops to zero together with the block, so a rejected table does not announce
        // entries it lacks.
        EXPECT_EQ(clut->_numEntries, c.kept ? c.entries : 0u);
    }
}

} // namespace
