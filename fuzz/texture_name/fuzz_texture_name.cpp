// Feeds a server's icon name and the bytes it answered to what a named
// texture does with them: the name check, the URL and request path, the
// cached file's path, the PNG signature check, decoding and the widening to
// RGBA texels. Input: one byte of name length, the name, then the picture.
// Whatever the bytes: a name that passes never leaves the icon folder or
// breaks the URL, and a decoded picture becomes exactly width x height x 4
// bytes, read only inside the decoder's buffer.
#include "common/dbase/ImageDecoding.h"
#include "globe/IconNames.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void checkName(std::string_view name)
{
    const bool safe = isSafeIconName(name);
    const std::optional<std::string> url = iconUrl("127.0.0.1:8080", name);
    const std::optional<std::string> path = iconRequestPath(name);
    if (safe != url.has_value() || safe != path.has_value())
        std::abort();
    if (!safe)
        return;
    if (name.front() == '/' || name.find(':') != std::string_view::npos || name.find('\\') != std::string_view::npos)
        std::abort();
    for (size_t start = 0; start <= name.size();) {
        const size_t end = std::min(name.find('/', start), name.size());
        const std::string_view component = name.substr(start, end - start);
        if (component.empty() || component == "." || component == "..")
            std::abort();
        start = end + 1;
    }
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            std::abort();
    }
    // The encoded part holds nothing that ends or splits the query.
    const std::string encoded = path->substr(std::strlen("/flatfile?lf-0-"));
    if (encoded.find_first_of("/?#&:\\ \r\n\"") != std::string::npos)
        std::abort();
    if (url->rfind("http://127.0.0.1:8080/flatfile?lf-0-", 0) != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t nameLength = std::min<size_t>(data[0], size - 1);
    checkName(std::string_view(reinterpret_cast<const char*>(data + 1), nameLength));
    isSafeCookie(std::string_view(reinterpret_cast<const char*>(data + 1), nameLength));
    splitHostAndPort(std::string_view(reinterpret_cast<const char*>(data + 1), nameLength));

    const uint8_t* picture = data + 1 + nameLength;
    const size_t pictureSize = size - 1 - nameLength;
    if (!hasPngSignature(picture, pictureSize))
        return 0;
    uint8_t* pixels = nullptr;
    int width = 0, height = 0, layout = -1;
    if (decodePngImage(picture, pictureSize, nullptr, &pixels, &width, &height, &layout, true) != kStatusSuccess)
        return 0;
    const std::optional<std::vector<uint8_t>> rgba = convertToRgba(pixels, width, height, layout);
    releaseDecodedBuffer(pixels, nullptr);
    if (!rgba || rgba->size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
        std::abort();
    return 0;
}
