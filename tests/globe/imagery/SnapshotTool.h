// What the imagery's picture tests share: running globe-pack and
// globe_snapshot as child processes, and reading the pictures they use and
// make.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace snapshottool {

// Rows top first, 3 bytes a pixel.
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

bool readPng(const std::string& path, Image& image);
bool readJpeg(const std::string& path, Image& image);

// The mean colour of the (2r + 1)² block around (x, y), columns wrapping and
// rows clamped.
std::vector<double> meanAround(const Image& image, int x, int y, int r);

// Runs a program (arguments[0] is its path); its exit status (-1 when it
// could not run or did not exit) and what it wrote to either stream.
int run(const std::vector<std::string>& arguments, std::string& output);

} // namespace snapshottool
