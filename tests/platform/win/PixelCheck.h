// Pixel comparison for the drawing tests: a memory DC on a small bitmap, its
// pixels read back through GetDIBits, compared channel by channel with a
// tolerance; a mismatch writes the actual and expected pictures as PNG into
// the build's test-failures folder.
#pragma once

#include "platform/win/Gdi.h"
#include "platform/win/PngFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace wintest {

using Pixels = std::vector<uint32_t>; // 0x00rrggbb, rows top-down

// Owns a memory DC and the bitmap selected into it for as long as both live. Whatever a test draws
// through dc lands in the bitmap, and read() copies it out.
struct Canvas {
    Canvas(int w, int h, uint32_t background)
        : width(w)
        , height(h)
    {
        dc = win::CreateCompatibleDC(nullptr);
        bitmap = win::CreateCompatibleBitmap(dc, w, h);
        win::SelectObject(dc, bitmap);
        HBRUSH_fill(background);
    }
    // The DC goes first because GDI does not delete a bitmap that is still selected into a DC.
    ~Canvas()
    {
        win::DeleteDC(dc);
        win::DeleteObject(bitmap);
    }
    void HBRUSH_fill(uint32_t rgb)
    {
        win::HBRUSH brush = win::CreateSolidBrush(win::RGB(rgb >> 16, rgb >> 8, rgb));
        win::FillRect(dc, { 0, 0, width, height }, brush);
        win::DeleteObject(brush);
    }
    Pixels read() const
    {
        win::BITMAPINFO info;
        info.header.width = width;
        // A negative height asks GetDIBits for top-down rows, so index y * width + x is the pixel
        // at (x, y). A positive one would return the picture upside down.
        info.header.height = -height;
        info.header.bitCount = 32;
        Pixels out(size_t(width) * size_t(height));
        win::GetDIBits(dc, bitmap, 0, win::UINT(height), out.data(), out.size() * 4, &info, win::DIB_RGB_COLORS);
        // The fourth byte of a 32-bit pixel carries no colour. Clearing it lets pixels be compared
        // directly with 0x00rrggbb values.
        for (uint32_t& p : out)
            p &= 0xFFFFFF;
        return out;
    }
    int width, height;
    win::HDC dc;
    win::HBITMAP bitmap;
};

inline std::string failureFolder()
{
    std::string folder = std::string(OV3D_BINARY_DIR) + "/test-failures/winlayer";
    std::filesystem::create_directories(folder);
    return folder;
}

// Both pictures must be width * height pixels, rows top-down. A mismatch is a non-fatal failure,
// so the calling test goes on.
inline void expectPixels(
    const Pixels& actual, const Pixels& expected, int width, int height, const std::string& name, int tolerance = 0)
{
    ASSERT_EQ(actual.size(), expected.size());
    int bad = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t a = actual[size_t(y * width + x)], e = expected[size_t(y * width + x)];
            // Channels are judged separately: with tolerance 2, 0x10 against 0x12 passes and 0x10
            // against 0x13 does not. The break counts a pixel once even if several channels are
            // off.
            for (int shift : { 0, 8, 16 })
                if (std::abs(int((a >> shift) & 0xFF) - int((e >> shift) & 0xFF)) > tolerance) {
                    // The old count is zero only at the first bad pixel, so its position is kept.
                    if (!bad++)
                        firstX = x, firstY = y;
                    break;
                }
        }
    if (!bad)
        return;
    std::string base = failureFolder() + "/" + name;
    for (char& c : base)
        if (c == ' ')
            c = '_';
    win::writePng(base + "-actual.png", actual.data(), width, height, width);
    win::writePng(base + "-expected.png", expected.data(), width, height, width);
    ADD_FAILURE() << name << ": " << bad << " pixels differ, first at (" << firstX << "," << firstY << "): got 0x"
                  << std::hex << actual[size_t(firstY * width + firstX)] << " want 0x"
                  << expected[size_t(firstY * width + firstX)] << std::dec << "; pictures in " << base << "-*.png";
}

} // namespace wintest
