// Feeds a dropped text/uri-list to its reader. The first line is the host
// name the reader takes as ours; the rest is the list. Every path it keeps
// must be absolute, free of control characters, shorter than PATH_MAX and
// name the same bytes again when encoded.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/base/Utf8.h"
#include "platform/winx11/UriList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t end = text.find('\n');
    std::string_view host = text.substr(0, end);
    std::string_view list = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    for (const std::u16string& path : win::parseUriList(list, host)) {
        std::string bytes = toUtf8(path);
        bool control = std::any_of(path.begin(), path.end(), [](char16_t c) { return c < 0x20 || c == 0x7F; });
        if (path.empty() || path[0] != u'/' || control || bytes.size() >= PATH_MAX || fromUtf8(bytes) != path)
            std::abort();
    }
    return 0;
}
