// Feeds bytes to the socket client as a server's answer to one GET, in
// pieces that each arrive as a read of their own, then closes the server's
// side. The first byte chooses the pieces: 0 sends the rest at once, n sends
// pieces of 1 to n bytes in a pattern it seeds.
//
// Checked: every piece is taken in one step, the close ends the connection in
// the step after it, the request completes exactly once, and a successful
// answer has a body no longer than what was sent and as long as every length
// its head declares.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

#include "net/HttpServerInternal.h"
#include "net/NetSettings.h"

namespace {

struct CountingCompletion final : HttpCompletion {
    int calls = 0;
    void onComplete(HttpRequest*, uintptr_t) override { ++calls; }
};

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "http_response: %s\n", what);
        std::abort();
    }
}

bool startsWithNoCase(std::string_view line, std::string_view prefix)
{
    if (line.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        char p = prefix[i];
        if (p >= 'A' && p <= 'Z')
            p = char(p - 'A' + 'a');
        if (c != p)
            return false;
    }
    return true;
}

// Every length the head declares has to match the body, unless the body is chunked.
void checkDeclaredLength(HttpRequest* request, size_t bodySize)
{
    for (size_t i = 1; i < request->getResponseHeaderCount(); ++i)
        if (startsWithNoCase(*request->getResponseHeader(i), "Transfer-Encoding"))
            return;
    constexpr std::string_view kName = "Content-Length";
    for (size_t i = 1; i < request->getResponseHeaderCount(); ++i) {
        std::string_view line = *request->getResponseHeader(i);
        if (!startsWithNoCase(line, kName) || line.find(':') == std::string_view::npos)
            continue;
        // Only blanks may stand between the name and the colon: anything
        // else makes another header whose name merely begins alike.
        if (line.substr(kName.size(), line.find(':') - kName.size()).find_first_not_of(" \t") != std::string_view::npos)
            continue;
        std::string_view value = line.substr(line.find(':') + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        check(!value.empty() && value.size() <= 18 && value.find_first_not_of("0123456789") == std::string_view::npos,
            "success with a length that is no number");
        check(std::strtoull(std::string(value).c_str(), nullptr, 10) == bodySize,
            "success with a body other than the declared length");
    }
}

// Writes all of piece; the receiver's buffer is large, but a piece larger
// than it is served in between.
bool writePiece(int socket, mwHttpServerInternal& client, std::string_view piece, bool& open, int& steps)
{
    while (!piece.empty()) {
        ssize_t sent = ::send(socket, piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0)
            return false; // the client has closed its end
        piece.remove_prefix(size_t(sent));
        if (open) {
            open = client.serveAnswer();
            ++steps;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (setNetLogSink([](bool, std::string_view) {}), true);
    (void)quiet;
    if (size == 0)
        return 0;
    const unsigned maxPiece = data[0];
    std::string_view answer(reinterpret_cast<const char*>(data + 1), size - 1);

    int ends[2];
    check(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0, "no socket pair");
    CountingCompletion completion;
    {
        mwHttpServerInternal client(u"127.0.0.1", 80, nullptr);
        const auto start = mwHttpServerInternal::Clock::now();
        client.setClock([start] { return start; });
        HttpRequest* request = client.createRequest(HttpRequest::kVerbGet, u"/answer", 0);
        check(request != nullptr, "no request");
        request->setCompletion(&completion, 0);
        client.awaitAnswerOn(ends[0], request);

        bool open = true;
        int steps = 0;
        uint32_t pattern = maxPiece;
        while (!answer.empty() && open) {
            size_t length = answer.size();
            if (maxPiece > 0) {
                pattern = pattern * 1103515245u + 12345u;
                length = std::min<size_t>(length, 1 + (pattern >> 16) % maxPiece);
            }
            int before = steps;
            if (!writePiece(ends[1], client, answer.substr(0, length), open, steps))
                break;
            check(steps > before, "a piece was not served");
            answer.remove_prefix(length);
        }
        ::shutdown(ends[1], SHUT_WR);
        if (open)
            open = client.serveAnswer();
        check(!open, "the connection outlived the server's close");
        check(completion.calls == 1, "the request did not complete exactly once");

        if (request->getStatus() == kStatusSuccess) {
            MemoryBlock* body = request->getResponseBody();
            size_t bodySize = body ? body->size : 0;
            check(bodySize <= size - 1, "a body longer than what was sent");
            checkDeclaredLength(request, bodySize);
        }
        request->release();
    }
    ::close(ends[0]);
    ::close(ends[1]);
    return 0;
}
