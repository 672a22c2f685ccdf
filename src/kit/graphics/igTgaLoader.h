// igTgaLoader: reads a TGA file into a target image. One loader serves one
// load; the file is closed and the buffers freed on every outcome.
//
// The twelve kinds it reads: colour-mapped (1-byte or 2-byte indices),
// true-colour (16, 24, 32 bits) and greyscale (8 bits), each plain or
// run-length coded. A colour-mapped file must carry its colour map; the
// picture lands bottom row first whichever origin the file declares; a file
// that ends before its last pixel fails.
#pragma once

#include "kit/graphics/igImageConvert.h"

#include <cstdint>

class igClut;
class igFile;
class igImage;
class igStringObj;

class igTgaLoader : public igImageLoader {
    IG_DECLARE_CLASS(igTgaLoader)

    // Fills image from the file named by name (null: an empty name).
    virtual bool load(igStringObj* name, igImage* image);

    // Bytes the run-length kinds read from the file at a time.
    static constexpr int32_t kReadAheadBytes = 1024;

    igFile* _file = nullptr;
    uint8_t* _palette = nullptr; // colour map as RGBA
    uint8_t* _tempMap = nullptr; // colour map as read
    uint8_t* _tempRow = nullptr; // one source row, or the read-ahead buffer
    int32_t _bCount = 0; // pixels left in the current run-length packet
    int32_t _bType = 0; // 1: repeat packet, 0: raw packet
    int32_t _psize = 0; // bytes per source pixel
    int32_t _nextChar = 0; // read position in the read-ahead buffer
    int32_t _limitChar = 0; // bytes in the read-ahead buffer
    int32_t _sbpr = 0; // source bytes per row

private:
    bool readImage(igStringObj* name, igImage* image);
    bool readColourMap(const uint8_t* header, int kind);
    // The next run-length pixel into pixel (_psize bytes); false at the end.
    bool nextPixel(uint8_t* pixel);
    bool nextByte(uint8_t* byte);
    void cleanup();

    igClut* _clut = nullptr;
};
