// Feeds a proxy's 407 answer and a "ProxyServer" setting to their parsers.
// The input is split at line feeds: the first line is the proxy setting, the
// rest are the answer's header lines. The credentials dialogue answers at
// once, so Basic and Digest credentials are built and used for a header.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/base/Utf8.h"
#include "net/HttpRequest.h"
#include "net/NetSettings.h"
#include "net/ProxyAuth.h"

namespace {

void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    setNetLogSink([](bool, std::string_view) {});
    HttpSettings settings = getHttpSettings();
    settings.askProxyCredentials
        = [](std::u16string_view, std::u16string_view, std::u16string_view, char16_t* user, char16_t* password) {
              std::memcpy(user, u"user", 5 * sizeof(char16_t));
              std::memcpy(password, u"secret", 7 * sizeof(char16_t));
              return 1;
          };
    setHttpSettings(settings);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setUp();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t end = text.find('\n');
    parseProxyServer(fromUtf8(text.substr(0, end)));

    StringList headers;
    headers.append("HTTP/1.1 407 Proxy Authentication Required");
    while (end != std::string_view::npos) {
        size_t start = end + 1;
        end = text.find('\n', start);
        std::string_view line
            = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty())
            headers.append(line);
    }
    if (parseProxyChallenge(u"server", u"proxy", 3128, headers) == 0) {
        std::string header;
        proxyAuthorizationHeader(u"proxy", 3128, "GET", "http://server/x", header);
    }
    clearProxyCredentials();
    return 0;
}
