// Picture files written to break the readers: headers claiming far more
// pixels than the file holds, DXT pictures whose height leaves padding rows,
// 32-bit BMP files that leave their fourth byte unused, and the memory a PNG
// load takes.
#include "kit/graphics/ImageFixture.h"
#include "kit/images/ImageFiles.h"

#include "kit/core/igMallocMemoryPool.h"
#include "kit/core/igReport.h"

#include <png.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace imagefiles;

namespace {

std::vector<std::string> gReports;

int recordReport(int, const char* text)
{
    gReports.push_back(text);
    return IG_REPORT_CONTINUE;
}

class HostileImageTest : public ImageFixture {
protected:
    void SetUp() override
    {
        ImageFixture::SetUp();
        previous = igReportHandler::getHandler();
        igReportHandler::setHandler(&recordReport);
        gReports.clear();
    }
    void TearDown() override
    {
        igReportHandler::setHandler(previous);
        ImageFixture::TearDown();
    }
    bool reported(const std::string& text) const
    {
        return std::any_of(gReports.begin(), gReports.end(),
            [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    ScratchFolder folder;
    igReportHandler::Handler previous = nullptr;
};

// One IFD entry: tag, type (3 short, 4 long), count 1, value.
void putTiffEntry(Bytes& out, uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
{
    putLe16(out, tag);
    putLe16(out, type);
    putLe32(out, count);
    putLe32(out, value);
}

// An uncompressed RGB TIFF whose header claims width x height pixels while
// the file holds a few dozen bytes of them.
Bytes claimingTiff(uint32_t width, uint32_t height)
{
    constexpr uint16_t kShort = 3;
    constexpr uint16_t kLong = 4;
    constexpr uint16_t kEntries = 10;
    constexpr uint32_t kIfdOffset = 8;
    constexpr uint32_t kBitsOffset = kIfdOffset + 2 + kEntries * 12 + 4;
    constexpr uint32_t kPixelsOffset = kBitsOffset + 6;
    Bytes out = { 'I', 'I', 42, 0 };
    putLe32(out, kIfdOffset);
    putLe16(out, kEntries);
    putTiffEntry(out, 256, kLong, 1, width);
    putTiffEntry(out, 257, kLong, 1, height);
    putTiffEntry(out, 258, kShort, 3, kBitsOffset);
    putTiffEntry(out, 259, kShort, 1, 1); // no compression
    putTiffEntry(out, 262, kShort, 1, 2); // RGB
    putTiffEntry(out, 273, kLong, 1, kPixelsOffset);
    putTiffEntry(out, 277, kShort, 1, 3); // samples per pixel
    putTiffEntry(out, 278, kLong, 1, height); // rows per strip
    putTiffEntry(out, 279, kLong, 1, width * height * 3); // strip bytes
    putTiffEntry(out, 284, kShort, 1, 1); // interleaved
    putLe32(out, 0); // no next IFD
    for (int i = 0; i < 3; ++i)
        putLe16(out, 8);
    out.resize(out.size() + 66, 0x80);
    return out;
}

// A baseline JPEG's frame header marker.
const Bytes kStartOfFrame = { 0xFF, 0xC0 };

// The decoders allocate a whole bitmap from the header before reading a
// pixel: a 206-byte file claiming 16000 x 16000 must be refused from its
// header, not after a gigabyte was allocated and found empty; so must a
// JPEG of a few hundred bytes claiming 16000 x 16000.
TEST_F(HostileImageTest, RefusesHeadersClaimingMorePixelsThanTheFileHolds)
{
    Bytes bytes = claimingTiff(16000, 16000);
    ASSERT_EQ(bytes.size(), 206u);
    std::string path = folder.write("big.tif", bytes);
    igImage* target = emptyImage();
    EXPECT_FALSE(target->load(path.c_str()));
    EXPECT_EQ(target->_pImage, nullptr);
    EXPECT_TRUE(reported("16000x16000 at 24 bits in 206 bytes refused"));

    // A JPEG whose frame header claims 16000 x 16000.
    Bytes jpeg = freeImageFile("jpeg", 24, 8, 8, std::vector<Bytes>(8, Bytes(24, 128)));
    auto frame = std::search(jpeg.begin(), jpeg.end(), kStartOfFrame.begin(), kStartOfFrame.end());
    ASSERT_NE(frame, jpeg.end());
    size_t heightAt = static_cast<size_t>(frame - jpeg.begin()) + 5; // marker, length, precision
    for (size_t at : { heightAt, heightAt + 2 }) {
        jpeg[at] = 0x3E;
        jpeg[at + 1] = 0x80;
    }
    gReports.clear();
    EXPECT_FALSE(target->load(folder.write("big.jpg", jpeg).c_str()));
    EXPECT_EQ(target->_pImage, nullptr);
    EXPECT_TRUE(reported("16000x16000 in " + std::to_string(jpeg.size()) + " bytes refused"));

    // A small picture claims no more than it holds.
    std::string small = folder.write("small.tif", claimingTiff(4, 4));
    gReports.clear();
    ASSERT_TRUE(target->load(small.c_str()));
    EXPECT_EQ(target->_px, 4u);
    EXPECT_EQ(target->_py, 4u);
    EXPECT_FALSE(reported("refused"));
}

// 32-bit BI_RGB BMP: 14-byte file header, 40-byte info header, rows of
// blue, green, red and a fourth byte, bottom row first.
Bytes bmp32(uint32_t width, uint32_t height, const Bytes& pixels)
{
    constexpr uint32_t kHeaders = 14 + 40;
    Bytes out = { 'B', 'M' };
    putLe32(out, kHeaders + static_cast<uint32_t>(pixels.size()));
    putLe32(out, 0);
    putLe32(out, kHeaders);
    putLe32(out, 40);
    putLe32(out, width);
    putLe32(out, height);
    putLe16(out, 1); // planes
    putLe16(out, 32);
    putLe32(out, 0); // BI_RGB
    putLe32(out, static_cast<uint32_t>(pixels.size()));
    putLe32(out, 2835);
    putLe32(out, 2835);
    putLe32(out, 0);
    putLe32(out, 0);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

// Most writers leave the fourth byte of a 32-bit BMP at 0: such a picture
// is opaque. One whose fourth bytes say anything keeps them as alpha.
TEST_F(HostileImageTest, ReadsA32BitBmpWithAnUnusedFourthByteAsOpaque)
{
    struct Case {
        const char* name;
        Bytes stored; // blue, green, red, fourth
        Bytes loaded; // red, green, blue, alpha
    };
    const Case cases[] = {
        { "fourth bytes all 0", { 1, 2, 3, 0, 4, 5, 6, 0 }, { 3, 2, 1, 255, 6, 5, 4, 255 } },
        { "one fourth byte set", { 1, 2, 3, 0, 4, 5, 6, 9 }, { 3, 2, 1, 0, 6, 5, 4, 9 } },
        { "fourth bytes all 255", { 1, 2, 3, 255, 4, 5, 6, 255 }, { 3, 2, 1, 255, 6, 5, 4, 255 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = folder.write("a.bmp", bmp32(2, 1, c.stored));
        igImage* target = emptyImage();
        ASSERT_TRUE(target->load(path.c_str()));
        EXPECT_EQ(target->_pfmt, RGBA);
        EXPECT_EQ(pixelsOf(target), c.loaded);
    }
}

Bytes ddsBlocks(const char* fourCc, uint32_t width, uint32_t height, const Bytes& blocks)
{
    DdsShape shape;
    shape.fourCc = fourCc;
    shape.width = width;
    shape.height = height;
    return dds(shape, blocks);
}

// A DXT picture shorter than a block fills the block's first rows; flipped
// bottom row first, those rows must stay the block's first, not give way to
// the padding. Taller pictures with padding cannot be flipped in blocks.
TEST_F(HostileImageTest, FlipsDxtPicturesWithoutShowingTheirPadding)
{
    // DXT5 alpha indices: rows of 12 bits, row r all r+1.
    auto dxt5 = [] {
        uint64_t bits = 0;
        for (int row = 0; row < 4; ++row)
            bits |= uint64_t { 0x249 } * static_cast<uint64_t>(row + 1) << (12 * row);
        Bytes block = { 7, 9 };
        for (int i = 0; i < 6; ++i)
            block.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        Bytes colour = { 1, 2, 3, 4, 10, 11, 12, 13 };
        block.insert(block.end(), colour.begin(), colour.end());
        return block;
    };
    auto dxt5Rows = [](std::initializer_list<int> rows) {
        uint64_t bits = 0;
        int place = 0;
        for (int row : rows)
            bits |= uint64_t { 0x249 } * static_cast<uint64_t>(row) << (12 * place++);
        Bytes block = { 7, 9 };
        for (int i = 0; i < 6; ++i)
            block.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        return block;
    };
    Bytes dxt5Height3 = dxt5Rows({ 3, 2, 1, 4 });
    Bytes colour3 = { 1, 2, 3, 4, 12, 11, 10, 13 };
    dxt5Height3.insert(dxt5Height3.end(), colour3.begin(), colour3.end());
    struct Case {
        const char* name;
        Bytes file;
        std::optional<Bytes> loaded;
    };
    const Case cases[] = {
        { "DXT1 of 2 rows", ddsBlocks("DXT1", 4, 2, { 1, 2, 3, 4, 10, 11, 12, 13 }),
            Bytes { 1, 2, 3, 4, 11, 10, 12, 13 } },
        { "DXT1 of 1 row", ddsBlocks("DXT1", 4, 1, { 1, 2, 3, 4, 10, 11, 12, 13 }),
            Bytes { 1, 2, 3, 4, 10, 11, 12, 13 } },
        { "DXT3 of 3 rows", ddsBlocks("DXT3", 4, 3, { 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 10, 11, 12, 13 }),
            Bytes { 5, 6, 3, 4, 1, 2, 7, 8, 0, 0, 0, 0, 12, 11, 10, 13 } },
        { "DXT5 of 3 rows", ddsBlocks("DXT5", 4, 3, dxt5()), dxt5Height3 },
        { "DXT1 of 4 rows", ddsBlocks("DXT1", 4, 4, { 1, 2, 3, 4, 10, 11, 12, 13 }),
            Bytes { 1, 2, 3, 4, 13, 12, 11, 10 } },
        { "DXT1 of 6 rows", ddsBlocks("DXT1", 4, 6, Bytes(16, 0)), std::nullopt },
        { "DXT5 of 10 rows", ddsBlocks("DXT5", 4, 10, Bytes(48, 0)), std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = folder.write("a.dds", c.file);
        igImage* target = emptyImage();
        bool loaded = target->load(path.c_str());
        ASSERT_EQ(loaded, c.loaded.has_value());
        if (loaded) {
            EXPECT_EQ(pixelsOf(target), *c.loaded);
        } else {
            EXPECT_EQ(target->_pImage, nullptr);
        }
    }
}

// A heap pool that remembers the most it ever held at once.
class PeakPool : public igMallocMemoryPool {
public:
    void* allocate(size_t size) override { return noted(igMallocMemoryPool::allocate(size)); }
    void* allocateAligned(size_t size, uint16_t alignment) override
    {
        return noted(igMallocMemoryPool::allocateAligned(size, alignment));
    }
    void* allocateZeroed(size_t count, size_t size) override
    {
        return noted(igMallocMemoryPool::allocateZeroed(count, size));
    }
    void* allocateZeroedAligned(size_t count, size_t size, uint16_t alignment) override
    {
        return noted(igMallocMemoryPool::allocateZeroedAligned(count, size, alignment));
    }
    void* reallocate(void* block, size_t size) override { return noted(igMallocMemoryPool::reallocate(block, size)); }
    void* reallocateAligned(void* block, size_t size, uint16_t alignment) override
    {
        return noted(igMallocMemoryPool::reallocateAligned(block, size, alignment));
    }
    uint64_t peak = 0;

private:
    void* noted(void* block)
    {
        peak = std::max(peak, getAllocedBytes());
        return block;
    }
};

// A PNG load holds the picture once: libpng writes the rows into the
// image's own block, with no reader object or re-homed copy beside it.
TEST_F(HostileImageTest, LoadsAPngHoldingItsPixelsOnce)
{
    constexpr uint32_t kSide = 512;
    PngShape shape;
    shape.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    shape.width = kSide;
    shape.height = kSide;
    for (uint32_t y = 0; y < kSide; ++y) {
        Bytes row(kSide * 4);
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<uint8_t>(i * 7 + y);
        shape.rows.push_back(row);
    }
    std::string path = folder.write("big.png", png(shape));

    // A first load makes whatever the kit makes once (class descriptions),
    // so the measured load allocates only for itself.
    ASSERT_TRUE(emptyImage()->load(path.c_str()));
    PeakPool pool;
    pool.activate();
    ASSERT_EQ(igMemoryPool::registerPool(&pool), kSuccess);
    igMemoryPool* current = igMemoryPool::getCurrentPool();
    igMemoryPool::setCurrentPool(&pool);
    igImage* target = igImage::createInPool(&pool);
    pool.peak = 0;
    bool loaded = target->load(path.c_str());
    igMemoryPool::setCurrentPool(current);
    const uint64_t pictureBytes = uint64_t { kSide } * kSide * 4;
    EXPECT_TRUE(loaded);
    EXPECT_EQ(static_cast<uint64_t>(target->_imageSize), pictureBytes);
    // The picture, libpng's structures and its inflate window.
    EXPECT_LT(pool.peak, pictureBytes + pictureBytes / 4);
    EXPECT_GE(pool.peak, pictureBytes);
    target->release();
    EXPECT_EQ(pool.getAllocedBytes(), 0u);
    igMemoryPool::unregisterPool(&pool);
}

} // namespace
