/*
 * Turns a picture into a single-image Xcursor file. The image is saved under a temporary name
 * beside the target and then renamed over it, so a failed write leaves an earlier cursor as it
 * was.
 */
#include "CursorArt.h"

#include <X11/Xcursor/Xcursor.h>

#include <cstdio>

namespace {
constexpr uint32_t kKey = 0xFF00FF;
}

bool writeCursor(const CursorArt& c, const std::string& folder)
{
    XcursorImage* image = XcursorImageCreate(c.width, c.height);
    if (image == nullptr) {
        std::fprintf(stderr, "skinart: %s: out of memory\n", c.file.c_str());
        return false;
    }
    // The nominal size is the longer side: 32 x 24 gives 32.
    image->size = XcursorDim(c.width > c.height ? c.width : c.height);
    image->xhot = XcursorDim(c.hotX);
    image->yhot = XcursorDim(c.hotY);
    image->delay = 0;
    // The image has room for width * height pixels, so c.pixels must not hold more.
    for (size_t i = 0; i < c.pixels.size(); ++i) {
        const uint32_t rgb = c.pixels[i];
        image->pixels[i] = rgb == kKey ? 0u : 0xFF000000u | rgb; // opaque or fully transparent: no premultiplying
    }
    const std::string path = folder + "/" + c.file;
    const std::string temporary = path + ".tmp";
    XcursorImages images { 1, &image, nullptr };
    const bool saved = XcursorFilenameSaveImages(temporary.c_str(), &images);
    XcursorImageDestroy(image);
    if (!saved || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "skinart: cannot write %s\n", path.c_str());
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}
