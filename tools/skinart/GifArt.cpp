/*
 * Encodes an animation as a GIF in memory through giflib, then saves it. The colours of all frames
 * are first gathered into one shared table, which the pixels are then looked up in as the frames
 * are written line by line. The disk is touched only once the encoder has closed without error,
 * and a rename puts the finished file in place.
 */
#include "GifArt.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>

namespace {

constexpr uint32_t kKey = 0xFF00FF;

// giflib hands over its output here piece by piece; UserData is the vector given to EGifOpen.
// Returning less than count would be taken as a write error.
int appendBytes(GifFileType* gif, const GifByteType* bytes, int count)
{
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + count);
    return count;
}

bool failed(const Animation& a, const char* what)
{
    std::fprintf(stderr, "skinart: %s: %s\n", a.file.c_str(), what);
    return false;
}

} // namespace

bool writeGif(const Animation& a, const std::string& folder)
{
    // One global table: every colour of every frame, the key first when used.
    std::map<uint32_t, int> indexOf;
    bool keyed = false;
    for (const auto& frame : a.frames)
        for (uint32_t rgb : frame)
            keyed |= rgb == kKey;
    // The key takes index 0, the one the control blocks below name as transparent. Its table entry
    // is black, but real black still gets an index of its own.
    if (keyed)
        indexOf[kKey] = 0;
    std::vector<GifColorType> colors;
    if (keyed)
        colors.push_back({ 0, 0, 0 });
    // A new colour's index is the table's size before it is added, so map and table stay in step.
    for (const auto& frame : a.frames)
        for (uint32_t rgb : frame)
            if (indexOf.emplace(rgb, int(colors.size())).second)
                colors.push_back({ GifByteType(rgb >> 16), GifByteType(rgb >> 8), GifByteType(rgb) });
    if (colors.size() > 256)
        return failed(a, "more than 256 colours");
    // GIF tables hold a power of two of entries, at least 2 here: 5 colours give 8, and the rest
    // is padded with black.
    int tableSize = 2;
    while (tableSize < int(colors.size()))
        tableSize *= 2;
    colors.resize(size_t(tableSize), GifColorType { 0, 0, 0 });

    std::vector<uint8_t> bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, appendBytes, &error);
    if (!gif)
        return failed(a, GifErrorString(error));
    // Graphics control extensions belong to GIF89a, and the version must be chosen before the
    // screen description writes the header.
    EGifSetGifVersion(gif, true);
    ColorMapObject* map = GifMakeMapObject(tableSize, colors.data());
    bool ok = map && EGifPutScreenDesc(gif, a.width, a.height, 8, 0, map) != GIF_ERROR;
    std::vector<GifPixelType> line(size_t(a.width));
    for (const auto& frame : a.frames) {
        if (!ok)
            break;
        GraphicsControlBlock control;
        // Clears each frame before the next, so old pixels do not show through transparent ones.
        control.DisposalMode = DISPOSE_BACKGROUND;
        control.UserInputFlag = false;
        control.DelayTime = a.delay;
        control.TransparentColor = keyed ? 0 : NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        size_t length = EGifGCBToExtension(&control, extension);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) != GIF_ERROR
            && EGifPutImageDesc(gif, 0, 0, a.width, a.height, false, nullptr) != GIF_ERROR;
        for (int y = 0; ok && y < a.height; ++y) {
            for (int x = 0; x < a.width; ++x)
                line[size_t(x)] = GifPixelType(indexOf[frame[size_t(y) * size_t(a.width) + size_t(x)]]);
            ok = EGifPutLine(gif, line.data(), a.width) != GIF_ERROR;
        }
    }
    GifFreeMapObject(map);
    // The close comes first in the test so that it also runs after a failed frame.
    if (EGifCloseFile(gif, &error) == GIF_ERROR || !ok)
        return failed(a, "cannot encode");

    const std::string path = folder + "/" + a.file;
    const std::string temporary = path + ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing flushes, so the test below also catches errors that appear only then.
    out.close();
    if (!out || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return failed(a, "cannot write");
    }
    return true;
}
