// gif_dump: decodes a GIF the way the window framework does and reports each
// frame: its place and size, bits per pixel, colours used, transparency,
// delay and disposal; each complete frame is written as a PNG.
//
//   gif_dump FILE [OUTPUT-PREFIX]      frames go to <prefix>-<n>.png (default: FILE without .gif)
//
// Exit status: 0 when the whole stream decoded, 1 when it was refused or cut
// (the frames read before are still reported), 2 for usage errors.
#include "platform/win/PngFile.h"
#include "ui/GifPicture.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int indexAt(const ui::GifFrame& f, const uint8_t* row, int x)
{
    switch (f.bitsPerPixel) {
    case 1:
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
        return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
    default:
        return row[x];
    }
}

bool writeFrame(const ui::GifFrame& f, const std::string& path)
{
    const size_t stride = (size_t(f.width) * f.bitsPerPixel + 31) / 32 * 4;
    std::vector<uint32_t> pixels(size_t(f.width) * size_t(f.height));
    const win::RGBQUAD* table = f.info()->colors;
    for (int y = 0; y < f.height; ++y) {
        const uint8_t* row = f.bits() + size_t(f.height - 1 - y) * stride; // bottom-up
        for (int x = 0; x < f.width; ++x) {
            const win::RGBQUAD& c = table[indexAt(f, row, x)];
            pixels[size_t(y) * size_t(f.width) + size_t(x)] = uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
        }
    }
    return win::writePng(path, pixels.data(), f.width, f.height, f.width);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: gif_dump FILE [OUTPUT-PREFIX]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "gif_dump: cannot read %s\n", argv[1]);
        return 2;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string prefix = argc == 3 ? argv[2] : argv[1];
    if (argc == 2 && prefix.size() > 4 && prefix.compare(prefix.size() - 4, 4, ".gif") == 0)
        prefix.resize(prefix.size() - 4);

    ui::GifPicture picture;
    const bool whole = picture.load(bytes.data(), bytes.size());
    std::printf("screen %dx%d, background %d, %d frame%s%s\n", picture.screenWidth(), picture.screenHeight(),
        picture.backgroundIndex(), picture.frameCount(), picture.frameCount() == 1 ? "" : "s",
        whole ? "" : " (stream refused or cut)");
    // Slot 0 may hold an image without a graphic control extension: shown, though not a frame.
    const int shown = picture.frameCount() > 0 ? picture.frameCount() : (picture.frame(0) ? 1 : 0);
    int failures = 0;
    for (int i = 0; i < shown; ++i) {
        const ui::GifFrame* f = picture.frame(size_t(i));
        if (!f || f->header.empty()) {
            std::printf("frame %d: no image\n", i);
            continue;
        }
        std::printf("frame %d: %dx%d at %d,%d, %d bits, %d colours, ", i, f->width, f->height, f->left, f->top,
            f->bitsPerPixel, f->colorsUsed);
        if (f->transparent)
            std::printf("transparent index %d, ", f->transparentIndex);
        else
            std::printf("opaque, ");
        std::printf("delay %d, disposal %d%s%s", f->delay, f->disposal, f->interlaced ? ", interlaced" : "",
            picture.frameCount() == 0 ? ", no control extension" : "");
        if (!f->complete()) {
            std::printf(", incomplete (%d of %d rows)\n", f->rowsDecoded, f->height);
            continue;
        }
        const std::string path = prefix + "-" + std::to_string(i) + ".png";
        if (writeFrame(*f, path)) {
            std::printf(" -> %s\n", path.c_str());
        } else {
            std::printf("\n");
            std::fprintf(stderr, "gif_dump: cannot write %s\n", path.c_str());
            ++failures;
        }
    }
    return failures ? 2 : whole ? 0 : 1;
}
