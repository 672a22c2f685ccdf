/*
 * Sends GET requests to one server and keeps the reply bodies in a single arena shared by the
 * connections of this class. get() pairs a request with a completion object; when the request
 * finishes, that object runs the caller's callback, drops the body, has the arena give back unused
 * pages and then deletes itself. The server is created with the arena as its allocator, so the
 * first connection creates the arena if nothing asked for it earlier.
 */
#include "net/SearchConnection.h"

#include "net/NetSettings.h"

#include <mutex>

namespace {

constexpr size_t kFullSearchRegionBytes = 0x200000; // 2 MB
// With 4096-byte pages this makes regions of 65536 bytes.
constexpr size_t kSmallRegionPages = 16;

} // namespace

SearchArena::SearchArena(size_t regionBytes)
    : _pages(new PageRegionAllocator(regionBytes))
    , _heap(_pages)
{
}

MemoryBlock* SearchArena::allocate(HttpRequest*, size_t size)
{
    return newHeapBuffer(&_heap, size);
}

void SearchArena::decommitUnused()
{
    _pages->decommitUnused();
}

SearchArena* getSearchArena()
{
    // Never destroyed: replies handed to the main thread may outlive every connection.
    static SearchArena* arena
        = new SearchArena(getHttpSettings().fullSearch ? kFullSearchRegionBytes : kSmallRegionPages * getPageSize());
    return arena;
}

namespace {

class SearchCompletion final : public HttpCompletion {
public:
    SearchCompletion(SearchConnection* connection, SearchCallback callback, uintptr_t userValue)
        : _connection(connection)
        , _callback(callback)
        , _userValue(userValue)
    {
    }
    void onComplete(HttpRequest* request, uintptr_t) override
    {
        if (_callback)
            _callback(_connection, request, _userValue);
        // The body is done with unless the callback kept it: drop it now, so
        // that its pages are among those given back.
        request->setResponseBody(nullptr);
        getSearchArena()->decommitUnused();
        delete this;
    }

private:
    SearchConnection* _connection;
    SearchCallback _callback;
    uintptr_t _userValue;
};

} // namespace

SearchConnection::SearchConnection(std::u16string_view host, uint16_t port)
    : _server(createHttpServer(host, port, getSearchArena()))
{
}

SearchConnection::~SearchConnection()
{
    delete _server;
}

Status SearchConnection::get(std::u16string_view path, SearchCallback callback, uintptr_t userValue)
{
    if (!_server)
        return kErrConnectFailed;
    HttpRequest* request = _server->createRequest(HttpRequest::kVerbGet, path, 0);
    if (!request)
        return kErrInvalidArgument;
    auto* completion = new SearchCompletion(this, callback, userValue);
    // After a successful send the completion deletes itself in onComplete. After a failed one it
    // is deleted here, so onComplete must not run in that case.
    Status status = _server->send(request, completion, 0);
    if (status != kStatusSuccess) {
        delete completion;
        request->release();
    }
    return status;
}
