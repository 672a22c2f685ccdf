// What the skinned-window tests share: a clock moved by hand, images made
// in memory (packed DIBs from a pixel function), a pump that runs timers as
// the clock allows, a recording window class for parents and neighbours,
// and pixel reads of a top-level window's surface.
#pragma once

#include "platform/win/Clock.h"
#include "platform/win/Controls.h"
#include "platform/win/Gdi.h"
#include "platform/win/Input.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"
#include "ui/SkinImage.h"
#include "ui/SkinWnd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace skintest {

using namespace win;

// Only the fonts the install script installs, before anything asks fontconfig.
inline const bool kTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

class ManualClock final : public MillisecondClock {
public:
    uint64_t now() const override { return value.load(); }
    std::atomic<uint64_t> value { 5000000 };
};

constexpr COLORREF kMagenta = 0xFF00FF;

// A bottom-up 32-bit packed DIB whose pixel (x, y) (y from the top) is colour(x, y).
inline std::vector<uint8_t> packedDib(int width, int height, const std::function<COLORREF(int, int)>& colour)
{
    BITMAPINFOHEADER header;
    header.width = width;
    header.height = height;
    header.bitCount = 32;
    std::vector<uint8_t> bytes(sizeof header + size_t(width) * size_t(height) * 4);
    std::memcpy(bytes.data(), &header, sizeof header);
    uint8_t* rows = bytes.data() + sizeof header;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const COLORREF c = colour(x, y);
            uint8_t* p = rows + (size_t(height - 1 - y) * size_t(width) + size_t(x)) * 4;
            p[0] = uint8_t(GetBValue(c));
            p[1] = uint8_t(GetGValue(c));
            p[2] = uint8_t(GetRValue(c));
            p[3] = 0;
        }
    return bytes;
}

inline ui::SkinImage* solidImage(int width, int height, COLORREF colour)
{
    auto bytes = packedDib(width, height, [&](int, int) { return colour; });
    return new ui::DibImage(bytes.data(), bytes.size());
}

// A picture of `colour` whose 3x3 corners are magenta (cut away by the colour key).
inline ui::SkinImage* keyedImage(int width, int height, COLORREF colour)
{
    auto bytes = packedDib(width, height, [&](int x, int y) {
        const bool cornerX = x < 3 || x >= width - 3;
        const bool cornerY = y < 3 || y >= height - 3;
        return cornerX && cornerY ? kMagenta : colour;
    });
    return new ui::DibImage(bytes.data(), bytes.size());
}

// Runs everything waiting, timers included, until the queue is empty.
inline void pump()
{
    MSG m;
    for (int guard = 0; guard < 10000 && PeekMessage(&m, nullptr, 0, 0, PM_REMOVE); ++guard)
        DispatchMessage(&m);
}

// Records what reaches windows of the class "SkinTestWindow"; a per-window hook answers first.
struct Received {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
using Hook = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT&)>;
inline std::vector<Received>& received()
{
    static std::vector<Received> log;
    return log;
}
inline std::vector<std::pair<HWND, Hook>>& hooks()
{
    static std::vector<std::pair<HWND, Hook>> list;
    return list;
}
inline LRESULT recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    received().push_back({ window, message, wParam, lParam });
    for (auto& [target, hook] : hooks()) {
        LRESULT result = 0;
        if (target == window && hook(window, message, wParam, lParam, result))
            return result;
    }
    return DefWindowProc(window, message, wParam, lParam);
}
inline std::vector<Received> receivedBy(HWND window, UINT message)
{
    std::vector<Received> out;
    for (const Received& r : received())
        if (r.window == window && r.message == message)
            out.push_back(r);
    return out;
}

// Pixel (x, y) of a top-level window's surface as a COLORREF.
inline COLORREF surfacePixel(HWND topLevel, int x, int y)
{
    int width = 0, height = 0;
    const uint32_t* pixels = windowSurfacePixels(topLevel, &width, &height);
    if (!pixels || x < 0 || y < 0 || x >= width || y >= height)
        return CLR_INVALID;
    const uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
    return RGB(int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF));
}

inline std::vector<uint32_t> surfaceCopy(HWND topLevel)
{
    int width = 0, height = 0;
    const uint32_t* pixels = windowSurfacePixels(topLevel, &width, &height);
    if (!pixels)
        return {};
    return std::vector<uint32_t>(pixels, pixels + size_t(width) * size_t(height));
}

class SkinTest : public ::testing::Test {
public:
    void SetUp() override
    {
        static bool registered = RegisterClass({ 0, recordingProc, nullptr, u"SkinTestWindow" });
        (void)registered;
        setClock(&clock);
        received().clear();
        hooks().clear();
        SetCursorPos(0, 0);
    }
    void TearDown() override
    {
        ReleaseCapture();
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if (IsWindow(*it))
                DestroyWindow(*it);
        pump();
        hooks().clear();
        received().clear();
        setClock(nullptr);
    }
    HWND makeWindow(DWORD style, RECT rect, HWND parent = nullptr, uintptr_t id = 0)
    {
        HWND window = CreateWindowEx(0, u"SkinTestWindow", u"", style, rect.left, rect.top, rect.right - rect.left,
            rect.bottom - rect.top, parent, id, nullptr);
        EXPECT_NE(window, nullptr);
        made.push_back(window);
        return window;
    }
    void hook(HWND window, Hook h) { hooks().push_back({ window, std::move(h) }); }
    void advance(uint64_t ms)
    {
        clock.value += ms;
        pump();
    }

    ManualClock clock;
    std::vector<HWND> made;
};

} // namespace skintest
