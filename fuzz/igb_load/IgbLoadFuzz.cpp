// Feeds arbitrary bytes to the scene-file reader as a file. Whatever the
// bytes, the read ends (no recursion, no endless wait), touches no memory
// outside what it allocated, and a failed read leaves the file closed.
#include "kit/core/igCore.h"
#include "kit/core/igIGBFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

void check(bool holds)
{
    if (!holds)
        std::abort();
}

struct Scratch {
    std::string folder;
    Scratch()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ov3d-igb-fuzz-XXXXXX").string();
        check(mkdtemp(pattern.data()) != nullptr);
        folder = pattern;
        coreStartup();
    }
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Scratch scratch;
    std::string path = scratch.folder + "/input.igb";
    FILE* out = std::fopen(path.c_str(), "wb");
    check(out != nullptr);
    check(std::fwrite(data, 1, size, out) == size);
    check(std::fclose(out) == 0);
    igIGBFile* file = igIGBFile::create();
    check(file != nullptr);
    file->readFile(path.c_str());
    check(file->_file == nullptr);
    check(file->_count >= 0);
    file->release();
    return 0;
}
