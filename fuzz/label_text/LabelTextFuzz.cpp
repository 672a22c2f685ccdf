// Feeds arbitrary UTF-16 to the glyph cache and the label renderer: strings
// are made and requested over frames, and labels of the texts are shown and
// drawn with the kinds and flags the input picks, through placements,
// evictions and the arrays of long texts. No GL: the cache and the labels run
// without a visual context, on a font whose widths follow the code points
// (some wider than the glyph cell).
//
// Input: byte 0 page width (256 << (b % 3)) and page count (1 + b / 3 % 2);
// byte 1 frames (1 + b % 16); bytes 2-3 kind bits (little-endian); byte 4
// flags (bit 0 flipped, bit 1 a second manager draws the same texts); then
// UTF-16LE text, one label per line (U+000A).
#include "common/dbase/GlyphCache.h"
#include "common/dbase/LabelManager.h"
#include "common/shell/FrameGlobals.h"
#include "kit/core/igCore.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class CodePointFont : public font::GlyphFont {
public:
    int measure(char32_t c, font::GlyphWidths& out) override
    {
        if (c == 0xFFFF)
            return 1; // a character without metrics fails its string
        out.a = int(c % 7) - 3;
        out.b = 8 + 2 * int(c % 160); // up to 326: past the 256-pixel cell
        out.c = int(c % 5) - 2;
        return 0;
    }
    int render(char32_t c, font::GlyphCell& cell) override
    {
        font::GlyphWidths widths;
        if (measure(c, widths))
            return 1;
        cell.width = (widths.b + 9) & ~7; // may exceed the cell: the cache clips
        std::memset(cell.body, int(c & 0xff), sizeof cell.body);
        std::memset(cell.coverage, 0xff, sizeof cell.coverage);
        return 0;
    }
    std::string faceFile(char32_t) override { return {}; }
};

const bool kStarted = [] {
    coreStartup();
    return true;
}();

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    const uint32_t pageWidth = 256u << (data[0] % 3);
    const uint32_t pages = 1 + data[0] / 3 % 2;
    const int frames = 1 + data[1] % 16;
    const uint32_t kind = uint32_t(data[2]) | uint32_t(data[3]) << 8;
    const uint8_t flags = data[4];
    std::u16string text;
    for (size_t i = 5; i + 1 < size; i += 2)
        text.push_back(char16_t(data[i] | data[i + 1] << 8));
    std::vector<std::u16string> lines(1);
    for (char16_t unit : text)
        if (unit == u'\n')
            lines.emplace_back();
        else
            lines.back().push_back(unit);

    frameStep = 0.05;
    GlyphCache cache(nullptr, pageWidth, 256, pages,
        [](const GlyphFontRecord&) -> std::unique_ptr<font::GlyphFont> { return std::make_unique<CodePointFont>(); });
    {
        LabelManager manager, second;
        manager.setGlyphCache(&cache);
        second.setGlyphCache(&cache);
        const double view[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
        const double up[3] = { 0, 1, 0 }, right[3] = { 1, 0, 0 };
        manager.setView(view, 0.01, up, right, 0);
        second.setView(view, 0.01, up, right, 0);
        std::vector<GlyphString*> strings;
        std::vector<TextLabel*> labels, others;
        for (size_t i = 0; i < lines.size(); ++i) {
            GlyphString* string = nullptr;
            if (cache.createString(cache.getDefaultFont(), lines[i], &string) == 0)
                strings.push_back(string);
            TextLabel* label = manager.createLabel();
            const double offset[3] = { double(i % 5) * 0.3 - 0.6, double(i / 5 % 5) * 0.3 - 0.6, 0 };
            const double anchor[3] = { 0, 0, 0 };
            label->set(offset, nullptr, lines[i], anchor, kind);
            label->priority = float(i % 3);
            if (flags & 1)
                label->flags |= TextLabel::kFlipped;
            labels.push_back(label);
            if (flags & 2) {
                TextLabel* other = second.createLabel();
                other->set(offset, nullptr, lines[i], anchor, kind);
                others.push_back(other);
            }
        }
        for (int f = 0; f < frames; ++f) {
            cache.beginFrame();
            for (size_t i = 0; i < strings.size(); ++i)
                cache.requestString(strings[i], int32_t(i % 7) - 3);
            for (TextLabel* label : labels)
                manager.showLabel(label, 1.0f + float(f % 3) * 0.1f, 0, 0x80ffffff, kind);
            for (TextLabel* other : others)
                second.showLabel(other, 1.0f, 0, 0xffffffff, kind | TextLabel::kScreenLabel);
            manager.draw(nullptr);
            second.draw(nullptr);
            cache.endFrame();
            // Owners give labels up while they are listed.
            if (f == frames / 2 && !labels.empty()) {
                manager.disposeLabel(labels.back());
                labels.pop_back();
            }
        }
        for (GlyphString* string : strings)
            cache.freeString(string);
        for (TextLabel* label : labels)
            manager.freeLabel(label);
        for (size_t i = 0; i < others.size(); ++i)
            if (i % 2)
                second.disposeLabel(others[i]); // listed ones go with the manager
            else
                second.freeLabel(others[i]);
    }
    return 0;
}
