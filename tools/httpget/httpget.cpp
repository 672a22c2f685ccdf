// httpget --lib internal|curl URL: fetches one http:// URL with the chosen
// client and prints the folded status, the HTTP status line and the body size.
#include "net/HttpRequest.h"
#include "net/NetSettings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Splits the URL by hand into host, port and path, passes on the settings and the log sink, then
// sends one GET through a server object of the chosen type. The exit status is 2 for a bad command
// line, 1 when no client or request could be made or the fetch ends in anything but
// kStatusSuccess, and 0 otherwise.
int usage()
{
    std::fprintf(stderr, "usage: httpget [--lib internal|curl] [--timeout SECONDS] http://host[:port]/path\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const char16_t* type = kInternalServerTypeName;
    double timeout = mwHttpServer::kDefaultTimeout;
    const char* url = nullptr;
    for (int i = 1; i < argc; ++i) {
        // An option given last, without its value, fails the i + 1 < argc test and falls through
        // to the URL branch, so it ends in the usage message.
        if (!std::strcmp(argv[i], "--lib") && i + 1 < argc) {
            std::string lib = argv[++i];
            if (lib == "curl")
                type = kWinInetServerTypeName;
            else if (lib != "internal")
                return usage();
        } else if (!std::strcmp(argv[i], "--timeout") && i + 1 < argc) {
            timeout = std::atof(argv[++i]);
        } else if (!url) {
            url = argv[i];
        } else {
            return usage();
        }
    }
    std::string text = url ? url : "";
    if (text.rfind("http://", 0) != 0)
        return usage();
    text.erase(0, 7);
    size_t slash = text.find('/');
    // With no slash, find gives npos and the whole text is the authority. "host:8080/a" gives
    // authority "host:8080", path "/a", port 8080 and host "host".
    std::string authority = text.substr(0, slash);
    std::string path = slash == std::string::npos ? "/" : text.substr(slash);
    size_t colon = authority.find(':');
    uint16_t port = colon == std::string::npos ? 80 : uint16_t(std::atoi(authority.c_str() + colon + 1));
    std::string host = authority.substr(0, colon);

    HttpSettings settings;
    settings.appName = u"httpget";
    settings.appVersion = u"1";
    setHttpSettings(settings);
    // Only error lines are passed on, and to standard error, so standard output holds just the
    // result line.
    setNetLogSink([](bool error, std::string_view line) {
        if (error)
            std::fwrite(line.data(), 1, line.size(), stderr);
    });
    std::unique_ptr<mwHttpServer> server(createHttpServer(net::fromLatin1(host), port, nullptr, type));
    if (!server) {
        std::fprintf(stderr, "httpget: no such client\n");
        return 1;
    }
    server->setTimeout(timeout);
    HttpRequest* request = server->createRequest(HttpRequest::kVerbGet, net::fromLatin1(path), 0);
    if (!request) {
        std::fprintf(stderr, "httpget: refused URL\n");
        return 1;
    }
    Status status = server->fetch(request);
    const std::string* statusLine = request->getResponseHeader(0);
    MemoryBlock* body = request->getResponseBody();
    std::printf("status 0x%08X  %s  size %zu\n", status, statusLine ? statusLine->c_str() : "(no answer)",
        body ? body->size : size_t(0));
    // The status line and body pointers came from the request, so they are used before it is
    // released.
    request->release();
    return status == kStatusSuccess ? 0 : 1;
}
