/*
 * Vets text received from a server before it becomes a path, URL or header, and turns decoded
 * pictures into RGBA bytes. A name passes through isSafeIconName into iconRequestPath, which
 * percent-encodes it, and iconUrl puts the checked host in front. A refusal travels up this chain
 * as an empty optional, so a caller gets a complete string or none.
 */
#include "globe/IconNames.h"

#include "common/dbase/ImageDecoding.h"
#include "net/HttpRequest.h"

#include <cstring>

bool isSafeIconName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxIconNameBytes || name.front() == '/')
        return false;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F || c == '\\' || c == ':')
            return false;
    }
    size_t start = 0;
    // The bound is inclusive so that a trailing separator yields one last empty component: for
    // "a/" start reaches 2, equal to the size, and the empty rest is refused. For "a/b" start ends
    // at 4, past the size of 3.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos)
            end = name.size();
        const std::string_view component = name.substr(start, end - start);
        if (component.empty() || component == "." || component == "..")
            return false;
        start = end + 1;
    }
    return true;
}

std::optional<HostAndPort> splitHostAndPort(std::string_view text)
{
    HostAndPort result;
    std::string_view host = text;
    // The last colon splits; an earlier one stays in the host part and is refused by the character
    // loop below, so IPv6 addresses are not taken.
    const size_t colon = text.rfind(':');
    if (colon != std::string_view::npos) {
        host = text.substr(0, colon);
        const std::string_view digits = text.substr(colon + 1);
        // Five digits keep the value at or below 99999, so the sum below cannot overflow. The
        // range test then refuses 65536, while "00080" passes as 80.
        if (digits.empty() || digits.size() > 5)
            return std::nullopt;
        uint32_t port = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return std::nullopt;
            port = port * 10 + static_cast<uint32_t>(c - '0');
        }
        if (port == 0 || port > 65535)
            return std::nullopt;
        result.port = static_cast<uint16_t>(port);
    }
    if (host.empty())
        return std::nullopt;
    for (char c : host) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_';
        if (!plain)
            return std::nullopt;
    }
    result.host = std::string(host);
    return result;
}

std::optional<std::string> iconRequestPath(std::string_view name)
{
    if (!isSafeIconName(name))
        return std::nullopt;
    std::optional<std::string> encoded = percentEncodeNarrow(name, false);
    if (!encoded)
        return std::nullopt;
    return "/flatfile?lf-0-" + *encoded;
}

std::optional<std::string> iconUrl(std::string_view host, std::string_view name)
{
    // The split serves only as a test. The host enters the URL as given, so its port stays in
    // place and the default 80 is not written out.
    if (!splitHostAndPort(host))
        return std::nullopt;
    std::optional<std::string> path = iconRequestPath(name);
    if (!path)
        return std::nullopt;
    return "http://" + std::string(host) + *path;
}

bool isSafeCookie(std::string_view cookie)
{
    // An empty cookie passes, and so do bytes from 0x80 up, unlike in icon names.
    for (char c : cookie) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '"' || c == '\\')
            return false;
    }
    return true;
}

bool hasPngSignature(const uint8_t* data, size_t length)
{
    static constexpr uint8_t kSignature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    return data != nullptr && length >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

std::optional<std::vector<uint8_t>> convertToRgba(const uint8_t* pixels, int width, int height, int layout)
{
    int channels = 0;
    switch (layout) {
    case kImageLayoutGrey:
        channels = 1;
        break;
    case kImageLayoutGreyAlpha:
        channels = 2;
        break;
    case kImageLayoutRgb:
        channels = 3;
        break;
    case kImageLayoutRgba:
        channels = 4;
        break;
    default:
        return std::nullopt;
    }
    if (pixels == nullptr || width <= 0 || height <= 0)
        return std::nullopt;
    // Both sides are positive 31-bit values here, so count * 4 stays below 2^64 and the limit test
    // cannot wrap.
    const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (count * 4 > kMaxDecodedImageBytes)
        return std::nullopt;
    std::vector<uint8_t> rgba(static_cast<size_t>(count) * 4);
    for (uint64_t i = 0; i < count; ++i) {
        // pixels must hold width x height x channels bytes without row padding; no length is
        // passed to check it. A 2x1 grey picture 10, 200 becomes 10 10 10 255 200 200 200 255.
        const uint8_t* in = pixels + i * static_cast<uint64_t>(channels);
        uint8_t* out = rgba.data() + i * 4;
        switch (channels) {
        case 1:
            out[0] = out[1] = out[2] = in[0];
            out[3] = 255;
            break;
        case 2:
            out[0] = out[1] = out[2] = in[0];
            out[3] = in[1];
            break;
        case 3:
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 255;
            break;
        default:
            std::memcpy(out, in, 4);
            break;
        }
    }
    return rgba;
}
