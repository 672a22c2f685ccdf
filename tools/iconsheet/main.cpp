// iconsheet: draws the icon sheets of the resource bundle from their text
// description (data/resources/icon-sheets.txt) into "png-<id>.png" files, so
// the repository holds no binary art. Each icon is a simple shape filled with
// one colour, its edge smoothed over one pixel.
//
//   iconsheet DESCRIPTION OUTPUT-FOLDER
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Paints sheets in memory from the description's lines: a "sheet" line starts a new, fully
// transparent sheet and each "cell" line draws into the latest one, so cells must follow their
// sheet. drawCell turns the cell number into a pixel rectangle and asks coverage how much of each
// pixel the shape fills, which scales the alpha. PNG files are written only after the whole
// description has been accepted, so a bad line leaves no output behind.
struct Sheet {
    int id = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba; // rows top first
};

// Coverage (0..1) of the unit cell point (x, y), both in 0..1 with y up, by
// a shape. d is one pixel in cell units, the width of the smoothed edge.
double coverage(const std::string& shape, double x, double y, double d)
{
    const double cx = x - 0.5, cy = y - 0.5;
    const double r = std::sqrt(cx * cx + cy * cy);
    // Turns a distance inside the outline into coverage: 0.5 on the outline itself, 1 from half a
    // pixel inside, 0 from half a pixel outside. Below, min intersects two areas and max unites
    // them.
    auto edge = [d](double distanceInside) { return std::clamp(distanceInside / d + 0.5, 0.0, 1.0); };
    if (shape == "disc")
        return edge(0.45 - r);
    if (shape == "ring")
        return std::min(edge(0.45 - r), edge(r - 0.3));
    if (shape == "square")
        return std::min(edge(0.4 - std::fabs(cx)), edge(0.4 - std::fabs(cy)));
    if (shape == "diamond")
        return edge(0.45 - std::fabs(cx) - std::fabs(cy));
    if (shape == "crosshair") {
        const double bar = std::max(std::min(edge(0.06 - std::fabs(cx)), edge(0.45 - std::fabs(cy))),
            std::min(edge(0.06 - std::fabs(cy)), edge(0.45 - std::fabs(cx))));
        const double circle = std::min(edge(0.35 - r), edge(r - 0.27));
        return std::max(bar, circle);
    }
    if (shape == "pin") {
        const double head = edge(0.3 - std::sqrt(cx * cx + (y - 0.65) * (y - 0.65)));
        // The stem stops at the head's centre, y = 0.65, where the disc already covers it, so it
        // can't show above the head.
        const double stem = y < 0.65 ? std::min(edge(0.05 - std::fabs(cx)), edge(y - 0.05)) : 0.0;
        return std::max(head, stem);
    }
    // A value outside 0..1 tells drawCell that the shape name is unknown.
    return -1.0;
}

bool drawCell(Sheet& sheet, unsigned cell, const std::string& shape, uint32_t rgba)
{
    // The cell's texture coordinates, as the texture table computes them.
    const double u = (cell & 7) * 0.125;
    // Bits 0 to 2 choose the column, bits 4 and 5 a row within a block, and bit 3, tested before
    // bit 4, the block. Cell 0x1A gives u = 2 * 0.125 = 0.25 and v = 0.125 + 0.375 = 0.5, so on a
    // 256 x 256 sheet it starts at x 64, 128 rows from the bottom.
    double block = 0.0;
    if (cell & 0x8)
        block = 0.375;
    else if (cell & 0x10)
        block = 0.75;
    const double v = ((cell >> 4) & 3) * 0.125 + block;
    const int x0 = static_cast<int>(std::lround(u * sheet.width));
    const int y0 = static_cast<int>(std::lround(v * sheet.height)); // from the bottom
    // Cells lie 0.125 apart but are 0.12 wide, which leaves a gap between neighbours: 30 of 32
    // pixels on a 256-pixel sheet.
    const int w = static_cast<int>(0.12 * sheet.width);
    const int h = static_cast<int>(0.12 * sheet.height);
    const uint8_t color[4] = { uint8_t(rgba >> 24), uint8_t(rgba >> 16), uint8_t(rgba >> 8), uint8_t(rgba) };
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            // Samples at pixel centres, hence the 0.5. The shorter side sets the width of the
            // smoothed edge.
            const double a = coverage(shape, (i + 0.5) / w, (j + 0.5) / h, 1.0 / std::min(w, h));
            if (a < 0.0)
                return false;
            const int px = x0 + i, py = sheet.height - 1 - (y0 + j);
            // Some numbers land above the sheet: cell 0x30 has v = 0.375 + 0.75 = 1.125. Their
            // pixels are skipped, which keeps the write inside the buffer.
            if (px < 0 || px >= sheet.width || py < 0 || py >= sheet.height)
                continue;
            uint8_t* out = &sheet.rgba[(static_cast<size_t>(py) * sheet.width + px) * 4];
            // The colour is stored even where coverage is 0, so filtering across the edge mixes in
            // no black. Pixels are replaced, not blended with what an earlier cell drew there.
            for (int k = 0; k < 3; ++k)
                out[k] = color[k];
            out[3] = static_cast<uint8_t>(std::lround(color[3] * a));
        }
    }
    return true;
}

bool writeSheet(const Sheet& sheet, const std::string& folder)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(sheet.width);
    image.height = static_cast<png_uint_32>(sheet.height);
    image.format = PNG_FORMAT_RGBA;
    const std::string path = folder + "/png-" + std::to_string(sheet.id) + ".png";
    // The row stride of 0 tells libpng that rows are packed without padding, as rgba holds them.
    if (!png_image_write_to_file(&image, path.c_str(), 0, sheet.rgba.data(), 0, nullptr)) {
        std::fprintf(stderr, "iconsheet: cannot write %s: %s\n", path.c_str(), image.message);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: iconsheet DESCRIPTION OUTPUT-FOLDER\n");
        return 2;
    }
    std::ifstream description(argv[1]);
    if (!description) {
        std::fprintf(stderr, "iconsheet: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<Sheet> sheets;
    std::string line;
    int number = 0;
    while (std::getline(description, line)) {
        // Counted before blank and comment lines are skipped, so messages give the real line
        // number.
        ++number;
        std::istringstream words(line);
        std::string keyword;
        if (!(words >> keyword) || keyword[0] == '#')
            continue;
        if (keyword == "sheet") {
            Sheet sheet;
            // The size limit also bounds the buffer: 4096 * 4096 * 4 bytes is 64 MiB.
            if (!(words >> sheet.id >> sheet.width >> sheet.height) || sheet.width <= 0 || sheet.height <= 0
                || sheet.width > 4096 || sheet.height > 4096) {
                std::fprintf(stderr, "iconsheet: line %d: bad sheet\n", number);
                return 1;
            }
            sheet.rgba.assign(static_cast<size_t>(sheet.width) * sheet.height * 4, 0);
            sheets.push_back(std::move(sheet));
        } else if (keyword == "cell") {
            unsigned cell = 0;
            std::string shape, color;
            if (sheets.empty() || !(words >> cell >> shape >> color) || cell > 0xFF || color.size() != 8) {
                std::fprintf(stderr, "iconsheet: line %d: bad cell\n", number);
                return 1;
            }
            // The digits run red, green, blue, alpha: ff800080 is orange at about half opacity.
            const uint32_t rgba = static_cast<uint32_t>(std::stoul(color, nullptr, 16));
            if (!drawCell(sheets.back(), cell, shape, rgba)) {
                std::fprintf(stderr, "iconsheet: line %d: unknown shape %s\n", number, shape.c_str());
                return 1;
            }
        } else {
            std::fprintf(stderr, "iconsheet: line %d: unknown keyword %s\n", number, keyword.c_str());
            return 1;
        }
    }
    for (const Sheet& sheet : sheets) {
        if (!writeSheet(sheet, argv[2]))
            return 1;
    }
    return 0;
}
