// A full repaint of a 1920x1080 top-level window through the window layer
// (background fill, 30 bitmap children blitted from memory DCs, a column of
// text), beside one memcpy of the same surface. The goal: the repaint within
// 4x of the memcpy.
#include "platform/win/Gdi.h"
#include "platform/win/Message.h"
#include "platform/win/Text.h"
#include "platform/win/Window.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace win;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kChildren = 30;
constexpr int kTile = 160; // each child shows a 160x120 bitmap
constexpr int kTileHeight = 120;

// What the window procedures draw from; build() fills it once and both benchmarks' paints would
// share it.
struct Scene {
    HWND frame = nullptr;
    HDC tiles = nullptr;
    HBITMAP tileBitmap = nullptr;
    HFONT font = nullptr;
};
Scene scene;

LRESULT frameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_PAINT)
        return DefWindowProc(window, message, wParam, lParam);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    // The whole client area is filled whatever part is dirty. The frame's WS_CLIPCHILDREN style
    // keeps the fill off the tiles.
    FillRect(dc, { 0, 0, kWidth, kHeight }, GetSysColorBrush(COLOR_BTNFACE));
    SelectObject(dc, scene.font);
    SetBkMode(dc, TRANSPARENT);
    for (int line = 0; line < 20; ++line) {
        RECT r { 8, 8 + line * 18, 600, 26 + line * 18 };
        DrawText(dc, u"Layers \u2013 Borders and Labels, Roads, 3D Buildings", &r, DT_SINGLELINE);
    }
    EndPaint(window, &ps);
    return 0;
}

LRESULT tileProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_PAINT)
        return DefWindowProc(window, message, wParam, lParam);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    BitBlt(dc, 0, 0, kTile, kTileHeight, scene.tiles, 0, 0, SRCCOPY);
    EndPaint(window, &ps);
    return 0;
}

void build()
{
    // The benchmark library may call BM_FullRepaint several times while it settles on an iteration
    // count, so later calls reuse the first scene.
    if (scene.frame)
        return;
    RegisterClass({ 0, frameProc, nullptr, u"BenchFrame" });
    RegisterClass({ 0, tileProc, nullptr, u"BenchTile" });
    scene.frame = CreateWindowEx(
        0, u"BenchFrame", u"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, kWidth, kHeight, nullptr, 0, nullptr);
    // Six columns by five rows with 8 pixel gaps. Tile 7 is in column 1, row 1, at x = 620 + 168 =
    // 788 and y = 20 + 128 = 148.
    for (int i = 0; i < kChildren; ++i)
        CreateWindowEx(0, u"BenchTile", u"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 620 + (i % 6) * (kTile + 8),
            20 + (i / 6) * (kTileHeight + 8), kTile, kTileHeight, scene.frame, uintptr_t(i + 1), nullptr);
    // The windows are already visible here but tiles and font are not ready, so paint messages
    // must not be dispatched before build() returns.
    scene.tiles = CreateCompatibleDC(nullptr);
    scene.tileBitmap = CreateCompatibleBitmap(scene.tiles, kTile, kTileHeight);
    SelectObject(scene.tiles, scene.tileBitmap);
    // BM_FullRepaint looks for this colour on the finished surface; change both together.
    HBRUSH brush = CreateSolidBrush(RGB(40, 90, 160));
    FillRect(scene.tiles, { 0, 0, kTile, kTileHeight }, brush);
    DeleteObject(brush);
    scene.font = CreateFont(-12, 0, 400, false, u"MS Shell Dlg");
}

// Takes only paint messages and ends when no window is dirty. That relies on each window procedure
// calling BeginPaint, which validates the window; otherwise its WM_PAINT would keep coming back.
void paintEverything()
{
    MSG message;
    while (PeekMessage(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE))
        DispatchMessage(&message);
}

void BM_SurfaceMemcpy(benchmark::State& state)
{
    std::vector<uint32_t> from(size_t(kWidth) * kHeight, 0xFF203040), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * 4);
        // Together with the clobber, this stops the compiler from dropping a copy whose result is
        // never read.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(from.size() * 4));
}
BENCHMARK(BM_SurfaceMemcpy)->Unit(benchmark::kMicrosecond);

void BM_FullRepaint(benchmark::State& state)
{
    build();
    paintEverything();
    for (auto _ : state) {
        // RDW_ALLCHILDREN brings the 30 tiles into each pass; invalidating the frame alone would
        // leave them out because it clips its children.
        RedrawWindow(scene.frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        paintEverything();
    }
    int width = 0, height = 0;
    const uint32_t* pixels = windowSurfacePixels(scene.frame, &width, &height);
    // Column 640, row 30 lies inside tile 0, which covers x 620 to 780 and y 20 to 140. The
    // expected value is opaque RGB(40, 90, 160): 0x28, 0x5A, 0xA0. A repaint that skipped the
    // tiles would otherwise pass as a fast one.
    if (!pixels || pixels[size_t(30) * size_t(width) + 640] != 0xFF285AA0u)
        state.SkipWithError("the repaint did not draw the tiles");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kWidth) * kHeight * 4);
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMicrosecond);

} // namespace
