// A PDF page as pixels: rendered with poppler's pdftoppm (a real reader, not
// ours) at a resolution of the test's choice, read back from its PPM, probed
// with a tolerance and saved as a PNG when a probe fails.
#pragma once

#include "platform/win/PngFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace printtest {

namespace fs = std::filesystem;

// Runs a program found on PATH with an argument vector; its exit status, or
// -1 when it could not be started. Output goes to `log`.
inline int runTool(std::vector<std::string> arguments, const fs::path& log)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One rendered page: 0x00RRGGBB, rows top-down.
struct Page {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0xFFFFFFFF;
        return pixels[size_t(y) * size_t(width) + size_t(x)];
    }
};

// Reads a binary PPM (P6, maxval 255) as pdftoppm writes it.
inline bool readPpm(const fs::path& path, Page& page)
{
    const std::string bytes = readFile(path);
    size_t at = 0;
    auto word = [&]() {
        while (at < bytes.size() && (std::isspace(uint8_t(bytes[at])) || bytes[at] == '#')) {
            if (bytes[at] == '#')
                at = bytes.find('\n', at);
            else
                ++at;
        }
        const size_t start = at;
        while (at < bytes.size() && !std::isspace(uint8_t(bytes[at])))
            ++at;
        return bytes.substr(start, at - start);
    };
    if (word() != "P6")
        return false;
    page.width = std::atoi(word().c_str());
    page.height = std::atoi(word().c_str());
    if (word() != "255" || page.width <= 0 || page.height <= 0)
        return false;
    ++at; // the one white-space byte before the samples
    if (bytes.size() - at < size_t(page.width) * size_t(page.height) * 3)
        return false;
    page.pixels.resize(size_t(page.width) * size_t(page.height));
    for (size_t i = 0; i < page.pixels.size(); ++i, at += 3)
        page.pixels[i] = uint32_t(uint8_t(bytes[at])) << 16 | uint32_t(uint8_t(bytes[at + 1])) << 8
            | uint32_t(uint8_t(bytes[at + 2]));
    return true;
}

// Renders the PDF's first page at `dpi` into `page`.
inline bool renderPdf(const fs::path& pdf, int dpi, Page& page)
{
    const fs::path prefix = pdf.parent_path() / (pdf.stem().string() + "-render");
    const int status = runTool(
        { "pdftoppm", "-r", std::to_string(dpi), "-f", "1", "-l", "1", "-singlefile", pdf.string(), prefix.string() },
        pdf.parent_path() / "pdftoppm.log");
    EXPECT_EQ(status, 0) << "pdftoppm (poppler-utils) failed or is missing: "
                         << readFile(pdf.parent_path() / "pdftoppm.log");
    return status == 0 && readPpm(prefix.string() + ".ppm", page);
}

// Whether two colours agree within `tolerance` in every channel.
inline bool near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift : { 0, 8, 16 })
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

inline void savePng(const Page& page, const fs::path& path)
{
    win::writePng(path.string(), page.pixels.data(), page.width, page.height, page.width);
}

} // namespace printtest
