// guiskin: puts the skin of the on-screen controls together from three
// renders of its vector drawing (data/gui-art/skin.svg in the normal look,
// pressed and under the pointer) into "bitmap-<id>.png", where the texture
// table looks for a texture id without a resource, so the repository holds
// no binary art.
//
// The description (data/gui-skin.txt) names the skin and each control's
// rectangle in skin units, rows counting from the bottom as the controls
// address them. The renders show every control at its rectangle; the skin
// stacks each control's three looks one rectangle height apart: normal at
// y, pressed at y + h, under the pointer at y + 2h. The renders and the skin
// have `scale` pixels per skin unit (the controls sample the skin in skin
// units, so a finer skin stays sharp on a display of that density).
//
//   skin <texture id> <width> <height> <scale>
//   control <x> <y> <width> <height>
//
//   guiskin DESCRIPTION NORMAL.png PRESSED.png HOVER.png OUTPUT-FOLDER
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba; // rows top first, as PNG stores them
};

struct Rectangle {
    int x, y, width, height;
};

bool readPng(const char* path, Picture& picture)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path))
        return false;
    image.format = PNG_FORMAT_RGBA;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr) != 0;
}

bool writePng(const std::string& path, const Picture& picture)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, picture.rgba.data(), 0, nullptr) != 0;
}

// Copies the rows [bottom, bottom + height) (counted from the bottom, in
// pixels) of columns [left, left + width) from `from` to `to`, raised by lift rows.
void copyRegion(const Picture& from, Picture& to, int left, int bottom, int width, int height, int lift)
{
    for (int row = bottom; row < bottom + height; ++row) {
        const int source = from.height - 1 - row, target = to.height - 1 - (row + lift);
        std::memcpy(&to.rgba[(static_cast<size_t>(target) * to.width + left) * 4],
            &from.rgba[(static_cast<size_t>(source) * from.width + left) * 4], static_cast<size_t>(width) * 4);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: guiskin DESCRIPTION NORMAL.png PRESSED.png HOVER.png OUTPUT-FOLDER\n");
        return 2;
    }
    std::ifstream description(argv[1]);
    if (!description) {
        std::fprintf(stderr, "guiskin: cannot read %s\n", argv[1]);
        return 1;
    }
    int id = 0, width = 0, height = 0, scale = 0;
    std::vector<Rectangle> controls;
    std::string line;
    int number = 0;
    while (std::getline(description, line)) {
        ++number;
        std::istringstream words(line);
        std::string word;
        if (!(words >> word) || word[0] == '#')
            continue;
        bool ok = false;
        if (word == "skin") {
            ok = static_cast<bool>(words >> id >> width >> height >> scale) && id > 0 && width > 0 && width <= 4096
                && height > 0 && height <= 4096 && scale >= 1 && scale <= 4;
        } else if (word == "control") {
            Rectangle r {};
            ok = static_cast<bool>(words >> r.x >> r.y >> r.width >> r.height) && width > 0 && r.x >= 0 && r.y >= 0
                && r.width > 0 && r.height > 0 && r.x + r.width <= width && r.y + 3 * r.height <= height;
            if (ok)
                controls.push_back(r);
        }
        if (!ok) {
            std::fprintf(
                stderr, "%s:%d: bad line (or a control outside the skin): %s\n", argv[1], number, line.c_str());
            return 1;
        }
    }
    Picture looks[3]; // normal, pressed, under the pointer: the order of the skin's rows
    for (int i = 0; i < 3; ++i) {
        if (!readPng(argv[2 + i], looks[i]) || looks[i].width != width * scale || looks[i].height != height * scale) {
            std::fprintf(stderr, "guiskin: %s is not a %d x %d picture\n", argv[2 + i], width * scale, height * scale);
            return 1;
        }
    }
    Picture skin;
    skin.width = width * scale;
    skin.height = height * scale;
    skin.rgba.assign(static_cast<size_t>(skin.width) * skin.height * 4, 0);
    for (const Rectangle& r : controls)
        for (int look = 0; look < 3; ++look)
            copyRegion(looks[look], skin, r.x * scale, r.y * scale, r.width * scale, r.height * scale,
                look * r.height * scale);
    const std::string path = std::string(argv[5]) + "/bitmap-" + std::to_string(id) + ".png";
    if (!writePng(path, skin)) {
        std::fprintf(stderr, "guiskin: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
