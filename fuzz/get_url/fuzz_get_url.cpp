// Feeds URLs to the GET helper's classification: scheme, host, port and the
// path of a file URL. Whatever it accepts must be safe to use as it is: an
// HTTP URL has a host and a path without control bytes, a file URL's decoded
// path has no NUL that would cut it short.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/HttpGet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view url(reinterpret_cast<const char*>(data), size);
    const std::optional<GetUrl> parts = classifyGetUrl(url);
    if (!parts)
        return 0;
    auto control = [](std::string_view text) {
        for (char c : text)
            if (uint8_t(c) < 0x20 || c == 0x7F)
                return true;
        return false;
    };
    switch (parts->scheme) {
    case GetUrlScheme::Http:
        if (parts->host.empty() || control(parts->host) || control(parts->path) || parts->path.empty())
            std::abort();
        break;
    case GetUrlScheme::File:
        if (parts->path.find('\0') != std::string::npos)
            std::abort();
        break;
    case GetUrlScheme::NotServed:
        if (!parts->host.empty() || !parts->path.empty() || parts->port != 0)
            std::abort(); // nothing of a refused URL is handed on
        break;
    }
    return 0;
}
