// Checks and conversions for icons named by the data server: the name that
// becomes a file in the icon cache folder and part of a URL, the session
// cookie that enters a request header, and the decoded picture that becomes
// 32-bit RGBA texels. Pure functions of their arguments: any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Longest icon name taken; a file-name component is at most 255 bytes.
inline constexpr size_t kMaxIconNameBytes = 255;

// True when the name may become a path below the icon cache folder: printable
// ASCII, not empty, no leading separator, no backslash or ':', no empty, "."
// or ".." component, at most kMaxIconNameBytes.
bool isSafeIconName(std::string_view name);

// "http://<host>/flatfile?lf-0-<name percent-encoded>"; none for an unsafe
// name or a host that is empty or holds anything but a host[:port].
std::optional<std::string> iconUrl(std::string_view host, std::string_view name);

// The request path of the same URL ("/flatfile?lf-0-..."), or none.
std::optional<std::string> iconRequestPath(std::string_view name);

// True when the cookie may stand between quotes in a header line: no CR, LF,
// quote, backslash or other control character.
bool isSafeCookie(std::string_view cookie);

// "host[:port]" split; none when the port is not a number in 1..65535 or the
// host part is empty or holds a character a host name cannot.
struct HostAndPort {
    std::string host;
    uint16_t port = 80;
};
std::optional<HostAndPort> splitHostAndPort(std::string_view text);

// True when the bytes begin with the 8-byte PNG signature.
bool hasPngSignature(const uint8_t* data, size_t length);

// Pixels of a decoded picture (ImageLayout of ImageDecoding.h, rows of
// width x channels bytes) as width x height x 4 RGBA bytes; grey becomes
// grey in R, G and B, a missing alpha 255. None for an unknown layout or a
// size whose product overflows.
std::optional<std::vector<uint8_t>> convertToRgba(const uint8_t* pixels, int width, int height, int layout);
