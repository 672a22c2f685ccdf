// Cursors of the bundle: a picture drawn like a bitmap, the colour key
// (FF00FF) becoming transparent, written as an Xcursor file through libXcursor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CursorArt {
    int id = 0;
    std::string file;
    int width = 0;
    int height = 0;
    int hotX = 0;
    int hotY = 0;
    std::vector<uint32_t> pixels; // 0xRRGGBB, top row first
};

// Writes the cursor into folder/file (atomically); false with a message on stderr.
bool writeCursor(const CursorArt& cursor, const std::string& folder);
