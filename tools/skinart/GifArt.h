// Animations of the bundle: frames drawn like bitmaps, written as GIF89a
// through giflib, the colour key (FF00FF) becoming the transparent colour.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Animation {
    int id = 0;
    std::string file;
    int width = 0;
    int height = 0;
    int delay = 0; // hundredths of a second per frame
    std::vector<std::vector<uint32_t>> frames; // 0xRRGGBB, top row first
};

// Writes the animation into folder/file (atomically); false with a message on stderr.
bool writeGif(const Animation& animation, const std::string& folder);
