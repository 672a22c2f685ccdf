// Glyph rendering and label drawing against their plain equivalents.
//
// Glyph: one character rendered with its body and halo into a cell
// and filtered down to its page image, against FreeType loading and rendering
// the same character at the same size with nothing else (goal: at most 3x).
//
// Labels: one frame of N steady labels (shown, tested for overlap, drawn and
// aged; no GL) in a still view, and in a view that pans every frame (every
// label rebuilt, projected and its arrays refilled), against a plain loop
// writing the same labels' vertices and indices (goal: at most 4x at 4,000
// labels). The per-label cost should not grow with N.
#include "common/dbase/GlyphCache.h"
#include "common/dbase/GlyphFilter.h"
#include "common/dbase/LabelManager.h"
#include "common/dbase/LabelServices.h"
#include "common/registry/Arena.h"
#include "common/registry/Type.h"
#include "common/registry/Value.h"
#include "common/shell/FrameGlobals.h"
#include "kit/core/igCore.h"
#include "platform/font/GlyphFont.h"

#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr char32_t kCharacter = U'g';

void BM_GlyphRenderStrokeDownsample(benchmark::State& state)
{
    auto font = font::openGlyphFont("DejaVu Sans", 0, 0);
    if (!font) {
        state.SkipWithError("no font");
        return;
    }
    auto cell = std::make_unique<font::GlyphCell>();
    const auto weights = makeGlyphFilter();
    std::vector<uint8_t> image(size_t(font::kCellWidth / 2 + 4) * kGlyphImageHeight * 2);
    for (auto _ : state) {
        font->render(kCharacter, *cell);
        downsampleGlyph(*cell, weights, image.data());
        benchmark::DoNotOptimize(image.data());
    }
}
BENCHMARK(BM_GlyphRenderStrokeDownsample);

void BM_GlyphPlainFreeType(benchmark::State& state)
{
    auto font = font::openGlyphFont("DejaVu Sans", 0, 0);
    const std::string file = font ? font->faceFile(kCharacter) : std::string();
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (file.empty() || FT_Init_FreeType(&library) || FT_New_Face(library, file.c_str(), 0, &face)) {
        state.SkipWithError("no font");
        return;
    }
    // The same size: the Windows cell scaled to 49 pixels.
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const double em = face->units_per_EM * double(font::kCellPixels) / (os2->usWinAscent + os2->usWinDescent);
    FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(em * 64)), 72, 72);
    const FT_UInt index = FT_Get_Char_Index(face, kCharacter);
    for (auto _ : state) {
        FT_Load_Glyph(face, index, FT_LOAD_DEFAULT);
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
        benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_GlyphPlainFreeType);

// ---- labels

constexpr int kGlyphsPerLabel = 6;

class BoxFont : public font::GlyphFont {
public:
    int measure(char32_t, font::GlyphWidths& out) override
    {
        out = { 0, 10, 0 };
        return 0;
    }
    int render(char32_t, font::GlyphCell& cell) override
    {
        cell.width = 16;
        std::memset(cell.body, 0, sizeof cell.body);
        std::memset(cell.coverage, 255, sizeof cell.coverage);
        return 0;
    }
    std::string faceFile(char32_t) override { return {}; }
};

// A distinct text per label: "L" and five letters of its number.
std::u16string labelText(int n)
{
    std::u16string text = u"L";
    for (int i = 0; i < kGlyphsPerLabel - 1; ++i, n /= 26)
        text += char16_t(u'a' + n % 26);
    return text;
}

struct LabelScene {
    explicit LabelScene(int count)
        : cache(nullptr, 1024, 1024, 1,
            [](const GlyphFontRecord&) -> std::unique_ptr<font::GlyphFont> { return std::make_unique<BoxFont>(); })
    {
        arena.initTables();
        root = arena.makeBareRoot();
        mwValue* view = mwValue::create(gStructType, u"view", root, nullptr);
        // A screen large enough that thousands of small labels stand apart
        // and each is drawn at more than its texel size.
        mwValue::create(gIntType, u"sizex", view, nullptr)->setInt(16384);
        mwValue::create(gIntType, u"sizey", view, nullptr)->setInt(16384);
        LabelServices services;
        bindLabelSettings(services, root);
        setLabelServices(services);
        manager.setGlyphCache(&cache);
        const double identity[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
        const double up[3] = { 0, 1, 0 }, right[3] = { 1, 0, 0 };
        manager.setView(identity, 0.1, up, right, 0);
        const int columns = int(std::ceil(std::sqrt(double(count))));
        for (int i = 0; i < count; ++i) {
            TextLabel* label = manager.createLabel();
            const double offset[3] = { -0.9 + 1.8 * (i % columns) / columns, -0.9 + 1.8 * (i / columns) / columns, 0 };
            const double anchor[3] = { 0, 0, 0 };
            label->set(offset, nullptr, labelText(i), anchor, TextLabel::kCentred | TextLabel::kScreenUnits);
            labels.push_back(label);
        }
        frameStep = 0.05;
        for (int f = 0; f < 200 && manager.listedCount() < uint32_t(count); ++f)
            frame();
        for (int f = 0; f < 20; ++f)
            frame(); // fully faded in
    }
    ~LabelScene()
    {
        for (TextLabel* label : labels)
            manager.freeLabel(label);
        setLabelServices(LabelServices {});
    }
    void frame()
    {
        cache.beginFrame();
        if (moving) {
            // The view pans a little every frame: every label is rebuilt and projected.
            panned += 1e-6;
            const double view[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, panned, 0, 0, 1 };
            const double up[3] = { 0, 1, 0 }, right[3] = { 1, 0, 0 };
            manager.setView(view, 0.1, up, right, 0);
        }
        for (TextLabel* label : labels)
            manager.showLabel(label, 1.0f, 0, 0xffffffff, TextLabel::kCentred | TextLabel::kScreenUnits);
        manager.draw(nullptr);
        cache.endFrame();
    }

    bool moving = false;
    double panned = 0;
    mwArena arena;
    mwValue* root = nullptr;
    GlyphCache cache;
    LabelManager manager;
    std::vector<TextLabel*> labels;
};

void showAndDraw(benchmark::State& state, bool moving)
{
    coreStartup();
    {
        LabelScene scene(int(state.range(0)));
        scene.moving = moving;
        if (scene.manager.listedCount() != uint32_t(state.range(0))) {
            state.SkipWithError(("not every label is shown: " + std::to_string(scene.manager.listedCount())).c_str());
        } else {
            for (auto _ : state)
                scene.frame();
        }
        state.SetItemsProcessed(state.iterations() * state.range(0));
    }
    coreShutdown();
}
void BM_LabelsShowAndDraw(benchmark::State& state)
{
    showAndDraw(state, false);
}
BENCHMARK(BM_LabelsShowAndDraw)->Arg(250)->Arg(1000)->Arg(4000);

void BM_LabelsShowAndDrawPanning(benchmark::State& state)
{
    showAndDraw(state, true);
}
BENCHMARK(BM_LabelsShowAndDrawPanning)->Arg(250)->Arg(1000)->Arg(4000);

void BM_LabelsPlainLoop(benchmark::State& state)
{
    struct Vertex {
        float x, y, z, u, v;
    };
    const int count = int(state.range(0));
    std::vector<Vertex> vertices(size_t(count) * kGlyphsPerLabel * 4);
    std::vector<uint16_t> indices(size_t(count) * kGlyphsPerLabel * 6);
    for (auto _ : state) {
        Vertex* v = vertices.data();
        uint16_t* index = indices.data();
        for (int label = 0; label < count; ++label) {
            const float x0 = float(label % 64) * 0.03f, y0 = float(label / 64) * 0.03f;
            for (int g = 0; g < kGlyphsPerLabel; ++g) {
                const float x = x0 + float(g) * 0.004f, u = float(g) * 0.01f;
                *v++ = { x, y0, 0, u, 0 };
                *v++ = { x, y0 + 0.01f, 0, u, 0.03f };
                *v++ = { x + 0.004f, y0, 0, u + 0.01f, 0 };
                *v++ = { x + 0.004f, y0 + 0.01f, 0, u + 0.01f, 0.03f };
                const uint16_t first = uint16_t(g * 4);
                *index++ = first, *index++ = first, *index++ = uint16_t(first + 1);
                *index++ = uint16_t(first + 2), *index++ = uint16_t(first + 3), *index++ = uint16_t(first + 3);
            }
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_LabelsPlainLoop)->Arg(250)->Arg(1000)->Arg(4000);

} // namespace
