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
#include <immintrin.h>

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
        const uint32_t sourceRow = row == 0 ? 0 : (row > size ? size - 1 : row - 1);
        const uint8_t* from = inner + size_t { sourceRow } * size * 3;
        uint8_t* to = target + size_t { row } * outer * 3;
        std::memcpy(to, from, 3);
        std::memcpy(to + 3, from, size_t { size } * 3);
        std::memcpy(to + size_t { outer - 1 } * 3, from + size_t { size - 1 } * 3, 3);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Eight texels (24 bytes) a step, in 16-bit lanes: two overlapping loads (at
// 0 and 8) are gathered into red-green words (red in the high byte) and blue
// words, four byte shuffles in all, then the top five bits of each channel
// are masked and shifted into place. The AVX2 routine does the same in both
// 128-bit halves, sixteen texels a step.
// Texels 0-4 come from the load at 0, texels 5-7 from the load at 8; -1
// leaves a byte zero. Texel k is bytes 3k (red), 3k + 1, 3k + 2.
constexpr int8_t kRedGreenLow[16] = { 1, 0, 4, 3, 7, 6, 10, 9, 13, 12, -1, -1, -1, -1, -1, -1 };
constexpr int8_t kRedGreenHigh[16] = { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 8, 7, 11, 10, 14, 13 };
constexpr int8_t kBlueLow[16] = { 2, -1, 5, -1, 8, -1, 11, -1, 14, -1, -1, -1, -1, -1, -1, -1 };
constexpr int8_t kBlueHigh[16] = { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 9, -1, 12, -1, 15, -1 };

// The words of eight (sixteen) texels from their red-green and blue lanes.
__attribute__((target("ssse3"))) __m128i packWords(__m128i redGreen, __m128i blue, bool directXLayout)
{
    const __m128i red = _mm_and_si128(redGreen, _mm_set1_epi16(static_cast<short>(0xF800)));
    const __m128i green = _mm_and_si128(redGreen, _mm_set1_epi16(0x00F8));
    const __m128i blueTop = _mm_and_si128(blue, _mm_set1_epi16(0x00F8));
    if (directXLayout)
        return _mm_or_si128(_mm_or_si128(_mm_srli_epi16(red, 1), _mm_slli_epi16(green, 2)),
            _mm_or_si128(_mm_srli_epi16(blueTop, 3), _mm_set1_epi16(static_cast<short>(0x8000))));
    return _mm_or_si128(
        _mm_or_si128(red, _mm_slli_epi16(green, 3)), _mm_or_si128(_mm_srli_epi16(blueTop, 2), _mm_set1_epi16(1)));
}

// Arguments by reference: an AVX vector passed by value changes the calling
// convention of a function built for another target.
__attribute__((target("avx2"))) void storeWords(
    uint16_t* target, const __m256i& redGreen, const __m256i& blue, bool directXLayout)
{
    const __m256i red = _mm256_and_si256(redGreen, _mm256_set1_epi16(static_cast<short>(0xF800)));
    const __m256i green = _mm256_and_si256(redGreen, _mm256_set1_epi16(0x00F8));
    const __m256i blueTop = _mm256_and_si256(blue, _mm256_set1_epi16(0x00F8));
    __m256i words;
    if (directXLayout)
        words = _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi16(red, 1), _mm256_slli_epi16(green, 2)),
            _mm256_or_si256(_mm256_srli_epi16(blueTop, 3), _mm256_set1_epi16(static_cast<short>(0x8000))));
    else
        words = _mm256_or_si256(_mm256_or_si256(red, _mm256_slli_epi16(green, 3)),
            _mm256_or_si256(_mm256_srli_epi16(blueTop, 2), _mm256_set1_epi16(1)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(target), words);
}

// Converts count texels (a multiple of 8); returns how many it did.
__attribute__((target("ssse3"))) size_t convertSsse3(
    const uint8_t* source, uint16_t* target, size_t count, bool directXLayout)
{
    const __m128i redGreenLow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRedGreenLow));
    const __m128i redGreenHigh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRedGreenHigh));
    const __m128i blueLow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kBlueLow));
    const __m128i blueHigh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kBlueHigh));
    size_t done = 0;
    for (; done + 8 <= count; done += 8, source += 24, target += 8) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 8));
        const __m128i redGreen = _mm_or_si128(_mm_shuffle_epi8(low, redGreenLow), _mm_shuffle_epi8(high, redGreenHigh));
        const __m128i blue = _mm_or_si128(_mm_shuffle_epi8(low, blueLow), _mm_shuffle_epi8(high, blueHigh));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target), packWords(redGreen, blue, directXLayout));
    }
    return done;
}

__attribute__((target("avx2"))) size_t convertAvx2(
    const uint8_t* source, uint16_t* target, size_t count, bool directXLayout)
{
    const __m256i redGreenLow = _mm256_loadu2_m128i(
        reinterpret_cast<const __m128i*>(kRedGreenLow), reinterpret_cast<const __m128i*>(kRedGreenLow));
    const __m256i redGreenHigh = _mm256_loadu2_m128i(
        reinterpret_cast<const __m128i*>(kRedGreenHigh), reinterpret_cast<const __m128i*>(kRedGreenHigh));
    const __m256i blueLow
        = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(kBlueLow), reinterpret_cast<const __m128i*>(kBlueLow));
    const __m256i blueHigh
        = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(kBlueHigh), reinterpret_cast<const __m128i*>(kBlueHigh));
    size_t done = 0;
    for (; done + 16 <= count; done += 16, source += 48, target += 16) {
        const __m256i low = _mm256_loadu2_m128i(
            reinterpret_cast<const __m128i*>(source + 24), reinterpret_cast<const __m128i*>(source));
        const __m256i high = _mm256_loadu2_m128i(
            reinterpret_cast<const __m128i*>(source + 32), reinterpret_cast<const __m128i*>(source + 8));
        const __m256i redGreen
            = _mm256_or_si256(_mm256_shuffle_epi8(low, redGreenLow), _mm256_shuffle_epi8(high, redGreenHigh));
        const __m256i blue = _mm256_or_si256(_mm256_shuffle_epi8(low, blueLow), _mm256_shuffle_epi8(high, blueHigh));
        storeWords(target, redGreen, blue, directXLayout);
    }
    return done;
}

bool haveSsse3()
{
    static const bool present = __builtin_cpu_supports("ssse3");
    return present;
}

bool haveAvx2()
{
    static const bool present = __builtin_cpu_supports("avx2");
    return present;
}
#endif

} // namespace

void setImageryDecodeSettings(const ImageryDecodeSettings& settings)
{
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

void convertTexelsTo16Scalar(
    const uint8_t* source, uint16_t* target, uint32_t width, uint32_t height, bool directXLayout)
{
    const size_t count = size_t { width } * height;
    for (size_t i = 0; i < count; ++i, source += 3)
        target[i] = packTexel16(source[0], source[1], source[2], directXLayout);
}

void convertTexelsTo16(const uint8_t* source, uint16_t* target, uint32_t width, uint32_t height, bool directXLayout)
{
    // Rows are contiguous: the image is converted as one run of texels, so
    // a width that is no multiple of 8 (258 with a border) runs fast too.
    const size_t count = size_t { width } * height;
    size_t done = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (haveAvx2())
        done = convertAvx2(source, target, count, directXLayout);
    if (haveSsse3())
        done += convertSsse3(source + done * 3, target + done, count - done, directXLayout);
#endif
    convertTexelsTo16Scalar(source + done * 3, target + done, 1, static_cast<uint32_t>(count - done), directXLayout);
}

ImageryTile* decodeImageryTile(
    const uint8_t* data, size_t length, const ImageryDecodeSettings& settings, bool wholeLevelTile, Allocator* arena)
{
    std::lock_guard hold(tileDecodeLock());
    const int32_t border = settings.borderWidth == 1 ? 1 : 0;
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
        return decodeImageryTile(static_cast<const uint8_t*>(data.data), data.size, imageryDecodeSettings(),
            node.id.digitCount() == 0, arena);
    }
    // The tile lives in the node's arena and goes with it.
    void destroyReferent(NodeCache&, CacheNode&, void*) override { }
};

} // namespace

void registerImageryTileBuilder()
{
    static ImageryTileBuilder builder;
    setReferentBuilder(kImageryNodeKey, &builder);
}
