// Process-wide settings and hooks of the HTTP layer.
//
// The clients never read the state registry themselves: the application fills
// an HttpSettings from the registry keys named beside each field and hands it
// over with setHttpSettings (again whenever one of those keys changes). The
// hooks stand for what the application shell provides (the credentials
// dialogue, the error box) and for registry writes the clients make. Any
// thread may call these functions; the settings are copied under a lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class mwChangeQueue;

// Characters of a user name or password the credentials dialogue takes, and
// the units of the buffers it fills: room for the terminator as well.
constexpr size_t kProxyCredentialLength = 64;
constexpr size_t kProxyCredentialCapacity = kProxyCredentialLength + 1;

struct HttpSettings {
    std::u16string httpLibrary; // root.httpLibrary ("wininet" selects the libcurl client)
    std::u16string appName; // root.appName (user agent)
    std::u16string appVersion; // root.appVersion
    std::u16string proxyHost; // root.proxy.host (empty: system proxy settings)
    uint16_t proxyPort = 0; // root.proxy.port (0: 80, or 1080 for SOCKS)
    uint32_t proxyType = 0; // root.proxy.type (1 = SOCKS 5)
    bool secure = false; // root.export.options.enableSSH
    bool logRequests = false; // root.server.logRequests ("HTTP FETCH" notices)
    bool fullSearch = true; // root.ypsearch.fullSearch (search arena region size)
    // Largest response body accepted. Bodies are allocated whole before they
    // are read, so a peer announcing gigabytes must be refused, not obeyed.
    // 16 MB: also the largest block a boundary-tag heap gives.
    size_t maxBodyBytes = size_t(16) << 20;

    // Total time one httpGetToMemory fetch may take, connection included: a
    // server that accepts and never answers must not hold its caller for ever.
    uint32_t getTimeoutMs = 30000;

    // Credentials dialogue: fills user and password (at most
    // kProxyCredentialLength characters each, terminated, in buffers of
    // kProxyCredentialCapacity units) and returns 1 for OK. Unset means cancel.
    std::function<int(std::u16string_view scheme, std::u16string_view host, std::u16string_view realm, char16_t* user,
        char16_t* password)>
        askProxyCredentials;
    // Error box of the shell: message id, caption id, argument text.
    std::function<void(uint32_t messageId, uint32_t captionId, std::u16string_view argument)> showErrorBox;
    // Called when network loading must stop (root.netLoader.enableNetwork =
    // false); through disableHttpNetwork, so on the main thread when a
    // mainQueue is set.
    std::function<void()> disableNetwork;
    // Answers with status 200 reach root.server.msgCount through the main
    // thread: the HTTP threads only post to mainQueue (and wake the main
    // thread), and its dispatch calls addMessages with the answers counted
    // since the last call. Registry setters never run on an HTTP thread.
    mwChangeQueue* mainQueue = nullptr;
    std::function<void(uint64_t added)> addMessages; // main thread: root.server.msgCount += added
};

// Replaces the process-wide settings.
void setHttpSettings(const HttpSettings& settings);
// A copy of the current settings.
HttpSettings getHttpSettings();
// Fields read on every request, without copying the whole settings.
size_t httpMaxBodyBytes();
bool httpSecure();
// Sets root.httpLibrary to value when it is empty; returns the value in force.
std::u16string defaultHttpLibrary(std::u16string_view value);

// Network loading must stop; any thread. With a mainQueue the hook runs on
// the main thread at its next dispatch, else at once.
void disableHttpNetwork();

// Answers with status 200 seen by all clients (mirrors root.server.msgCount).
uint64_t httpMessageCount();
// Counts one; any thread. Posts to the settings' mainQueue when no count is
// waiting there yet, so a burst of answers costs the main thread one event.
void countHttpMessage();

// Log sink of the HTTP layer: error or notice channel, one formatted line.
// Without one, lines go to the system's error and notice channels.
using NetLogSink = std::function<void(bool error, std::string_view line)>;
void setNetLogSink(NetLogSink sink);
// printf-style, formatted into one buffer and written with one call.
void netLog(bool error, const char* format, ...) __attribute__((format(printf, 2, 3)));
// "HTTP FETCH" notices, written only when logRequests is set.
void netLogRequest(const char* format, ...) __attribute__((format(printf, 1, 2)));

namespace net {

// 8-bit wire form of wide text: null when a character is 256 or above.
std::optional<std::string> toLatin1(std::u16string_view text);
std::u16string fromLatin1(std::string_view text);
// True when text holds CR, LF or NUL: such text would split a request line
// or a header and must never reach the wire.
bool hasLineBreakOrNul(std::string_view text);
bool hasLineBreakOrNul(std::u16string_view text);
// "name/version" from root.appName and root.appVersion ("ov3d_unk" and
// "unk" for what is empty or cannot stand in a header).
std::string userAgent(const HttpSettings& settings);
// ASCII case-insensitive prefix test.
bool startsWithNoCase(std::string_view text, std::string_view prefix);
// The value of a Content-Length header line ("Content-Length: 123"): null
// for another header, else the length, or -1 for a value that is not plain
// decimal digits (signs, "0x0a", blanks inside, 19 digits or more), which
// leaves the stream unframed.
std::optional<int64_t> contentLengthOf(std::string_view line);
// Wipes a buffer in a way the compiler may not drop.
void wipe(void* data, size_t size);
void wipe(std::string& text);
void wipe(std::u16string& text);

} // namespace net
