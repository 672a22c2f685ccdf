// Writes 32-bit x8r8g8b8 pixels as an RGB PNG: the pictures of the pixel
// tests when they fail, and of the ui_shot tool.
#pragma once

#include <cstdint>
#include <string>

namespace win {

// False when the file cannot be written or the size is out of range.
bool writePng(const std::string& path, const uint32_t* pixels, int width, int height, int stridePixels);

} // namespace win
