// j2k_decode in.j2k out.ppm [verbosity]
// Decodes a JPEG 2000 code stream with the system's decoder and writes it as
// a binary PPM (3 components) or PGM (1 component) that any image viewer opens.
// Other component counts write the first component as PGM.
#include "common/compress/wavelet/jp2k.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s in.j2k out.ppm [verbosity]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration. The whole file is read, and an empty file gives an empty vector.
    const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uint8_t* image = nullptr;
    int width = 0, height = 0, components = 0;
    // The verbosity is handed over as text, with "5" when the argument is absent.
    const int result = jp2k_decodeCodeStreamBuf(
        stream.data(), stream.size(), argc == 4 ? argv[3] : "5", &image, &width, &height, &components);
    if (result == kJp2kFailed) {
        std::fprintf(stderr, "%s: not decodable\n", argv[1]);
        return 1;
    }
    // A warning still leaves a picture to write, so the program goes on and can exit with 0.
    if (result == kJp2kWarning)
        std::fprintf(stderr, "%s: decoded with a warning (short stream or trailing bytes)\n", argv[1]);

    const bool colour = components == 3;
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        std::free(image);
        return 1;
    }
    std::fprintf(out, "%s\n%d %d\n255\n", colour ? "P6" : "P5", width, height);
    // The cast comes before the product, so it is computed in size_t and not in int.
    const size_t pixels = static_cast<size_t>(width) * height;
    bool written = true;
    if (colour) {
        // fwrite counts items of three bytes, so a full write returns the pixel count, not the
        // byte count.
        written = std::fwrite(image, 3, pixels, out) == pixels;
    } else {
        // Steps over whole pixels to take their first component: with 4 components, pixel 2 is
        // read at byte 8.
        for (size_t i = 0; i < pixels && written; ++i)
            written = std::fputc(image[i * components], out) != EOF;
    }
    // fclose stands first so that it runs even after a failed write. Buffered bytes may reach the
    // disk only here, so its result counts as well.
    written = std::fclose(out) == 0 && written;
    std::free(image);
    if (!written) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%s: %dx%d, %d component%s\n", argv[1], width, height, components, components == 1 ? "" : "s");
    return 0;
}
