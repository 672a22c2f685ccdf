// The object model of every HTTP exchange: a connection to one server
// (mwHttpServer), its reference-counted requests (HttpRequest), the
// completion through which finished requests come back (HttpCompletion) and
// the allocator of response bodies (BufferAllocator).
//
// Calling order: createRequest (the caller holds one reference), add header
// lines and a body, send (the connection takes the caller's reference; a
// non-zero result means nothing was sent and the caller still owns it). When
// the answer is complete or has failed, the connection stores status, headers
// and body, calls complete() once, and releases its reference. A completion
// runs on a client thread; it adds a reference to keep the request.
//
// Header lines are kept narrow, in their 8-bit wire form: request lines end
// in CR LF, response lines (status line first) do not.
#pragma once

#include "common/base/MemoryBlock.h"
#include "common/base/Status.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class HttpRequest;
class mwHttpServer;

// Owned header lines.
class StringList {
public:
    // Replaces the line at index, or appends at index == count. A length of 0
    // takes the whole text. Index past the end or empty text: kErrInvalidArgument.
    Status set(size_t index, std::string_view text, size_t length = 0);
    Status append(std::string_view text, size_t length = 0) { return set(_lines.size(), text, length); }
    Status remove(size_t index);
    // Null past the end.
    const std::string* get(size_t index) const { return index < _lines.size() ? &_lines[index] : nullptr; }
    size_t count() const { return _lines.size(); }
    void clear() { _lines.clear(); }

private:
    std::vector<std::string> _lines;
};

class HttpCompletion {
public:
    virtual ~HttpCompletion() = default;
    // Called once per sent request, on the thread that finished it.
    virtual void onComplete(HttpRequest* request, uintptr_t data) = 0;
};

class BufferAllocator {
public:
    virtual ~BufferAllocator() = default;
    // A buffer of size bytes with one reference, or null.
    virtual MemoryBlock* allocate(HttpRequest* request, size_t size) = 0;
};

class HttpRequest {
public:
    static constexpr uint32_t kVerbGet = 0;
    static constexpr uint32_t kVerbPost = 1; // every other value means GET

    HttpRequest(uint32_t verb, std::u16string_view url, uintptr_t userValue);

    uint32_t getVerb() const { return _verb; }
    const char* getVerbText() const { return _verb == kVerbPost ? "POST" : "GET"; }
    const std::u16string& getUrl() const { return _url; }
    uintptr_t getUserValue() const { return _userValue; }
    void setCompletion(HttpCompletion* completion, uintptr_t data);
    HttpCompletion* getCompletion() const { return _completion; }
    uintptr_t getCompletionData() const { return _completionData; }

    // One whole header line ending in CR LF; CR, LF or NUL anywhere else, or
    // a missing CR LF, is refused with kErrInvalidArgument.
    Status addRequestHeader(std::string_view line);
    // "Cache-Control: <value>", replacing an earlier one.
    Status setCacheControl(std::u16string_view value);
    // Adds one pair to the single "Cookie" line.
    Status addCookie(std::u16string_view name, std::u16string_view value);
    size_t getRequestHeaderCount() const { return _requestHeaders.count(); }
    const std::string* getRequestHeader(size_t index) const { return _requestHeaders.get(index); }
    StringList& getRequestHeaders() { return _requestHeaders; }
    void setRequestBody(MemoryBlock* body) { replaceBody(_requestBody, body); }
    MemoryBlock* getRequestBody() const { return _requestBody; }

    void setStatus(Status status) { _status = status; }
    Status getStatus() const { return _status; }
    Status addResponseHeader(std::string_view line) { return _responseHeaders.append(line); }
    size_t getResponseHeaderCount() const { return _responseHeaders.count(); }
    const std::string* getResponseHeader(size_t index) const { return _responseHeaders.get(index); }
    StringList& getResponseHeaders() { return _responseHeaders; }
    void setResponseBody(MemoryBlock* body) { replaceBody(_responseBody, body); }
    MemoryBlock* getResponseBody() const { return _responseBody; }

    // Calls the completion, when one is set.
    void complete();

    void addRef() { _refCount.fetch_add(1, std::memory_order_relaxed); }
    void release()
    {
        if (_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    // Links reserved for the connection that carries the request.
    HttpRequest* _next = nullptr;
    HttpRequest* _previous = nullptr;

protected:
    virtual ~HttpRequest();

private:
    static void replaceBody(MemoryBlock*& slot, MemoryBlock* body);

    std::atomic<int32_t> _refCount { 1 };
    uint32_t _verb;
    std::u16string _url;
    uintptr_t _userValue;
    HttpCompletion* _completion = nullptr;
    uintptr_t _completionData = 0;
    StringList _requestHeaders;
    MemoryBlock* _requestBody = nullptr;
    Status _status = 0;
    StringList _responseHeaders;
    MemoryBlock* _responseBody = nullptr;
};

// A connection to one host and port.
class mwHttpServer {
public:
    static constexpr double kDefaultTimeout = 15.0; // seconds

    mwHttpServer(std::u16string_view host, uint16_t port, BufferAllocator* allocator)
        : _host(host)
        , _port(port)
        , _allocator(allocator)
    {
    }
    virtual ~mwHttpServer() = default;

    const std::u16string& getHost() const { return _host; }
    uint16_t getPort() const { return _port; }
    BufferAllocator* getAllocator() const { return _allocator; }
    // A new request with one reference, or null (bad URL, host or settings).
    virtual HttpRequest* createRequest(uint32_t verb, std::u16string_view url, uintptr_t userValue) = 0;
    // Blocking form of send; the caller keeps its reference. Returns getStatus.
    virtual Status fetch(HttpRequest* request);
    // Hands the request (and the caller's reference) to the connection.
    virtual Status send(HttpRequest* request, HttpCompletion* completion, uintptr_t data) = 0;
    virtual void setTimeout(double seconds) { _timeout.store(seconds); }
    virtual double getTimeout() const { return _timeout.load(); }

protected:
    // The response body buffer: from the allocator, else from the heap.
    MemoryBlock* allocateBody(HttpRequest* request, size_t size);

private:
    std::u16string _host;
    uint16_t _port;
    BufferAllocator* _allocator;
    std::atomic<double> _timeout { kDefaultTimeout };
};

// A named factory of connections. Types are registered explicitly at start-up
// (registerHttpServerTypes) and live for the whole process.
class HttpServerType {
public:
    explicit HttpServerType(std::u16string_view name);
    virtual ~HttpServerType();
    const std::u16string& getName() const { return _name; }
    virtual mwHttpServer* create(std::u16string_view host, uint16_t port, BufferAllocator* allocator) = 0;

private:
    std::u16string _name;
};

inline constexpr char16_t kInternalServerTypeName[] = u"mwHttpServerInternal";
inline constexpr char16_t kWinInetServerTypeName[] = u"mwHttpServerWinInet";

// Registers the socket client, then the libcurl client; once per process.
void registerHttpServerTypes();

// The registry's choice: the index into registered, or -1. Without a type
// name, httpLibrary decides ("wininet" in any case selects the libcurl
// client; an empty value is first set to "wininet"); a secure connection never
// goes to the socket client when the TLS-capable one is registered.
int selectHttpServerType(
    const std::vector<std::u16string>& registered, const char16_t* typeName, std::u16string& httpLibrary, bool secure);

// A new connection, or null when no type fits or construction fails.
mwHttpServer* createHttpServer(
    std::u16string_view host, uint16_t port, BufferAllocator* allocator, const char16_t* typeName = nullptr);

// 200 -> 0; other statuses below 400 -> 0x20020000 | status; else 0xE0020000 | status.
Status foldHttpStatus(uint32_t httpStatus);

// Percent-encodes URL text; null when a character is a control or not ASCII.
std::optional<std::u16string> percentEncode(std::u16string_view text, bool keepReserved);
std::optional<std::string> percentEncodeNarrow(std::string_view text, bool keepReserved);

// A body buffer of size bytes from heap, with one reference; null when it
// cannot be had. Its size field is the number of bytes used.
MemoryBlock* newHeapBuffer(BoundaryTagHeap* heap, size_t size);
// The same from the layer's own heap (connections without an allocator).
MemoryBlock* newHttpBuffer(size_t size);

struct sockaddr_in;
// IPv4 address of host; port is stored as given (network byte order).
Status resolveHostAddress(const char* host, uint16_t port, sockaddr_in* address);
Status resolveHostAddressW(std::u16string_view host, uint16_t port, sockaddr_in* address);
