// One resize step of a skinned panel the size of the main frame: 29
// children (bitmap buttons) moved in one deferred batch, the window region
// made again by the frame skin's mask (magenta-keyed corners, cut-outs
// computed once), and everything repainted
// — beside the window layer's plain full repaint of a window of the same
// size (a filled background, 30 bitmap children, a column of text), and
// beside a full repaint of the same panel at one size, which draws exactly
// what a step draws. The goal: the resize step within 1.5x of either.
// framePaints counts the paints of the frame or panel itself per iteration.
//
// With OV3D_BENCH_X11 set (under Xvfb), the windows are real X windows and
// every paint is presented through the X backend as in the program, so a
// new size also pays for whatever the backend does with its shared memory.
#include "platform/win/Gdi.h"
#include "platform/win/Message.h"
#include "platform/win/Text.h"
#include "platform/win/Window.h"
#include "platform/winx11/X11Backend.h"
#include "ui/BitmapButton.h"
#include "ui/FrameWndBkgndImage.h"
#include "ui/PanelWnd.h"
#include "ui/SkinImage.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace win;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kCorner = 24; // keyed corners of the frame picture
constexpr COLORREF kMagenta = 0xFF00FF;

// The X backend when asked for, opened before the first window is made.
void useDisplayWhenAsked()
{
    static std::unique_ptr<X11Backend> backend = [] {
        std::unique_ptr<X11Backend> opened;
        if (std::getenv("OV3D_BENCH_X11") != nullptr)
            opened = X11Backend::open(nullptr);
        return opened;
    }();
}

// --- The plain repaint, as the window layer's own benchmark draws it ---

constexpr int kTiles = 30;
constexpr int kTile = 160, kTileHeight = 120;

struct PlainScene {
    HWND frame = nullptr;
    HDC tiles = nullptr;
    HFONT font = nullptr;
};
PlainScene plain;
// Every benchmark's window, each shown alone: a step of one must not pay
// for uncovering another's.
std::vector<HWND> benchWindows;
int64_t framePaints = 0; // WM_PAINTs of the frame or the panel, children aside

LRESULT plainFrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_PAINT)
        return DefWindowProc(window, message, wParam, lParam);
    ++framePaints;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    FillRect(dc, { 0, 0, kWidth, kHeight }, GetSysColorBrush(COLOR_BTNFACE));
    SelectObject(dc, plain.font);
    SetBkMode(dc, TRANSPARENT);
    for (int line = 0; line < 20; ++line) {
        RECT r { 8, 8 + line * 18, 600, 26 + line * 18 };
        DrawText(dc, u"Layers \u2013 Borders and Labels, Roads, 3D Buildings", &r, DT_SINGLELINE);
    }
    EndPaint(window, &ps);
    return 0;
}

LRESULT plainTileProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_PAINT)
        return DefWindowProc(window, message, wParam, lParam);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    BitBlt(dc, 0, 0, kTile, kTileHeight, plain.tiles, 0, 0, SRCCOPY);
    EndPaint(window, &ps);
    return 0;
}

void buildPlain()
{
    useDisplayWhenAsked();
    if (plain.frame)
        return;
    RegisterClass({ 0, plainFrameProc, nullptr, u"PlainFrame" });
    RegisterClass({ 0, plainTileProc, nullptr, u"PlainTile" });
    plain.frame = CreateWindowEx(
        0, u"PlainFrame", u"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, kWidth, kHeight, nullptr, 0, nullptr);
    for (int i = 0; i < kTiles; ++i)
        CreateWindowEx(0, u"PlainTile", u"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 620 + (i % 6) * (kTile + 8),
            20 + (i / 6) * (kTileHeight + 8), kTile, kTileHeight, plain.frame, uintptr_t(i + 1), nullptr);
    plain.tiles = CreateCompatibleDC(nullptr);
    SelectObject(plain.tiles, CreateCompatibleBitmap(plain.tiles, kTile, kTileHeight));
    HBRUSH brush = CreateSolidBrush(RGB(40, 90, 160));
    FillRect(plain.tiles, { 0, 0, kTile, kTileHeight }, brush);
    DeleteObject(brush);
    plain.font = CreateFont(-12, 0, 400, false, u"MS Shell Dlg");
    benchWindows.push_back(plain.frame);
}

void showAlone(HWND shown)
{
    for (HWND window : benchWindows)
        if (window != shown)
            ShowWindow(window, SW_HIDE);
    ShowWindow(shown, SW_SHOWNA);
}

void paintEverything()
{
    MSG message;
    while (PeekMessage(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE))
        DispatchMessage(&message);
}

// The frame's own paints per iteration, and the bytes of a whole window per iteration.
void report(benchmark::State& state, int64_t paintsBefore)
{
    state.counters["framePaints"]
        = benchmark::Counter(double(framePaints - paintsBefore), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kWidth) * kHeight * 4);
}

// --- The skinned panel ---

ui::SkinImage* picture(int width, int height, COLORREF colour, int corner)
{
    BITMAPINFOHEADER header;
    header.width = width;
    header.height = height;
    header.bitCount = 32;
    std::vector<uint8_t> bytes(sizeof header + size_t(width) * size_t(height) * 4);
    std::memcpy(bytes.data(), &header, sizeof header);
    auto* pixels = reinterpret_cast<uint32_t*>(bytes.data() + sizeof header);
    const uint32_t key = 0xFF00FF,
                   fill
        = uint32_t(GetRValue(colour)) << 16 | uint32_t(GetGValue(colour)) << 8 | uint32_t(GetBValue(colour));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool cut = (x < corner || x >= width - corner) && (y < corner || y >= height - corner);
            pixels[size_t(y) * size_t(width) + size_t(x)] = cut ? key : fill;
        }
    return new ui::DibImage(bytes.data(), bytes.size());
}

constexpr int kChildren = 29; // the main frame's child items
constexpr int kButton = 48;

class FramePanel : public ui::CPanelWnd {
public:
    FramePanel()
        : CPanelWnd(kChildren, 100, 1)
    {
        // The main frame's skin: keyed corners and edge strips around a solid fill.
        std::array<std::unique_ptr<ui::SkinImage>, ui::CFrameWndBkgndImage::kMembers> parts;
        for (size_t i = 0; i < 4; ++i)
            parts[i].reset(picture(kCorner, kCorner, RGB(80, 80, 80), kCorner / 2));
        parts[4].reset(picture(64, 6, RGB(90, 90, 90), 0));
        parts[5].reset(picture(6, 64, RGB(90, 90, 90), 0));
        parts[6].reset(picture(64, 6, RGB(90, 90, 90), 0));
        parts[7].reset(picture(6, 64, RGB(90, 90, 90), 0));
        SetImage(0, new ui::CFrameWndBkgndImage(RGB(51, 51, 51), std::move(parts)));
        SetColorKey(kMagenta);
        for (int i = 0; i < kChildren; ++i) {
            auto button = std::make_unique<ui::CBitmapButton>(3);
            for (int state = 0; state < 3; ++state)
                button->SetImage(state, picture(kButton, kButton, RGB(40, 90 + state * 40, 160), 4));
            button->SetColorKey(kMagenta);
            buttons.push_back(std::move(button));
        }
    }
    // Buttons along the right edge and the bottom: every size moves all of them.
    void ComputeLayout(const RECT& client) override
    {
        for (int i = 0; i < kChildren; ++i) {
            ui::ChildItem* it = item(i);
            const bool column = i < 15;
            it->left = column ? client.right - kButton - 8 : 8 + (i - 15) * (kButton + 8);
            it->top = column ? 8 + i * (kButton + 8) : client.bottom - kButton - 8;
            it->right = it->left + kButton;
            it->bottom = it->top + kButton;
        }
    }
    bool PaintImage(HDC dc, const RECT& rect) override
    {
        ++framePaints;
        return CPanelWnd::PaintImage(dc, rect);
    }
    bool createChildren(const RECT&) override
    {
        for (int i = 0; i < kChildren; ++i)
            CreateOwnChild(*buttons[size_t(i)], i);
        return true;
    }
    std::vector<std::unique_ptr<ui::CBitmapButton>> buttons;
};

void BM_PlainFullRepaint(benchmark::State& state)
{
    buildPlain();
    showAlone(plain.frame);
    paintEverything();
    const int64_t paintsBefore = framePaints;
    for (auto _ : state) {
        RedrawWindow(plain.frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        paintEverything();
    }
    report(state, paintsBefore);
}
BENCHMARK(BM_PlainFullRepaint)->Unit(benchmark::kMicrosecond);

// The plain window resized the same way, for telling the window layer's own
// cost of a new size (a new surface) from the skinned panel's.
void BM_PlainResizeStep(benchmark::State& state)
{
    buildPlain();
    showAlone(plain.frame);
    paintEverything();
    const int64_t paintsBefore = framePaints;
    bool smaller = false;
    for (auto _ : state) {
        smaller = !smaller;
        SetWindowPos(plain.frame, nullptr, 0, 0, kWidth - (smaller ? 16 : 0), kHeight - (smaller ? 9 : 0),
            SWP_NOMOVE | SWP_NOZORDER);
        RedrawWindow(plain.frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        paintEverything();
    }
    SetWindowPos(plain.frame, nullptr, 0, 0, kWidth, kHeight, SWP_NOMOVE | SWP_NOZORDER);
    report(state, paintsBefore);
}
BENCHMARK(BM_PlainResizeStep)->Unit(benchmark::kMicrosecond);

// Argument 1 asks for the back buffer, as the main frame does; 0 paints directly.
FramePanel& framePanel(bool backBuffer)
{
    static FramePanel panels[2];
    FramePanel& panel = panels[backBuffer ? 1 : 0];
    useDisplayWhenAsked();
    if (!panel.window()) {
        panel.SetUseBackBuffer(backBuffer);
        panel.CreateSkinWindow(nullptr, { 0, 0, kWidth, kHeight }, u"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0);
        benchWindows.push_back(panel.window());
    }
    showAlone(panel.window());
    SetWindowPos(panel.window(), nullptr, 0, 0, kWidth, kHeight, SWP_NOMOVE | SWP_NOZORDER);
    paintEverything();
    return panel;
}

// The panel repainted whole at its size: what a resize step draws, without the new size.
void BM_PanelFullRepaint(benchmark::State& state)
{
    FramePanel& panel = framePanel(state.range(0) != 0);
    const int64_t paintsBefore = framePaints;
    for (auto _ : state) {
        RedrawWindow(panel.window(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        paintEverything();
    }
    report(state, paintsBefore);
}
BENCHMARK(BM_PanelFullRepaint)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_PanelResizeStep(benchmark::State& state)
{
    FramePanel& panel = framePanel(state.range(0) != 0);
    const int64_t paintsBefore = framePaints;
    bool smaller = false;
    for (auto _ : state) {
        // Alternate between two sizes so that every step is a new size.
        smaller = !smaller;
        SetWindowPos(panel.window(), nullptr, 0, 0, kWidth - (smaller ? 16 : 0), kHeight - (smaller ? 9 : 0),
            SWP_NOMOVE | SWP_NOZORDER);
        RedrawWindow(panel.window(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        paintEverything();
    }
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    if (GetWindowRgn(panel.window(), region) == RGN_ERROR || PtInRegion(region, 0, 0) || !PtInRegion(region, 100, 100))
        state.SkipWithError("the step did not shape the window");
    DeleteObject(region);
    RECT last;
    GetWindowRect(panel.buttons[0]->window(), &last);
    if (last.left != kWidth - (smaller ? 16 : 0) - kButton - 8)
        state.SkipWithError("the step did not lay the children out");
    report(state, paintsBefore);
}
BENCHMARK(BM_PanelResizeStep)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace
