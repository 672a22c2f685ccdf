// LocalPacketSource: the seam through which the fetcher reaches the local
// packet database plug-in. The fetcher routes a request to it whenever it is
// loaded and initialised, whatever the network switch says, so a
// configuration with the plug-in and no network still loads. The plug-in
// completes each dispatched request exactly once, from its reader thread,
// through PacketSink.
#pragma once

#include "common/base/Status.h"

#include <cstddef>

class MemoryBlock;
struct PacketRequest;

class PacketSink {
public:
    virtual ~PacketSink() = default;
    // A node data buffer for the request's node, or null.
    virtual MemoryBlock* allocateFor(PacketRequest* record, size_t size) = 0;
    // The request's outcome; body may be null and keeps the caller's reference.
    virtual void onPacketArrived(PacketRequest* record, Status status, MemoryBlock* body) = 0;
};

class LocalPacketSource {
public:
    virtual ~LocalPacketSource() = default;
    // Loaded and initialised: requests go here instead of the network.
    virtual bool ready() const = 0;
    // Queues the request; 0, or a failure (then it will not complete it).
    virtual Status dispatch(PacketRequest* record, PacketSink* sink) = 0;
    // Returns once every dispatched request has completed: the sink's owner
    // calls it before it goes away.
    virtual void drain() { }
};
