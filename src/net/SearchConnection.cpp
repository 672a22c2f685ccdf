#include "net/SearchConnection.h"

#include "net/NetSettings.h"

#include <cstdlib>
#include <malloc.h>
#include <mutex>
#include <new>

// A body block that reports its release to the arena.
class SearchBlock final : public MemoryBlock {
public:
    SearchBlock(SearchArena* arena, uint8_t* data, size_t capacity) : MemoryBlock(data, capacity), _arena(arena)
    {
        _arena->_bytesInUse.fetch_add(capacity);
    }
    ~SearchBlock() override
    {
        _arena->_bytesInUse.fetch_sub(capacity());
        std::free(data());
    }

private:
    SearchArena* _arena;
};

MemoryBlock* SearchArena::allocate(HttpRequest*, size_t size)
{
    auto* data = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (!data)
        return nullptr;
    MemoryBlock* block = new (std::nothrow) SearchBlock(this, data, size);
    if (!block)
        std::free(data);
    return block;
}

void SearchArena::decommitUnused() { malloc_trim(0); }

SearchArena* getSearchArena()
{
    static SearchArena* arena = new SearchArena; // never destroyed: replies may outlive every connection
    return arena;
}

namespace {

class SearchCompletion final : public HttpCompletion {
public:
    SearchCompletion(SearchConnection* connection, SearchCallback callback, uintptr_t userValue)
        : _connection(connection), _callback(callback), _userValue(userValue)
    {
    }
    void onComplete(HttpRequest* request, uintptr_t) override
    {
        if (_callback)
            _callback(_connection, request, _userValue);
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

SearchConnection::~SearchConnection() { delete _server; }

Status SearchConnection::get(std::u16string_view path, SearchCallback callback, uintptr_t userValue)
{
    if (!_server)
        return kErrConnectFailed;
    HttpRequest* request = _server->createRequest(HttpRequest::kVerbGet, path, 0);
    if (!request)
        return kErrInvalidArgument;
    auto* completion = new SearchCompletion(this, callback, userValue);
    Status status = _server->send(request, completion, 0);
    if (status != kStatusSuccess) {
        delete completion;
        request->release();
    }
    return status;
}
