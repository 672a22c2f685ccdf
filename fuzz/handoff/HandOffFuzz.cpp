// Feeds arbitrary bytes to the reader of the hand-off value ("OV3DArgs"), as
// another process may have written it. Every path it gives is whole: not
// empty, without a zero unit, and all of them fit in the bytes given.
#include "app/HandOff.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    size_t units = 0;
    for (const std::u16string& path : parseHandOffValue(bytes)) {
        if (path.empty() || path.find(u'\0') != std::u16string::npos)
            std::abort();
        units += path.size() + 1;
    }
    if (units * 2 > size)
        std::abort();
    return 0;
}
