// Resource modules with image strips for the image-list tests: a scratch
// bundle folder holding 24-bit BMP files written here, and a strip picture
// whose cells differ so a wrong cell or offset shows.
#pragma once

#include "platform/win/CommonControls.h"
#include "platform/win/ResourceBundle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace wintest {

// Pixels 0x00rrggbb, rows top-down.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t& at(int x, int y) { return pixels[size_t(y * width + x)]; }
    uint32_t at(int x, int y) const { return pixels[size_t(y * width + x)]; }
};

constexpr uint32_t kKey = 0xFF00FF; // the mask colour of every strip the panes load

// `cells` cells of `side` pixels: cell i is filled with colour 0x10*(i+1) in
// red and its own column number in green, with a keyed border one pixel wide.
inline Picture stripPicture(int cells, int side, int height)
{
    Picture p { cells * side, height, std::vector<uint32_t>(size_t(cells * side * height)) };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const int cell = x / side, cx = x % side;
            const bool border = cx == 0 || cx == side - 1 || y == 0 || y == height - 1;
            p.at(x, y) = border ? kKey : uint32_t(0x10 * (cell + 1)) << 16 | uint32_t(cx) << 8 | uint32_t(y);
        }
    return p;
}

inline std::vector<uint8_t> bmp24(const Picture& p)
{
    const size_t rowBytes = (size_t(p.width) * 3 + 3) & ~size_t(3);
    const size_t size = 54 + rowBytes * size_t(p.height);
    std::vector<uint8_t> out(size, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, uint32_t(size));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(p.width));
    put32(22, uint32_t(p.height));
    out[26] = 1;
    out[28] = 24;
    for (int y = 0; y < p.height; ++y) {
        uint8_t* row = out.data() + 54 + rowBytes * size_t(p.height - 1 - y);
        for (int x = 0; x < p.width; ++x) {
            const uint32_t c = p.pixels[size_t(y * p.width + x)];
            row[x * 3] = uint8_t(c);
            row[x * 3 + 1] = uint8_t(c >> 8);
            row[x * 3 + 2] = uint8_t(c >> 16);
        }
    }
    return out;
}

// A bundle folder "stripres" in a scratch folder, removed with the fixture.
class StripModule {
public:
    StripModule()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/imagelist.XXXXXX";
        scratch_ = mkdtemp(pattern.data());
        std::filesystem::create_directories(scratch_ / "stripres");
    }
    ~StripModule() { std::filesystem::remove_all(scratch_); }

    // Adds bitmap `id` with these bytes (call before open()).
    void add(win::UINT id, const std::vector<uint8_t>& bytes)
    {
        const std::string name = "b" + std::to_string(id) + ".bmp";
        std::ofstream(scratch_ / "stripres" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        list_ += "bitmap " + std::to_string(id) + " \"" + name + "\"\n";
    }
    win::HINSTANCE open()
    {
        std::ofstream(scratch_ / "stripres" / "images.txt") << list_;
        module_ = win::openResourceModule(scratch_, "stripres", "en");
        return module_.get();
    }

private:
    std::filesystem::path scratch_;
    std::string list_;
    std::shared_ptr<win::ResourceModule> module_;
};

} // namespace wintest
