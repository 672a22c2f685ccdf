// guiskin: draws the skin of the on-screen controls from its text
// description (data/gui-skin.txt) into "bitmap-<id>.png", where the texture
// table looks for a texture id without a resource, so the repository holds
// no binary art.
//
// Texel rows count from the bottom of the picture, as the controls address
// them. Each control rectangle gets three looks stacked one rectangle height
// apart: normal at y, pressed at y + h, highlighted at y + 2h.
//
//   guiskin DESCRIPTION OUTPUT-FOLDER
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

struct Skin {
    int id = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba; // rows top first, as PNG stores them
};

struct Color {
    double r, g, b, a;
};

enum class Look { Normal, Pressed, Highlighted };

Color lookOf(Color base, Look look)
{
    if (look == Look::Pressed)
        return { base.r * 0.55, base.g * 0.55, base.b * 0.55, base.a };
    if (look == Look::Highlighted)
        return { base.r + (1 - base.r) * 0.45, base.g + (1 - base.g) * 0.45, base.b + (1 - base.b) * 0.45, base.a };
    return base;
}

double clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

// Coverage (0..1) and an edge flag of the point (x, y) of a w x h cell,
// in pixels from its lower-left corner, for a shape. Below 0: unknown shape.
double coverage(const std::string& shape, double x, double y, double w, double h, bool& edge, Look look)
{
    const double cx = x - w / 2, cy = y - h / 2;
    const double r = std::sqrt(cx * cx + cy * cy), radius = std::min(w, h) / 2 - 0.5;
    const double inside = std::min(std::min(x, w - x), std::min(y, h - y)); // distance to the border
    edge = false;
    if (shape == "box" || shape == "button" || shape == "check" || shape == "track" || shape == "pad") {
        edge = inside < 2.0;
        if (shape == "check" && look == Look::Pressed) {
            // The tick of a checked box, on its left end.
            const double tx = x / h, ty = y / h;
            const double tick = std::min(std::fabs(ty - (0.5 - 0.6 * std::fabs(tx - 0.5))), 1.0);
            edge = edge || (tx > 0.2 && tx < 0.8 && tick < 0.12);
        }
        if (shape == "pad")
            edge = edge || std::fabs(cx) < 1.0 || std::fabs(cy) < 1.0;
        if (shape == "track")
            return std::fabs(cx) < w / 4 || inside < 2.0 ? 1.0 : 0.25;
        return 1.0;
    }
    if (shape == "knob" || shape == "compass") {
        edge = r > radius - 2.0;
        if (shape == "compass") {
            // The north pointer: a triangle above the centre.
            const double t = cy / radius;
            edge = edge || (t > 0 && t < 0.8 && std::fabs(cx) < (0.8 - t) * radius * 0.35);
        }
        return clamp01(radius - r + 0.5);
    }
    return -1.0;
}

bool drawControl(Skin& skin, int x0, int y0, int w, int h, const std::string& shape, Color base)
{
    const Look looks[3] = { Look::Normal, Look::Pressed, Look::Highlighted };
    for (int row = 0; row < 3; ++row) {
        const Color fill = lookOf(base, looks[row]);
        const Color edgeColor
            = lookOf({ clamp01(base.r + 0.35), clamp01(base.g + 0.35), clamp01(base.b + 0.35), 1 }, looks[row]);
        for (int j = 0; j < h; ++j) {
            for (int i = 0; i < w; ++i) {
                bool edge = false;
                const double a = coverage(shape, i + 0.5, j + 0.5, w, h, edge, looks[row]);
                if (a < 0.0)
                    return false;
                const int px = x0 + i, fromBottom = y0 + row * h + j;
                if (px < 0 || px >= skin.width || fromBottom < 0 || fromBottom >= skin.height)
                    return false;
                const Color& c = edge ? edgeColor : fill;
                uint8_t* out = &skin.rgba[(static_cast<size_t>(skin.height - 1 - fromBottom) * skin.width + px) * 4];
                out[0] = static_cast<uint8_t>(std::lround(clamp01(c.r) * 255));
                out[1] = static_cast<uint8_t>(std::lround(clamp01(c.g) * 255));
                out[2] = static_cast<uint8_t>(std::lround(clamp01(c.b) * 255));
                out[3] = static_cast<uint8_t>(std::lround(clamp01(a * c.a) * 255));
            }
        }
    }
    return true;
}

bool writeSkin(const Skin& skin, const std::string& folder)
{
    const std::string path = folder + "/bitmap-" + std::to_string(skin.id) + ".png";
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(skin.width);
    image.height = static_cast<png_uint_32>(skin.height);
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, path.c_str(), 0, skin.rgba.data(), 0, nullptr)) {
        std::fprintf(stderr, "guiskin: cannot write %s: %s\n", path.c_str(), image.message);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: guiskin DESCRIPTION OUTPUT-FOLDER\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "guiskin: cannot read %s\n", argv[1]);
        return 1;
    }
    Skin skin;
    bool ok = true;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream words(line);
        std::string keyword;
        if (!(words >> keyword) || keyword[0] == '#')
            continue;
        if (keyword == "skin") {
            if (!(words >> skin.id >> skin.width >> skin.height) || skin.width <= 0 || skin.width > 4096
                || skin.height <= 0 || skin.height > 4096) {
                std::fprintf(stderr, "guiskin: line %d: bad skin\n", number);
                return 1;
            }
            skin.rgba.assign(static_cast<size_t>(skin.width) * skin.height * 4, 0);
            continue;
        }
        int x = 0, y = 0, w = 0, h = 0;
        std::string shape, color;
        unsigned alpha = 255;
        if (keyword != "control" || skin.rgba.empty() || !(words >> x >> y >> w >> h >> shape >> color)
            || color.size() != 6 || w <= 0 || h <= 0) {
            std::fprintf(stderr, "guiskin: line %d: bad control\n", number);
            ok = false;
            continue;
        }
        words >> alpha;
        const unsigned long rgb = std::stoul(color, nullptr, 16);
        const Color base { ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0,
            std::min(alpha, 255u) / 255.0 };
        if (!drawControl(skin, x, y, w, h, shape, base)) {
            std::fprintf(stderr, "guiskin: line %d: unknown shape or outside the skin\n", number);
            ok = false;
        }
    }
    if (!ok || skin.rgba.empty())
        return 1;
    return writeSkin(skin, argv[2]) ? 0 : 1;
}
