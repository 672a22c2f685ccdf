// mwHttpServerWinInet: the connection type the setting root.httpLibrary
// selects with "wininet", built over libcurl's multi interface. Proxies come
// from the same system proxy settings as the socket client; TLS certificates
// are always verified (nothing can turn verification off) and no dialogue is
// ever shown: a failed verification completes the request with
// kErrConnectFailed, a 401 or 407 with its folded status.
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
    Transfer* startTransfer(void* multi, HttpRequest* request);
    void finishTransfer(void* multi, Transfer* transfer, int result);

    std::string _baseUrl;   // scheme, host and port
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
