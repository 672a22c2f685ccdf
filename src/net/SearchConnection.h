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

#include "common/base/BoundaryTagHeap.h"
#include "common/base/PageRegionAllocator.h"
#include "net/HttpRequest.h"

class SearchArena final : public BufferAllocator {
public:
    // A heap over its own page allocator with regions of regionBytes: 2 MB
    // with root.ypsearch.fullSearch set, else 16 system pages.
    explicit SearchArena(size_t regionBytes);

    MemoryBlock* allocate(HttpRequest* request, size_t size) override;
    // Returns the committed pages no block uses to the system.
    void decommitUnused();
    size_t bytesInUse() const { return _heap.bytesInUse(); }
    const PageRegionAllocator& pages() const { return *_pages; }

private:
    PageRegionAllocator* _pages; // one reference held by the heap, one here for the process
    BoundaryTagHeap _heap;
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
