/*
 * Turns the bytes fetched for an imagery node into an ImageryTile in that node's arena. The
 * builder passes the data and a copy of the shared settings to decodeImageryTile, which picks a
 * decoder and checks the decoded size. It then either keeps the decoder's buffer as the tile or
 * goes through temporary heap buffers to add a border or convert to 16 bits. One lock guards the
 * settings copy, another lets one thread at a time decode.
 */
#include "globe/ImageryTile.h"

#include "common/base/BoundaryTagHeap.h"
#include "common/base/Log.h"
#include "common/base/MemoryBlock.h"
#include "common/base/TaggedMemory.h"
#include "common/dbase/ImageDecoding.h"
#include "data/NodeCache.h"
#include "data/NodeTypeTable.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint16_t kImageryNodeKey = 0x0105; // type 5, type version 1

std::mutex gSettingsLock;
ImageryDecodeSettings gSettings;

void* allocateFrom(Allocator* arena, size_t size)
{
    return arena != nullptr ? arena->allocate(size) : nullptr;
}

ImageryTile* makeTile(Allocator* arena, uint32_t width, uint32_t height, uint32_t bytesPerTexel)
{
    const size_t bytes = size_t { width } * height * bytesPerTexel;
    auto* tile = static_cast<ImageryTile*>(allocateFrom(arena, sizeof(ImageryTile)));
    if (tile == nullptr)
        return nullptr;
    auto* pixels = static_cast<uint8_t*>(allocateFrom(arena, bytes));
    if (pixels == nullptr) {
        // The header goes back to the arena so that a failed tile leaves nothing behind in it.
        arena->free(tile);
        return nullptr;
    }
    *tile = ImageryTile { pixels, width, height, bytesPerTexel, bytes };
    return tile;
}

// Decoder output surrounded by a border of one texel that repeats the outer
// texels, as the JPEG path makes it (the JPEG 2000 decoder has no border).
void replicateBorder(const uint8_t* inner, uint32_t size, uint8_t* target)
{
    const uint32_t outer = size + 2;
    for (uint32_t row = 0; row < outer; ++row) {
        // Maps an output row to its source row: with size 4, rows 0 to 5 read rows 0, 0, 1, 2, 3,
        // 3. The three copies below do the same sideways, so the corners repeat the corner texels.
        const uint32_t sourceRow = row == 0 ? 0 : (row > size ? size - 1 : row - 1);
        const uint8_t* from = inner + size_t { sourceRow } * size * 3;
        uint8_t* to = target + size_t { row } * outer * 3;
        std::memcpy(to, from, 3);
        std::memcpy(to + 3, from, size_t { size } * 3);
        std::memcpy(to + size_t { outer - 1 } * 3, from + size_t { size - 1 } * 3, 3);
    }
}

} // namespace

void setImageryDecodeSettings(const ImageryDecodeSettings& settings)
{
    // The lock keeps a decoding thread from copying a half-written snapshot. A tile already being
    // decoded keeps the copy it was given; new values apply to later ones.
    std::lock_guard hold(gSettingsLock);
    gSettings = settings;
}

ImageryDecodeSettings imageryDecodeSettings()
{
    std::lock_guard hold(gSettingsLock);
    return gSettings;
}

bool usesDirectXTexelLayout(const char* visualContextClassName)
{
    return visualContextClassName != nullptr && std::strcmp(visualContextClassName, "igDx8VisualContext") == 0;
}

uint32_t bytesPerTexelOfFormat(int32_t format)
{
    switch (format) {
    case 4:
    case 6:
        return 1;
    case 5:
        return 3;
    case 7:
        return 4;
    case 8:
        return 2;
    default:
        return 0;
    }
}

std::recursive_mutex& tileDecodeLock()
{
    static std::recursive_mutex lock;
    return lock;
}

ImageryTile* decodeImageryTile(
    const uint8_t* data, size_t length, const ImageryDecodeSettings& settings, bool wholeLevelTile, Allocator* arena)
{
    std::lock_guard hold(tileDecodeLock());
    const int32_t border = settings.borderWidth == 1 ? 1 : 0;
    // With tileSize 256 and border 1 this is 258. A JPEG must then decode to 258 texels, a JPEG
    // 2000 stream to 256 before its border is added.
    const uint32_t size = static_cast<uint32_t>(settings.tileSize) + 2 * border;
    const bool sixteenBits = settings.intFormat == kImageryFormatRgba5551 && !wholeLevelTile;
    const bool jpeg = isJpegData(data, length);
    // The JPEG 2000 decoder makes no border: it is added by replication.
    const bool replicate = !jpeg && border == 1;
    // Straight into the arena when nothing follows the decoding.
    Allocator* decodeInto = sixteenBits || replicate ? nullptr : arena;

    uint8_t* pixels = nullptr;
    int width = 0, height = 0;
    Status status = jpeg ? decodeJpegImage(data, length, decodeInto, &pixels, &width, &height, border, true, false)
                         : mwWaveletDecoder(data, length, decodeInto, &pixels, &width, &height, true);
    if (status != kStatusSuccess) {
        logPrintf(gNoticeChannel, u"could not initialize Intel JPEG decompressor\n");
        return nullptr;
    }
    const uint32_t expected = replicate ? size - 2 : size;
    if (width < 0 || height < 0 || static_cast<uint32_t>(width) != expected
        || static_cast<uint32_t>(height) != expected) {
        logPrintf(gNoticeChannel, u"imagery tile of %dx%d texels, expected %ux%u\n", width, height, expected, expected);
        releaseDecodedBuffer(pixels, decodeInto);
        return nullptr;
    }
    ImageryTile* tile = nullptr;
    // The texels already lie in the arena and only the header is still needed. A null arena also
    // lands here, because decodeInto is then null as well; the header allocation fails and the
    // decoder's buffer is released.
    if (decodeInto == arena) {
        tile = static_cast<ImageryTile*>(allocateFrom(arena, sizeof(ImageryTile)));
        if (tile == nullptr) {
            releaseDecodedBuffer(pixels, decodeInto);
            return nullptr;
        }
        *tile = ImageryTile { pixels, size, size, 3, size_t { size } * size * 3 };
        return tile;
    }
    const uint8_t* rgb = pixels;
    uint8_t* bordered = nullptr;
    if (replicate) {
        bordered = static_cast<uint8_t*>(std::malloc(size_t { size } * size * 3));
        if (bordered == nullptr) {
            releaseDecodedBuffer(pixels, decodeInto);
            return nullptr;
        }
        replicateBorder(pixels, size - 2, bordered);
        rgb = bordered;
    }
    tile = makeTile(arena, size, size, sixteenBits ? 2 : 3);
    if (tile != nullptr) {
        if (sixteenBits)
            convertTexelsTo16(rgb, reinterpret_cast<uint16_t*>(tile->pixels), size, size, settings.directXLayout);
        else
            std::memcpy(tile->pixels, rgb, tile->byteSize);
    }
    // Reached with or without a tile, so both temporaries are released either way; free accepts
    // the null pointer left when no border was made.
    std::free(bordered);
    releaseDecodedBuffer(pixels, decodeInto);
    return tile;
}

namespace {

class ImageryTileBuilder final : public ReferentBuilder {
public:
    void* createReferent(NodeCache& cache, CacheNode& node, MemoryBlock& data) override
    {
        BoundaryTagHeap* arena = cache.getNodeArena(&node);
        if (arena == nullptr || data.data == nullptr)
            return nullptr;
        // The settings are copied and their lock released before decodeImageryTile takes the
        // decode lock, so this path does not hold the two together.
        return decodeImageryTile(static_cast<const uint8_t*>(data.data), data.size, imageryDecodeSettings(),
            node.id.digitCount() == 0, arena);
    }
    // The tile lives in the node's arena and goes with it.
    void destroyReferent(NodeCache&, CacheNode&, void*) override { }
};

} // namespace

void registerImageryTileBuilder()
{
    // Static because the registered pointer must stay valid after this function returns.
    static ImageryTileBuilder builder;
    setReferentBuilder(kImageryNodeKey, &builder);
}
