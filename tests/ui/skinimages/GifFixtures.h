// GIF streams for the tests, with known colour indices in:
//   encodeGif   through giflib's encoder (a well-formed stream, as the bundle has);
//   RawGif      byte by byte, for the streams no encoder writes (frames outside
//               the screen, pixels past the colour table, odd code sizes).
// Both take the pixels of each frame in display order, top row first.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace skintest {

struct GifFrameSpec {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> indices; // width x height, top row first
    bool controlExtension = true; // a graphic control extension before the image
    int transparent = -1; // index, or -1
    int delay = 0;
    int disposal = 0;
    bool interlaced = false;
    std::vector<uint32_t> localColors; // 0xRRGGBB; empty: none
};

inline ColorMapObject* makeMap(const std::vector<uint32_t>& colors)
{
    int size = 2;
    while (size < int(colors.size()))
        size *= 2;
    std::vector<GifColorType> entries(size_t(size), GifColorType { 0, 0, 0 });
    for (size_t i = 0; i < colors.size(); ++i)
        entries[i] = { GifByteType(colors[i] >> 16), GifByteType(colors[i] >> 8), GifByteType(colors[i]) };
    return GifMakeMapObject(size, entries.data());
}

// The rows of an interlaced image in the order they are stored: every 8th
// from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
inline std::vector<int> interlacedOrder(int height)
{
    std::vector<int> order;
    for (auto [start, step] : { std::pair { 0, 8 }, { 4, 8 }, { 2, 4 }, { 1, 2 } })
        for (int row = start; row < height; row += step)
            order.push_back(row);
    return order;
}

inline std::vector<uint8_t> encodeGif(int screenWidth, int screenHeight, const std::vector<uint32_t>& globalColors,
    const std::vector<GifFrameSpec>& frames)
{
    std::vector<uint8_t> bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(
        &bytes,
        [](GifFileType* g, const GifByteType* data, int count) {
            auto* out = static_cast<std::vector<uint8_t>*>(g->UserData);
            out->insert(out->end(), data, data + count);
            return count;
        },
        &error);
    if (!gif)
        throw std::runtime_error("EGifOpen");
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = globalColors.empty() ? nullptr : makeMap(globalColors);
    bool ok = EGifPutScreenDesc(gif, screenWidth, screenHeight, 8, 0, global) != GIF_ERROR;
    for (const GifFrameSpec& f : frames) {
        if (f.controlExtension) {
            GraphicsControlBlock control;
            control.DisposalMode = f.disposal;
            control.UserInputFlag = false;
            control.DelayTime = f.delay;
            control.TransparentColor = f.transparent;
            GifByteType extension[4];
            size_t length = EGifGCBToExtension(&control, extension);
            ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) != GIF_ERROR;
        }
        ColorMapObject* local = f.localColors.empty() ? nullptr : makeMap(f.localColors);
        ok = ok && EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, local) != GIF_ERROR;
        GifFreeMapObject(local);
        std::vector<int> rows;
        if (f.interlaced) {
            rows = interlacedOrder(f.height);
        } else {
            for (int y = 0; y < f.height; ++y)
                rows.push_back(y);
        }
        for (int y : rows) {
            std::vector<GifPixelType> line(f.indices.begin() + y * f.width, f.indices.begin() + (y + 1) * f.width);
            ok = ok && EGifPutLine(gif, line.data(), f.width) != GIF_ERROR;
        }
    }
    GifFreeMapObject(global);
    if (EGifCloseFile(gif, &error) == GIF_ERROR || !ok)
        throw std::runtime_error("the test encoder failed");
    return bytes;
}

// A stream written byte by byte. Image data is coded without compression: one
// code per pixel, and a clear code before the table would widen the codes.
class RawGif {
public:
    RawGif(int width, int height, const std::vector<uint32_t>& globalColors, int tableBits = 0)
    {
        append("GIF89a");
        put16(width);
        put16(height);
        if (globalColors.empty()) {
            bytes.push_back(0);
        } else {
            int bits = tableBits;
            if (!bits)
                while ((1u << ++bits) < globalColors.size()) { }
            bytes.push_back(uint8_t(0x80 | (bits - 1)));
        }
        bytes.push_back(0); // background
        bytes.push_back(0); // aspect
        if (!globalColors.empty())
            putTable(globalColors, tableBits);
    }

    RawGif& control(int transparent = -1, int delay = 0)
    {
        bytes.insert(bytes.end(), { 0x21, 0xF9, 4, uint8_t(transparent >= 0 ? 1 : 0) });
        put16(delay);
        bytes.push_back(uint8_t(transparent >= 0 ? transparent : 0));
        bytes.push_back(0);
        return *this;
    }

    // An image descriptor and its data; `minimumCodeSize` 0 picks one that fits the pixels.
    RawGif& image(int left, int top, int width, int height, const std::vector<uint8_t>& pixels, int minimumCodeSize = 0,
        const std::vector<uint32_t>& localColors = {})
    {
        bytes.push_back(0x2C);
        put16(left);
        put16(top);
        put16(width);
        put16(height);
        if (localColors.empty()) {
            bytes.push_back(0);
        } else {
            int bits = 0;
            while ((1u << ++bits) < localColors.size()) { }
            bytes.push_back(uint8_t(0x80 | (bits - 1)));
            putTable(localColors, bits);
        }
        int m = minimumCodeSize;
        if (!m) {
            m = 2;
            for (uint8_t p : pixels)
                while ((1 << m) <= p)
                    ++m;
        }
        bytes.push_back(uint8_t(m));
        putCodes(pixels, m);
        return *this;
    }

    RawGif& trailer()
    {
        bytes.push_back(0x3B);
        return *this;
    }

    std::vector<uint8_t> bytes;

private:
    void append(const char* text)
    {
        while (*text)
            bytes.push_back(uint8_t(*text++));
    }
    void put16(int v)
    {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
    }
    void putTable(const std::vector<uint32_t>& colors, int bits)
    {
        if (!bits)
            while ((1u << ++bits) < colors.size()) { }
        for (size_t i = 0; i < (size_t(1) << bits); ++i) {
            uint32_t c = i < colors.size() ? colors[i] : 0;
            bytes.insert(bytes.end(), { uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c) });
        }
    }
    void putCodes(const std::vector<uint8_t>& pixels, int m)
    {
        const int clear = 1 << m, end = clear + 1, size = m + 1;
        // After a clear code the decoder adds an entry per later code; the
        // code width grows once 2^m - 1 codes have followed it.
        const int perClear = (1 << m) - 2;
        std::vector<uint8_t> data;
        uint32_t buffer = 0;
        int filled = 0;
        auto emit = [&](int code) {
            buffer |= uint32_t(code) << filled;
            filled += size;
            while (filled >= 8) {
                data.push_back(uint8_t(buffer));
                buffer >>= 8;
                filled -= 8;
            }
        };
        for (size_t i = 0; i < pixels.size(); ++i) {
            if (i % size_t(perClear) == 0)
                emit(clear);
            emit(pixels[i]);
        }
        emit(end);
        if (filled)
            data.push_back(uint8_t(buffer));
        for (size_t at = 0; at < data.size(); at += 255) {
            size_t n = std::min<size_t>(255, data.size() - at);
            bytes.push_back(uint8_t(n));
            bytes.insert(bytes.end(), data.begin() + long(at), data.begin() + long(at + n));
        }
        bytes.push_back(0);
    }
};

} // namespace skintest
