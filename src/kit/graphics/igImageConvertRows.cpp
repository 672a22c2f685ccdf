// The row routines of the conversion table and the table itself.
//
// 16-bit pixels are little-endian words (bit 15 is the top bit of the second
// byte), read and written byte by byte so the code does not depend on the
// host's order. The loops are plain so the compiler can vectorise them; the
// RGB/RGBA routines that textures go through hand whole groups of pixels to
// SSSE3 code where the processor has it and finish the rest here.
#include "kit/graphics/igClut.h"
#include "kit/graphics/igImageConvert.h"
#include "kit/graphics/igImageConvertSsse3.h"
#include "kit/graphics/igImageFormat.h"

#include <bit>
#include <cstring>

namespace {

// Converts rows of pixels between texture formats and finds the routine for a given pair of
// formats. A caller asks getConverter for an exact source and target, or getRowConverter for the
// step between a packed format and its expanded form; both search one constant table and return a
// plain function pointer, or null when the pair is not listed. The caller then runs that routine
// on each row with a pixel count. Narrowing drops low bits without rounding, and widening repeats
// the top bits so that full intensity stays 255.
inline uint32_t load16(const uint8_t* p)
{
    return uint32_t { p[0] } | (uint32_t { p[1] } << 8);
}

inline void store16(uint8_t* p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

// A 5-bit or 6-bit channel widened to 8 bits by repeating its top bits.
inline uint8_t widen5(uint32_t c)
{
    // 31 gives 248 | 7 = 255 and 16 gives 128 | 4 = 132; a shift alone would stop at 248 and
    // darken white.
    return static_cast<uint8_t>((c << 3) | (c >> 2));
}

inline uint8_t widen6(uint32_t c)
{
    // 63 gives 252 | 3 = 255 and 32 gives 128 | 2 = 130.
    return static_cast<uint8_t>((c << 2) | (c >> 4));
}

void copyBytes(uint8_t* destination, const uint8_t* source, uint32_t count, void*)
{
    // Both formats using this routine take one byte per pixel, so count is also the byte count. An
    // in-place call has nothing to do.
    if (destination != source)
        std::memmove(destination, source, count);
}

void la44ToLa88(uint8_t* destination, const uint8_t* source, uint32_t count, void*)
{
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t b = source[i];
        // Multiplying by 17 repeats a nibble in both halves of the byte: 10 becomes 170 (0xAA) and
        // 15 becomes 255. The high nibble is luminance and comes first in the output.
        destination[2 * i] = static_cast<uint8_t>((b >> 4) * 17);
        destination[2 * i + 1] = static_cast<uint8_t>((b & 15) * 17);
    }
}

void la88ToLa44(uint8_t* destination, const uint8_t* source, uint32_t count, void*)
{
    // Luminance 0xAB and alpha 0xCD pack to 0xAC. Values made by la44ToLa88 come back unchanged,
    // because both their nibbles are equal.
    for (uint32_t i = 0; i < count; ++i)
        destination[i] = static_cast<uint8_t>((source[2 * i] & 0xF0) | (source[2 * i + 1] >> 4));
}

void la88ToRgba8888(uint8_t* destination, const uint8_t* source, uint32_t count, void*)
{
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t l = source[2 * i];
        destination[4 * i] = l;
        destination[4 * i + 1] = l;
        destination[4 * i + 2] = l;
        destination[4 * i + 3] = source[2 * i + 1];
    }
}

void rgb888ToRgba8888(uint8_t* destination, const uint8_t* source, uint32_t count, void* extra)
{
    uint8_t alpha = extra != nullptr ? *static_cast<const uint8_t*>(extra) : 255;
    if (kit::pixels::hasSsse3()) {
        // The fast path converts whole groups of 16 and leaves the rest to the code below: of 37
        // pixels it does 32, and the pointers move on so that 5 remain. The steps differ because a
        // pixel is 3 bytes in the source and 4 in the destination.
        uint32_t done = kit::pixels::rgb888ToRgba8888Ssse3(destination, source, count, alpha);
        destination += 4 * done;
        source += 3 * done;
        count -= done;
    }
    // Besides saving work, this keeps count - 1 below from wrapping when the fast path has
    // converted the whole row or the row is empty.
    if (count == 0)
        return;
    // Every pixel but the last is read as a 4-byte word whose top byte (the
    // next pixel's red) is replaced by alpha; the last would read past the row.
    uint32_t alphaBits = uint32_t { alpha } << 24;
    for (uint32_t i = 0; i + 1 < count; ++i) {
        uint32_t word;
        // memcpy because source + 3 * i is mostly not 4-byte aligned.
        std::memcpy(&word, source + 3 * i, 4);
        if constexpr (std::endian::native == std::endian::little) {
            word = (word & 0x00FFFFFFu) | alphaBits;
        } else {
            // On a big-endian host the fourth byte in memory is the word's lowest, so alpha goes
            // there.
            word = (word & 0xFFFFFF00u) | alpha;
        }
        std::memcpy(destination + 4 * i, &word, 4);
    }
    uint32_t last = count - 1;
    destination[4 * last] = source[3 * last];
    destination[4 * last + 1] = source[3 * last + 1];
    destination[4 * last + 2] = source[3 * last + 2];
    destination[4 * last + 3] = alpha;
}

void rgb888ToRgba5551(uint8_t* destination, const uint8_t* source, uint32_t count, void* extra)
{
    // One bit of alpha is kept: 128 and above count as opaque, and so does a missing alpha
    // pointer.
    uint32_t alpha = extra != nullptr ? (*static_cast<const uint8_t*>(extra) >> 7) : 1;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* s = source + 3 * i;
        // Red fills bits 15-11, green 10-6, blue 5-1 and alpha bit 0. Opaque pure red (255, 0, 0)
        // becomes 0xF801.
        store16(destination + 2 * i,
            ((uint32_t { s[0] } >> 3) << 11) | ((uint32_t { s[1] } >> 3) << 6) | ((uint32_t { s[2] } >> 3) << 1)
                | alpha);
    }
}

void rgb888ToRgb565(uint8_t* destination, const uint8_t* source, uint32_t count, void*)
{
    if (kit::pixels::hasSsse3()) {
        uint32_t done = kit::pixels::rgb888ToRgb565Ssse3(destination, source, count);
        destination += 2 * done;
        source += 3 * done;
        count -= done;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* s = source + 3 * i;
        // Keeps the same top 5, 6 and 5 bits as the SSSE3 routine, so a pixel's value does not
        // depend on which path reached it. (255, 128, 8) becomes 0xF800 | 0x0400 | 0x0001 =
        // 0xFC01.
        store16(destination + 2 * i,
            ((uint32_t { s[0] } >> 3) << 11) | ((uint32_t { s[1] } >> 2) << 5) | (uint32_t { s[2] } >> 3));
    }
}

void rgba8888ToRgb888(uint8_t* destination, const uint8_t* source, uint32_t count, void*)
{
    if (kit::pixels::hasSsse3()) {
        uint32_t done = kit::pixels::rgba8888ToRgb888Ssse3(destination, source, count);
        destination += 3 * done;
        source += 4 * done;
        count -= done;
    }
    // The write offset 3 * i never passes the read offset 4 * i, so going upwards keeps unread
    // pixels intact when both pointers start at the same row.
    for (uint32_t i = 0; i < count; ++i) {
        destination[3 * i] = source[4 * i];
        destination[3 * i + 1] = source[4 * i + 1];
        destination[3 * i + 2] = source[4 * i + 2];
    }
}

void rgba8888ToRgba5551(uint8_t* destination, const uint8_t* source, uint32_t count, void*)
{
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* s = source + 4 * i;
        // Same layout as rgb888ToRgba5551, with alpha taken from the pixel: 127 becomes 0 and 128
        // becomes 1.
        store16(destination + 2 * i,
            ((uint32_t { s[0] } >> 3) << 11) | ((uint32_t { s[1] } >> 3) << 6) | ((uint32_t { s[2] } >> 3) << 1)
                | (uint32_t { s[3] } >> 7));
    }
}

void rgba8888ToRgba4444(uint8_t* destination, const uint8_t* source, uint32_t count, void*)
{
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* s = source + 4 * i;
        // The top nibble of each component, red highest: the bytes 0x12, 0x34, 0x56, 0x78 become
        // 0x1357.
        store16(destination + 2 * i,
            ((uint32_t { s[0] } >> 4) << 12) | ((uint32_t { s[1] } >> 4) << 8) | ((uint32_t { s[2] } >> 4) << 4)
                | (uint32_t { s[3] } >> 4));
    }
}

void rgba5551ToRgba8888(uint8_t* destination, const uint8_t* source, uint32_t count, void*)
{
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t v = load16(source + 2 * i);
        uint8_t* d = destination + 4 * i;
        d[0] = widen5((v >> 11) & 31);
        d[1] = widen5((v >> 6) & 31);
        d[2] = widen5((v >> 1) & 31);
        // The single alpha bit becomes fully opaque or fully transparent, so partial alpha lost in
        // packing does not return.
        d[3] = (v & 1) != 0 ? 255 : 0;
    }
}

void rgba4444ToRgba8888(uint8_t* destination, const uint8_t* source, uint32_t count, void*)
{
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t v = load16(source + 2 * i);
        uint8_t* d = destination + 4 * i;
        // Each nibble is repeated as in la44ToLa88: 0x1357 gives 0x11, 0x33, 0x55, 0x77.
        d[0] = static_cast<uint8_t>(((v >> 12) & 15) * 17);
        d[1] = static_cast<uint8_t>(((v >> 8) & 15) * 17);
        d[2] = static_cast<uint8_t>(((v >> 4) & 15) * 17);
        d[3] = static_cast<uint8_t>((v & 15) * 17);
    }
}

void rgb565ToRgb888(uint8_t* destination, const uint8_t* source, uint32_t count, void*)
{
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t v = load16(source + 2 * i);
        uint8_t* d = destination + 3 * i;
        // 0xFC01 gives (255, 130, 8): green's 6 bits hold 32, which widen6 turns into 130, not the
        // 128 it may have been packed from.
        d[0] = widen5((v >> 11) & 31);
        d[1] = widen6((v >> 5) & 63);
        d[2] = widen5(v & 31);
    }
}

// Indices at or beyond the table's end take its last entry. A table that
// cannot be read as RGBA entries gives transparent black (conversion refuses
// such tables before it gets here).
void x8ToRgba8888(uint8_t* destination, const uint8_t* source, uint32_t count, void* extra)
{
    auto* clut = static_cast<igClut*>(extra);
    if (clut == nullptr || !clut->hasRgbaEntries()) {
        std::memset(destination, 0, size_t { count } * 4);
        return;
    }
    const uint8_t* entries = clut->_pData;
    uint32_t last = clut->_numEntries - 1;
    for (uint32_t i = 0; i < count; ++i) {
        // With a 16-entry table, index 200 reads entry 15, so pixel data cannot lead the copy past
        // the entries.
        uint32_t index = source[i] < last ? source[i] : last;
        std::memcpy(destination + 4 * i, entries + 4 * index, 4);
    }
    // The entries are only read, but the table object itself is written here, so conversions
    // sharing one igClut share this flag too. The early return above leaves it unchanged.
    clut->_clutDirty = true;
}

void x8ToX4(uint8_t* destination, const uint8_t* source, uint32_t count, void*)
{
    uint32_t pairs = count / 2;
    // The first pixel of a pair takes the low nibble, the second the high one. Indices above 15
    // lose their top bits.
    for (uint32_t k = 0; k < pairs; ++k)
        destination[k] = static_cast<uint8_t>((source[2 * k + 1] << 4) | (source[2 * k] & 15));
    // An unpaired last pixel goes to the high nibble, unlike the first of a pair: indices 1, 2, 3
    // become 0x21, 0x30. x4ToX8 reads it from there, so the two must change together.
    if ((count & 1) != 0)
        destination[pairs] = static_cast<uint8_t>(source[count - 1] << 4);
}

void x4ToX8(uint8_t* destination, const uint8_t* source, uint32_t count, void*)
{
    uint32_t pairs = count / 2;
    for (uint32_t k = 0; k < pairs; ++k) {
        destination[2 * k] = source[k] & 15;
        destination[2 * k + 1] = source[k] >> 4;
    }
    // Matches the odd-count rule of x8ToX4: 0x21, 0x30 with count 3 gives back 1, 2, 3.
    if ((count & 1) != 0)
        destination[count - 1] = source[pairs] >> 4;
}

struct ConverterEntry {
    int32_t source;
    int32_t target;
    igRowConverter routine;
};

// Each row is one direction, and conversions are not chained: RGBA_5551 to RGB_888 has no row
// although both steps through RGBA_8888 exist. The packed formats handled by getRowConverter need
// a row each way to and from their expanded format, or it returns null for the missing direction.
constexpr ConverterEntry kConverters[] = {
    { IG_GFX_TEXTURE_FORMAT_L_8, IG_GFX_TEXTURE_FORMAT_A_8, &copyBytes },
    { IG_GFX_TEXTURE_FORMAT_A_8, IG_GFX_TEXTURE_FORMAT_L_8, &copyBytes },
    { IG_GFX_TEXTURE_FORMAT_LA_44_8, IG_GFX_TEXTURE_FORMAT_LA_88_16, &la44ToLa88 },
    { IG_GFX_TEXTURE_FORMAT_LA_88_16, IG_GFX_TEXTURE_FORMAT_LA_44_8, &la88ToLa44 },
    { IG_GFX_TEXTURE_FORMAT_LA_88_16, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, &la88ToRgba8888 },
    { IG_GFX_TEXTURE_FORMAT_RGB_888_24, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, &rgb888ToRgba8888 },
    { IG_GFX_TEXTURE_FORMAT_RGB_888_24, IG_GFX_TEXTURE_FORMAT_RGBA_5551_16, &rgb888ToRgba5551 },
    { IG_GFX_TEXTURE_FORMAT_RGB_888_24, IG_GFX_TEXTURE_FORMAT_RGB_565_16, &rgb888ToRgb565 },
    { IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, IG_GFX_TEXTURE_FORMAT_RGB_888_24, &rgba8888ToRgb888 },
    { IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, IG_GFX_TEXTURE_FORMAT_RGBA_5551_16, &rgba8888ToRgba5551 },
    { IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, IG_GFX_TEXTURE_FORMAT_RGBA_4444_16, &rgba8888ToRgba4444 },
    { IG_GFX_TEXTURE_FORMAT_RGBA_5551_16, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, &rgba5551ToRgba8888 },
    { IG_GFX_TEXTURE_FORMAT_RGBA_4444_16, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, &rgba4444ToRgba8888 },
    { IG_GFX_TEXTURE_FORMAT_RGB_565_16, IG_GFX_TEXTURE_FORMAT_RGB_888_24, &rgb565ToRgb888 },
    { IG_GFX_TEXTURE_FORMAT_X_8, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, &x8ToRgba8888 },
    { IG_GFX_TEXTURE_FORMAT_X_8, IG_GFX_TEXTURE_FORMAT_X_4, &x8ToX4 },
    { IG_GFX_TEXTURE_FORMAT_X_4, IG_GFX_TEXTURE_FORMAT_X_8, &x4ToX8 },
};

// A format paired with itself is not in the table and gives null too, so a caller must handle
// equal formats itself.
igRowConverter findConverter(int32_t source, int32_t target)
{
    for (const ConverterEntry& entry : kConverters) {
        if (entry.source == source && entry.target == target)
            return entry.routine;
    }
    return nullptr;
}

} // namespace

// Order and size play no part in the choice; the routines take components in the byte order they
// find.
igRowConverter igOglImageConvert::getConverter(int32_t, int32_t sourceFormat, int32_t targetFormat, uint32_t, uint32_t)
{
    return findConverter(sourceFormat, targetFormat);
}

igRowConverter igOglImageConvert::getRowConverter(int32_t, int32_t format, bool unpack)
{
    switch (format) {
    case IG_GFX_TEXTURE_FORMAT_LA_44_8:
    case IG_GFX_TEXTURE_FORMAT_RGBA_5551_16:
    case IG_GFX_TEXTURE_FORMAT_RGBA_4444_16:
    case IG_GFX_TEXTURE_FORMAT_RGB_565_16:
    case IG_GFX_TEXTURE_FORMAT_X_4: {
        // The last branch stands for both RGBA_5551 and RGBA_4444. A format added to the case
        // labels without its own branch here would be paired with RGBA_8888 as well.
        int32_t expanded = format == IG_GFX_TEXTURE_FORMAT_LA_44_8 ? IG_GFX_TEXTURE_FORMAT_LA_88_16
            : format == IG_GFX_TEXTURE_FORMAT_RGB_565_16           ? IG_GFX_TEXTURE_FORMAT_RGB_888_24
            : format == IG_GFX_TEXTURE_FORMAT_X_4                  ? IG_GFX_TEXTURE_FORMAT_X_8
                                                                   : IG_GFX_TEXTURE_FORMAT_RGBA_8888_32;
        return unpack ? findConverter(format, expanded) : findConverter(expanded, format);
    }
    default:
        return nullptr;
    }
}
