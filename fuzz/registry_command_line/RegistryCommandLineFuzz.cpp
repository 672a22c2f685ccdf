// Feeds arbitrary command lines to the registry as start-up hands them over:
// the input is split at NUL bytes into arguments (an argument can hold any byte
// but NUL), read over the settings tree, and then frames pass with every value
// read, so operators the command line bound run as they would in the program.
#include "RegistryUnderTest.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The words live in one copy of the input with a NUL after the last one.
    std::string words(reinterpret_cast<const char*>(data), size);
    std::vector<const char*> argv { "ov3d" };
    for (size_t start = 0; start <= words.size();) {
        const size_t end = words.find('\0', start);
        argv.push_back(words.c_str() + start);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }

    RegistryUnderTest registry;
    std::vector<std::u16string> files;
    registry.arena.readCommandLine(static_cast<int>(argv.size()), argv.data(), &files);
    registry.nextFrameReadingAll();
    registry.changeAll();
    registry.nextFrameReadingAll();
    return 0;
}
