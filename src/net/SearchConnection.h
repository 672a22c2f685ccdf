// SearchConnection: the connection of the business-listings search and of the
// geocoder to their own server group (root.ypServer, root.geoServer): one GET
// of a path with a callback. The connection type follows root.httpLibrary
// like every other connection.
//
// SearchArena: the process-wide allocator of search reply bodies. After every
// completed search request it gives the memory no reply holds any more back
// to the system.
//
// Callbacks run on the HTTP client's thread; they hand their results to the
// main thread themselves, and add a reference to keep the request or body.
#pragma once

#include "net/HttpRequest.h"

#include <atomic>

class SearchArena final : public BufferAllocator {
public:
    MemoryBlock* allocate(HttpRequest* request, size_t size) override;
    // Returns unused pages to the system.
    void decommitUnused();
    // Bytes held by bodies not yet released.
    size_t bytesInUse() const { return _bytesInUse.load(); }

private:
    friend class SearchBlock;
    std::atomic<size_t> _bytesInUse{0};
};

// The arena, created on first use and kept for the whole process.
SearchArena* getSearchArena();

class SearchConnection;
using SearchCallback = void (*)(SearchConnection* connection, HttpRequest* request, uintptr_t userValue);

class SearchConnection {
public:
    // A connection to host:port of one server group.
    SearchConnection(std::u16string_view host, uint16_t port);
    ~SearchConnection();
    SearchConnection(const SearchConnection&) = delete;
    SearchConnection& operator=(const SearchConnection&) = delete;

    // Sends GET path; the callback gets the finished request. Returns the
    // status of send (0 when the request is under way).
    Status get(std::u16string_view path, SearchCallback callback, uintptr_t userValue);
    mwHttpServer* getServer() const { return _server; }

private:
    mwHttpServer* _server;
};
