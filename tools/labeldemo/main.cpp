// labeldemo: draws labels and copyright lines the way the program does, for a
// look at the glyphs and for the tests that probe them.
//
//   labeldemo --out FILE.png     opens an X window (512 x 384), draws a few
//                                billboard labels and four copyright lines
//                                (scale 1, bottom-centred at y = -150 of a
//                                pixel projection) over a slate background,
//                                and writes the frame as an RGB PNG
//   labeldemo --page FILE.png    the same frames, then the glyph page as the
//                                cache filled it (luminance and alpha, top row
//                                first)
//   labeldemo --metrics TEXT     no display: the face file of each character
//                                of TEXT (UTF-8) and its widths A' B' C' in cell pixels
//
// Frames step by 0.05 s, one glyph rendering a frame, until every label is
// opaque. Fonts come from fontconfig: tests point FONTCONFIG_FILE at the
// project's test configuration. Exit status 0 on success; otherwise one line
// on stderr and 1 (2 for bad arguments).
#include "DemoKit.h"
#include "common/base/Matrix44d.h"
#include "common/base/Utf8.h"
#include "common/dbase/AttributionOverlay.h"
#include "common/dbase/GlyphCache.h"
#include "common/dbase/LabelManager.h"
#include "common/dbase/LabelServices.h"
#include "common/registry/Arena.h"
#include "common/registry/Type.h"
#include "common/registry/Value.h"
#include "common/shell/FrameGlobals.h"
#include "kit/core/KitStartup.h"
#include "kit/core/igMath.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "kit/graphics/igImage.h"
#include "platform/font/GlyphFont.h"
#include "win32OGL/igOglVisualContext.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 512;
constexpr int kHeight = 384;
// Upper limit for the fade: 400 frames of 0.05 s are 20 s of demo time, after which run gives up.
constexpr int kMaxFrames = 400;
constexpr double kFrameStep = 0.05;

const char16_t* const kPlaces[] = { u"Lisbon", u"Tromsø", u"Kraków" };
// Runs parallel to kPlaces: run takes its count from kPlaces and uses the same index here, so a
// new name needs a new position.
const double kPlaceAt[][2] = { { -0.55, 0.6 }, { 0.0, 0.3 }, { 0.5, 0.6 } };
const ProviderCopyright kProviders[] = {
    // Capitals and digits only: every line's ink spans the same rows, so the
    // tests can measure the line pitch.
    { 1, 9, u"2026 ORVEX IMAGERY", 0 },
    { 2, 7, u"2026 RELIEF DATA", 1 },
    { 3, 5, u"2026 STREET MAPS", 2 },
    { 4, 3, u"2026 PLACE NAMES", 3 },
};

// Stops at the first character without metrics; the lines printed before it stay printed.
int printMetrics(const char* text)
{
    const std::u16string wide = fromUtf8(text);
    auto font = font::openGlyphFont("", 0, 0);
    if (!font) {
        std::fprintf(stderr, "labeldemo: no font\n");
        return 1;
    }
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        size_t units = 1;
        // Joins a surrogate pair into one character: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = U+1F600. A surrogate without its partner goes on unchanged as a single unit.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            units = 2;
        }
        font::GlyphWidths widths;
        if (font->measure(c, widths) != 0) {
            std::fprintf(stderr, "labeldemo: U+%04X has no metrics\n", unsigned(c));
            return 1;
        }
        std::printf("U+%04X %s %s A'=%d B'=%d C'=%d\n", unsigned(c),
            toUtf8(std::u16string_view(wide).substr(i, units)).c_str(), font->faceFile(c).c_str(), widths.a, widths.b,
            widths.c);
        // The loop itself steps over the first unit, so this adds 1 only after a pair. It comes
        // after the print, which still needs i at the start of the character.
        i += units - 1;
    }
    return 0;
}

// The settings the labels read, in a registry of their own.
class Settings : public DemoSettings {
public:
    Settings()
    {
        make(u"model.draw", gBoolType);
        make(u"view.sizex", gIntType)->setInt(kWidth);
        make(u"view.sizey", gIntType)->setInt(kHeight);
        make(u"view.copyrightScale", gFloatType)->setFloat(1);
        make(u"view.copyrightPosY", gFloatType)->setFloat(-150);
        make(u"view.copyrightJustifyX", gIntType)->setInt(1);
        // A pixel projection with the origin at the centre.
        ortho.m[0] = 2.0 / kWidth;
        ortho.m[5] = 2.0 / kHeight;
        ortho.m[10] = -1;
        ortho.m[15] = 1;
        // The setting holds the address of the member, not a copy, so this object must stay where
        // it is for as long as the labels may read it.
        make(u"view.orthoPerspMatrix", gPtrType)->data.p = &ortho;
        LabelServices services;
        bindLabelSettings(services, root);
        // Neither callback captures anything; both read kProviders, which lives as long as the
        // program.
        services.visibleCopyrights = [](std::vector<ProviderCopyright>& out) {
            out.assign(std::begin(kProviders), std::end(kProviders));
            return true;
        };
        // For an unknown provider it returns false and leaves text and priority as they were.
        services.providerCopyright = [](int32_t provider, std::u16string& text, int32_t& priority) {
            for (const ProviderCopyright& record : kProviders)
                if (record.provider == provider) {
                    text = record.text;
                    priority = record.priority;
                    return true;
                }
            return false;
        };
        setLabelServices(services);
    }
    // Puts empty services in place of the ones set up here, so the callbacks and settings bound to
    // this object are no longer the current services once it is gone.
    ~Settings() { setLabelServices(LabelServices {}); }

private:
    Matrix44d ortho;
};

// The glyph page as uploaded: every placed glyph's image at its place.
std::vector<uint8_t> pageImage(GlyphCache& cache, const std::vector<GlyphString*>& strings)
{
    const uint32_t width = cache.pageWidth(), height = cache.pageHeight();
    // Two bytes a texel, starting at zero, so places that no glyph covers stay zero in both
    // channels.
    std::vector<uint8_t> page(size_t(width) * height * 2, 0);
    for (GlyphString* string : strings)
        for (uint32_t i = 0; string && i < string->count; ++i) {
            const Glyph* glyph = string->entries[i].glyph;
            // Passes over glyphs that have no page yet, lie on a page other than the first or hold
            // no pixels.
            if (!glyph || !glyph->page || glyph->page->index != 0 || !glyph->image.pixels)
                continue;
            // u and v are fractions of the page: u = 0.25 on a page 1024 wide gives column 256.
            const uint32_t x0 = uint32_t(glyph->u * float(width)), y0 = uint32_t(glyph->v * float(height));
            // Both loops also stop at the page's edge, so a glyph reaching past it is cut off
            // rather than written outside the buffer. A glyph used by several strings is copied
            // again to the same place.
            for (uint32_t y = 0; y < glyph->image.height && y0 + y < height; ++y)
                for (uint32_t x = 0; x < glyph->image.width && x0 + x < width; ++x)
                    std::memcpy(&page[((y0 + y) * width + x0 + x) * 2],
                        &glyph->image.pixels[(y * glyph->image.width + x) * 2], 2);
        }
    return page;
}

// Returns an empty string on success and otherwise the message main prints. Either path may be
// null, and that output is then left out.
std::string run(const char* outPath, const char* pagePath)
{
    DemoWindow window("labeldemo", kWidth, kHeight);
    std::string failure = window.open();
    if (!failure.empty())
        return failure;
    igOglVisualContext& context = window.context();
    // Declared ahead of the scene's block so that it outlives the labels, the overlay and the
    // glyph cache, which is destroyed before this function returns normally.
    Settings settings;
    // A fixed step in place of measured time makes the fade take the same number of frames on a
    // slow machine as on a fast one.
    frameStep = kFrameStep;
    GlyphCache* cache = getGlyphCache(&context, 1024, 1024, 2, 1, 2);
    std::string result;
    {
        // The scene and the overlay live in an inner block so that both are gone before
        // destroyGlyphCache is called below.
        LabelManager scene(&context);
        AttributionOverlay overlay;
        std::vector<TextLabel*> labels;
        for (size_t i = 0; i < std::size(kPlaces); ++i) {
            TextLabel* label = scene.createLabel();
            const double offset[3] = { kPlaceAt[i][0], kPlaceAt[i][1], 0 }, anchor[3] = { 0, 0, 0 };
            label->set(offset, nullptr, kPlaces[i], anchor, TextLabel::kCentred);
            labels.push_back(label);
        }
        const double identity[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
        const double up[3] = { 0, 1, 0 }, right[3] = { 1, 0, 0 };
        igImage* frame = igImage::create();
        bool settled = false;
        for (int i = 0; i < kMaxFrames && !settled; ++i) {
            if (!context.beginFrame())
                return "cannot begin a frame";
            context.loadMatrix(IG_GFX_MATRIX_STACK_PROJECTION, igMatrix44fIdentity);
            context.loadMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, igMatrix44fIdentity);
            // The labels are flat and overlap by drawing order alone, so neither depth nor facing
            // may reject them; the blending set next lets the fading alpha show.
            context.setDepthTestEnabled(false);
            context.setCullFaceEnabled(false);
            context.setBlendingEnabled(true);
            context.setBlendFunctions(
                IG_GFX_BLENDING_FUNCTION_SOURCE_ALPHA, IG_GFX_BLENDING_FUNCTION_ONE_MINUS_SOURCE_ALPHA);
            context.setTextureFunction(0, IG_GFX_TEXTURE_FUNCTION_MODULATE);
            // The check program compares the background with these same three numbers.
            context.setClearColorf(64 / 255.0f, 80 / 255.0f, 112 / 255.0f, 1.0f);
            context.clear(IG_GFX_RENDER_BUFFER_BITS_COLOR | IG_GFX_RENDER_BUFFER_BITS_DEPTH);
            // The cache's frame encloses the update and drawing of all labels; endFrame follows
            // once both have drawn.
            cache->beginFrame();
            overlay.update();
            scene.setView(identity, 4.0, up, right, 0);
            settled = true;
            for (TextLabel* label : labels) {
                scene.showLabel(label, 1.0f, 0, 0xffffffff, TextLabel::kCentred | TextLabel::kScreenUnits);
                settled = settled && label->alpha >= 1.0f;
            }
            scene.draw(&context);
            overlay.draw(&context);
            // A line with no label yet counts as not settled, so the loop can't end before all
            // kLines slots are filled.
            for (int line = 0; line < AttributionOverlay::kLines; ++line) {
                const TextLabel* label = overlay.slot(line).label;
                settled = settled && label && label->alpha >= 1.0f;
            }
            cache->endFrame();
            // Read before endFrame, while the drawn frame is still the current one, and only in
            // the frame that settles. A failure here also ends the loop, since settled stays true,
            // and the message in result then skips both outputs.
            if (settled && !context.readPixelsToImage2(window.destination(), frame, 0, 0, kWidth, kHeight))
                result = "cannot read the frame back";
            context.endFrame();
        }
        // Reached with settled false only when all kMaxFrames frames went by without every label
        // becoming opaque.
        if (!settled && result.empty())
            result = "the labels did not become opaque";
        if (result.empty() && outPath) {
            const uint32_t bytes = frame->bytesPerPixel();
            std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
            for (size_t p = 0; p < size_t(kWidth) * kHeight && frame->_pImage; ++p) {
                // The source row starts at a multiple of the image's own _bytesPerRow, so padding
                // after a row does no harm, while the target is packed. Pixel 513 is row 1, column
                // 1 and goes to byte 1539 of rgb.
                const size_t row = p / kWidth, column = p % kWidth;
                std::memcpy(&rgb[p * 3], frame->_pImage + row * frame->_bytesPerRow + column * bytes, 3);
            }
            if (!frame->_pImage || (bytes != 3 && bytes != 4))
                result = "the read-back image has no RGB pixels";
            else if (!writePng(outPath, rgb.data(), kWidth, kHeight, 3, true))
                result = std::string("cannot write ") + outPath;
        }
        // The strings belong to labels that are freed further down, so the page has to be put
        // together here.
        if (result.empty() && pagePath) {
            std::vector<GlyphString*> strings;
            for (TextLabel* label : labels)
                strings.push_back(label->string);
            for (int line = 0; line < AttributionOverlay::kLines; ++line)
                if (overlay.slot(line).label)
                    strings.push_back(overlay.slot(line).label->string);
            // Builds the page from the glyph images held in memory; nothing is read back from the
            // texture.
            std::vector<uint8_t> page = pageImage(*cache, strings);
            if (!writePng(pagePath, page.data(), int(cache->pageWidth()), int(cache->pageHeight()), 2, true))
                result = std::string("cannot write ") + pagePath;
        }
        // Handed back before the block ends: the frame image by its reference, the labels through
        // the scene that created them.
        frame->release();
        for (TextLabel* label : labels)
            scene.freeLabel(label);
    }
    destroyGlyphCache();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    // strcmp gives 0 for a match, so the inner test is true only when the option differs from all
    // three names.
    if (argc != 3
        || (std::strcmp(argv[1], "--out") && std::strcmp(argv[1], "--page") && std::strcmp(argv[1], "--metrics"))) {
        std::fprintf(stderr, "usage: labeldemo --out FILE.png | --page FILE.png | --metrics TEXT\n");
        return 2;
    }
    // Answered before the kit starts and a window opens, which is why this mode works without a
    // display.
    if (!std::strcmp(argv[1], "--metrics"))
        return printMetrics(argv[2]);
    KitCoreStartup kit;
    kitGraphicsStartup();
    igOglVisualContext::getClassMeta();
    const bool page = !std::strcmp(argv[1], "--page");
    // Exactly one of the two paths is non-null, so a run writes either the frame or the glyph
    // page.
    std::string failure = run(page ? nullptr : argv[2], page ? argv[2] : nullptr);
    if (!failure.empty()) {
        std::fprintf(stderr, "labeldemo: %s\n", failure.c_str());
        return 1;
    }
    return 0;
}
