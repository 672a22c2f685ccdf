// mwHttpServerWinInet: the connection type the setting root.httpLibrary
// selects with "wininet", built over libcurl's multi interface. Proxies come
// from the same system proxy settings as the socket client, read again for
// every transfer. TLS certificates are always verified (nothing can turn
// verification off): a failed verification completes the request with
// kErrConnectFailed, a 401 with its folded status.
//
// A 407 of the HTTP proxy is answered as the socket client answers it: the
// challenge goes to the process-wide proxy credentials (which may show the
// credentials dialogue) and the request is sent again carrying their
// Proxy-Authorization line, a few times at most; unanswered, it completes
// with the folded 407. That line goes only to the proxy the credentials were
// given for (for a tunnel, only into the CONNECT request), and what libcurl is
// handed of it is wiped when the transfer ends.
//
// Threads: callers of send (any thread) hand requests to the connection's
// transfer thread, which runs libcurl and calls the completions (without the
// connection lock held).
#pragma once

#include "net/HttpRequest.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class mwHttpServerWinInet final : public mwHttpServer {
public:
    mwHttpServerWinInet(std::u16string_view host, uint16_t port, BufferAllocator* allocator);
    // Completes every request still queued or running with kErrConnectFailed
    // before it returns.
    ~mwHttpServerWinInet() override;

    HttpRequest* createRequest(uint32_t verb, std::u16string_view url, uintptr_t userValue) override;
    Status send(HttpRequest* request, HttpCompletion* completion, uintptr_t data) override;

private:
    struct Transfer;
    void transferThread();
    Transfer* startTransfer(void* multi, HttpRequest* request, int proxyRetries);
    // Completes the transfer's request, or sends it again and returns the new
    // transfer when the proxy's challenge was answered. answered: libcurl
    // finished the transfer (false: it is abandoned because the connection ends).
    Transfer* finishTransfer(void* multi, Transfer* transfer, int result, bool answered);

    std::string _baseUrl; // scheme, host and port
    std::string _userAgent;
    std::mutex _lock;
    std::deque<HttpRequest*> _pending;
    bool _exit = false;
    void* _multi = nullptr; // CURLM*, owned by the transfer thread after start
    std::thread _thread;
    std::vector<int> _sockets; // opened by libcurl and not yet closed; transfer thread only
};

// "http://host:port" or, for a secure connection, "https://host:443".
std::string winInetBaseUrl(std::string_view host, uint16_t port, bool secure);
// The status stored for a failed libcurl transfer.
Status winInetTransferStatus(int curlCode);
struct SystemProxy;
// The proxy URL handed to libcurl for a system proxy, empty for none; a port
// of 0 means 1080 for SOCKS and 80 otherwise.
std::string winInetProxyUrl(const SystemProxy& proxy);
// The request target libcurl writes for url when it goes through an HTTP
// proxy (the absolute form, without a default port): the URI a Digest answer
// must name. Empty when url cannot be parsed.
std::string winInetProxyTarget(const std::string& url);
