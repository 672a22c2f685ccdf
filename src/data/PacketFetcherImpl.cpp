#include "data/PacketFetcherImpl.h"

#include "common/base/Clock.h"
#include "common/base/MemoryBlock.h"
#include "common/registry/Value.h"
#include "data/CacheNode.h"
#include "data/CacheNodetype.h"
#include "data/NodeCache.h"
#include "data/PacketRequestQueue.h"
#include "platform/waker/Waker.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstring>

namespace {

// Request names and host texts longer than this are not sent.
constexpr size_t kFetcherNameCapacity = 260;

DiskCacheId diskIdOf(const CacheNode* node)
{
    DiskCacheId id;
    std::copy(std::begin(node->id.words), std::end(node->id.words), id.words);
    return id;
}

uint64_t roundUp(uint64_t size, uint64_t alignment)
{
    return alignment ? (size + alignment - 1) / alignment * alignment : size;
}

uint16_t portOf(int32_t port)
{
    return static_cast<uint16_t>(std::clamp(port, 0, 65535));
}

CacheNodetype* nodeTypeOf(const CacheNode* node)
{
    return node->type ? node->type : findCacheNodetype(static_cast<uint16_t>(node->id.words[0] >> 16));
}

DiskCache* openDiskCache(const FetcherEnvironment& environment)
{
    return new DiskCache(environment.cacheDirectory, environment.diskUsageBytes, environment.diskOptions);
}

} // namespace

bool PacketFetcherImpl::isTransient(Status status)
{
    // A time-out or a lost connection says nothing about the item itself.
    return status == kStatusSuccess || status == kErrHostnameInvalid || status == kErrConnectFailed
        || status == kErrNotConnected || status == kErrReceiveTimeout;
}

PacketFetcherImpl::PacketFetcherImpl(
    NodeCache& cache, std::shared_ptr<FetcherSettingsBox> settings, FetcherEnvironment environment)
    : PacketFetcher(settings->current()->priorityBandsLog2, openDiskCache(environment))
    , cache_(cache)
    , settings_(std::move(settings))
    , environment_(std::move(environment))
    , disk_(diskCache())
{
    if (!environment_.makeConnection)
        environment_.makeConnection = [](std::u16string_view host, uint16_t port, BufferAllocator* allocator) {
            return createHttpServer(host, port, allocator);
        };
    if (!environment_.clock)
        environment_.clock = getSeconds;
    if (!environment_.wakeMainThread)
        environment_.wakeMainThread = [] {
            // Nobody polls the waker before the main loop has named its thread.
            if (mainThreadId.load(std::memory_order_relaxed) != 0)
                mainThreadWaker().wake();
        };

    const std::shared_ptr<const FetcherSettings> current = settings_->current();
    serverHost_ = current->serverHost();
    serverPort_ = portOf(current->port);
    servedLocally_ = localSourceReady();
    source_ = servedLocally_ ? disk_->registerSource(u"qffdb", 0) : disk_->registerSource(serverHost_, serverPort_);
    connections_ = makeConnections(*current);

    const uint32_t diskCapacity = static_cast<uint32_t>(std::clamp(current->maxQueuedDisk, 4, 256));
    const uint32_t netCapacity = static_cast<uint32_t>(std::clamp(current->maxQueuedNet, 2, 256));
    for (int i = 0; i < 3; ++i) {
        const auto channel = static_cast<uint8_t>(1 << i);
        pairs_[i].disk = std::make_unique<PacketRequestQueue>(this, channel, diskCapacity);
        pairs_[i].net = std::make_unique<PacketRequestQueue>(this, channel, netCapacity);
    }
    writer_ = std::thread([this] { writeToDisk(); });
}

PacketFetcherImpl::~PacketFetcherImpl()
{
    setRunning(false);
    // What the plug-in still reads arrives here: wait for it before the
    // deliveries are drained, or its completions would find us gone.
    if (environment_.localSource)
        environment_.localSource->drain();
    // Dropping the connections completes whatever they still carry; queued
    // requests land in the delivery list, blocking ones are delivered.
    Connections old;
    {
        std::lock_guard<std::mutex> hold(lock_);
        old.swap(connections_);
    }
    old.clear();
    std::deque<Delivery> undelivered;
    {
        std::lock_guard<std::mutex> hold(lock_);
        undelivered.swap(deliveries_);
        inFlight_.clear();
    }
    for (Delivery& delivery : undelivered) {
        complete(delivery.record->owner, delivery.record->node, kErrConnectFailed, false);
        if (delivery.body)
            delivery.body->release();
        releaseRecord(delivery.record);
    }
    for (Pair& pair : pairs_) {
        pair.disk->flush();
        pair.net->flush();
    }
    // Nothing delivers any more: the writer stores what it still holds.
    {
        std::lock_guard<std::mutex> hold(writeLock_);
        stopWriter_ = true;
    }
    writesChanged_.notify_all();
    writer_.join();
    for (EntryHandle* handle : closings_)
        disk_->closeEntry(handle);
    for (auto& [node, handle] : openEntries_)
        disk_->closeEntry(handle);
    openEntries_.clear();
}

PacketFetcherImpl::Connections PacketFetcherImpl::makeConnections(const FetcherSettings& settings)
{
    // 0 gives one connection; anything above four (negative ones as unsigned) four.
    uint32_t count = static_cast<uint32_t>(settings.numServers);
    count = count == 0 ? 1 : std::min<uint32_t>(count, kMaxConnections);
    Connections made;
    for (uint32_t i = 0; i < count; ++i) {
        std::shared_ptr<mwHttpServer> connection(
            environment_.makeConnection(settings.serverHost(), portOf(settings.port), &responseAllocator_));
        if (connection) {
            connection->setTimeout(settings.responseTimeout);
            made.push_back(std::move(connection));
        }
    }
    return made;
}

bool PacketFetcherImpl::localSourceReady() const
{
    return environment_.localSource && environment_.localSource->ready();
}

PacketFetcherImpl::Connections PacketFetcherImpl::checkServerChange()
{
    const std::shared_ptr<const FetcherSettings> current = settings_->current();
    const std::u16string& host = current->serverHost();
    const uint16_t port = portOf(current->port);
    const bool local = localSourceReady();
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (host == serverHost_ && port == serverPort_ && local == servedLocally_)
            return {};
    }
    // The source and the connections change together: an answer from the old
    // host must never be stored under the new host's source. Requests already
    // sent keep the source they were sent with.
    Connections fresh = makeConnections(*current);
    const uint16_t source = local ? disk_->registerSource(u"qffdb", 0) : disk_->registerSource(host, port);
    std::lock_guard<std::mutex> hold(lock_);
    connections_.swap(fresh);
    roundRobin_ = 0;
    source_ = source;
    serverHost_ = host;
    serverPort_ = port;
    servedLocally_ = local;
    return fresh;
}

Status PacketFetcherImpl::enqueue(NodeOwner* owner, CacheNode* node, int8_t priority)
{
    PacketRequestQueue* queue;
    uint16_t source;
    {
        std::lock_guard<std::mutex> hold(lock_);
        const Pair& pair = pairs_[filling_];
        queue = node->diskState.load() == kDiskStateAbsent ? pair.net.get() : pair.disk.get();
        source = source_;
    }
    queue->lock();
    PacketRequest* record = queue->makeRequest(owner, node, priority, false, source);
    if (record)
        queue->insert(record);
    queue->unlock();
    if (record)
        owner->setNodeFlags(queue->channelBit(), &node, 1);
    return kStatusSuccess;
}

void PacketFetcherImpl::pump()
{
    Pair* released = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (pairs_[filling_].disk->count() + pairs_[filling_].net->count() > 0) {
            std::swap(filling_, handedOver_);
            swappedThisFrame_ = false;
            released = &pairs_[filling_];
        }
    }
    // What the worker did not take in time is dropped; the traversal asks again.
    if (released) {
        released->disk->flush();
        released->net->flush();
    }
    if (pool_)
        pool_->wake();
    else
        pumpWork();
}

uint8_t PacketFetcherImpl::queueChannel()
{
    std::lock_guard<std::mutex> hold(lock_);
    return pairs_[filling_].disk->channelBit();
}

void PacketFetcherImpl::checkpointDiskCache()
{
    disk_->checkpoint();
}

void PacketFetcherImpl::resizeDiskCache(int32_t megabytes)
{
    disk_->resize(uint64_t(std::max(megabytes, 0)) << 20);
}

void PacketFetcherImpl::setRunning(bool running)
{
    if (running && !pool_) {
        const int32_t rate = settings_->current()->rate;
        pool_ = std::make_unique<WorkerPool>(this, 1);
        pool_->setPeriod(rate < 1 ? WorkerPool::kWaitForever : 1000 / rate);
        pool_->start();
        std::lock_guard<std::mutex> hold(wakeLock_);
        wakeable_ = pool_.get();
    } else if (!running && pool_) {
        {
            std::lock_guard<std::mutex> hold(wakeLock_);
            wakeable_ = nullptr;
        }
        pool_->stop();
        pool_.reset();
        // Flushing reports to the owner, whose lock comes before ours: so the
        // queues are flushed with the fetcher lock released.
        for (Pair& pair : pairs_) {
            pair.disk->flush();
            pair.net->flush();
        }
    }
}

bool PacketFetcherImpl::isRunning()
{
    return pool_ != nullptr;
}

void PacketFetcherImpl::setWorkerPeriod(double spentSeconds, int32_t rate)
{
    if (!pool_)
        return;
    if (rate < 1) {
        pool_->setPeriod(WorkerPool::kWaitForever);
        return;
    }
    const double milliseconds = (1.0 / rate - spentSeconds) * 1000.0;
    pool_->setPeriod(static_cast<int32_t>(std::clamp(milliseconds, 0.0, 1000.0)));
}

bool PacketFetcherImpl::pumpWork()
{
    const std::shared_ptr<const FetcherSettings> settings = settings_->current();
    const double start = environment_.clock();
    const double probeEnd = start + settings->probeBudget();
    const double passEnd = start + settings->passBudget();
    checkServerChange(); // old connections are dropped here, with no lock held

    Pair* left = nullptr;
    PacketRequestQueue* diskQueue;
    PacketRequestQueue* netQueue;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (pumping_.fetch_add(1) == 0 && !swappedThisFrame_) {
            swappedThisFrame_ = true;
            std::swap(handedOver_, serviced_);
            left = &pairs_[handedOver_];
        }
        diskQueue = pairs_[serviced_].disk.get();
        netQueue = pairs_[serviced_].net.get();
    }
    // The pair that left the serviced role is this worker's alone until a
    // frame fills it again, so it is flushed without the fetcher lock: a
    // flush reports to the owner.
    if (left) {
        left->disk->flush();
        left->net->flush();
    }

    bool deliveriesWaiting;
    {
        std::lock_guard<std::mutex> hold(lock_);
        deliveriesWaiting = !deliveries_.empty();
    }
    // A finished download is delivered even when nothing is queued: the frame
    // that waits for it queues nothing more for that node.
    if (diskQueue->count() == 0 && netQueue->count() == 0 && !deliveriesWaiting) {
        setWorkerPeriod(0, settings->rate);
        pumping_.fetch_sub(1);
        return false;
    }

    const uint8_t channel = diskQueue->channelBit();
    // A node that failed for the run is never asked again, whatever records
    // for it are still queued from earlier frames.
    auto idle = [](CacheNode* node) {
        return !node->has(kNodeLoaded | kNodeRequested | kNodeFailed) && node->referenceCount.load() > 0;
    };

    // Disk probes, within the probe budget.
    std::vector<PacketRequest*> misses;
    diskQueue->lock();
    for (PacketRequest* record = diskQueue->first(); record;) {
        PacketRequest* next = diskQueue->next(record);
        CacheNode* node = record->node;
        const uint8_t state = node->diskState.load();
        if (state == kDiskStatePresent || !idle(node)) {
            record = next;
            continue;
        }
        if (state == kDiskStateUnknown) {
            EntryHandle* handle = nullptr;
            if (disk_->openEntry(record->source, diskIdOf(node), &handle) == kStatusSuccess) {
                record->diskEntry = handle;
                node->diskState.store(kDiskStatePresent);
            } else {
                node->diskState.store(kDiskStateAbsent);
            }
        }
        if (node->diskState.load() == kDiskStateAbsent) {
            diskQueue->remove(record);
            misses.push_back(record);
        }
        record = next;
        if (environment_.clock() > probeEnd)
            break;
    }
    diskQueue->unlock();
    for (PacketRequest* record : misses) {
        record->queue = netQueue;
        netQueue->insert(record);
    }

    // Network requests: each sent in queue order while fewer than
    // maxActiveNet are in flight (an answer counts until it is delivered).
    auto send = [&](PacketRequest* record) {
        CacheNode* node = record->node;
        {
            std::lock_guard<std::mutex> hold(lock_);
            inFlight_.push_back(record);
        }
        if (dispatch(record) != kStatusSuccess) {
            {
                std::lock_guard<std::mutex> hold(lock_);
                inFlight_.erase(std::remove(inFlight_.begin(), inFlight_.end(), record), inFlight_.end());
            }
            releaseRecord(record);
            releaseWaiter(node);
        }
    };
    auto sendWhileRoom = [&] {
        size_t room;
        {
            std::lock_guard<std::mutex> hold(lock_);
            const size_t limit = static_cast<size_t>(std::max(settings->maxActiveNet, 0));
            room = inFlight_.size() < limit ? limit - inFlight_.size() : 0;
        }
        if (room == 0)
            return;
        std::vector<PacketRequest*> taken;
        netQueue->lock();
        for (PacketRequest* record = netQueue->first(); record && taken.size() < room;) {
            PacketRequest* next = netQueue->next(record);
            if (idle(record->node)) {
                netQueue->remove(record);
                taken.push_back(record);
            }
            record = next;
        }
        netQueue->unlock();
        for (PacketRequest* record : taken) {
            CacheNode* node = record->node;
            record->owner->markRequested(channel, &node, 1);
            send(record);
        }
    };
    const bool networkUsable = settings->enableNetwork || localSourceReady();

    // Finished downloads, oldest first: at least one, then more while the
    // pass budget lasts. Delivering only one per pass would leave the rest
    // holding their places among the requests in flight, so the connections
    // would idle while answers wait for passes. The place a delivery frees
    // goes to the next request before the packet is built, so the server
    // answers while the worker builds; each answer wakes the worker (so it
    // does not wait for the next frame).
    bool delivered = false;
    for (;;) {
        Delivery delivery {};
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (deliveries_.empty())
                break;
            delivery = deliveries_.front();
            deliveries_.pop_front();
            inFlight_.erase(std::remove(inFlight_.begin(), inFlight_.end(), delivery.record), inFlight_.end());
        }
        delivered = true;
        if (networkUsable)
            sendWhileRoom();
        CacheNode* node = delivery.record->node;
        deliverPacket(delivery.record, delivery.status, delivery.body);
        if (delivery.body)
            delivery.body->release();
        releaseRecord(delivery.record);
        releaseWaiter(node);
        if (environment_.clock() > passEnd)
            break;
    }
    // What arrived is built now: a frame shows it (the wake at its arrival
    // may have drawn that frame before). Answers the budget left waiting,
    // and the disk loads a delivering turn skips, are the next turn's,
    // which need not wait for a frame.
    if (delivered) {
        wakeMainThread();
        if (waitingDeliveries() != 0 || diskQueue->count() != 0)
            wakeWorker();
    }

    if (!networkUsable) {
        std::vector<PacketRequest*> taken;
        netQueue->lock();
        for (PacketRequest* record = netQueue->first(); record;) {
            PacketRequest* next = netQueue->next(record);
            netQueue->remove(record);
            taken.push_back(record);
            record = next;
        }
        netQueue->unlock();
        for (PacketRequest* record : taken) {
            CacheNode* node = record->node;
            if (idle(node)) {
                record->owner->markRequested(channel, &node, 1);
                complete(record->owner, node, kErrIoFailed, true);
            } else {
                // Removed without a flush: its channel bit goes here, or the
                // traversal would never ask for it again.
                record->owner->clearNodeFlags(channel, &node, 1);
            }
            releaseRecord(record);
            releaseWaiter(node);
        }
    } else {
        sendWhileRoom();
    }

    // Disk loads, within the pass budget, unless downloads were delivered.
    if (!delivered) {
        std::vector<PacketRequest*> hits;
        diskQueue->lock();
        for (PacketRequest* record = diskQueue->first(); record; record = diskQueue->next(record))
            if (record->node->diskState.load() == kDiskStatePresent && idle(record->node))
                hits.push_back(record);
        diskQueue->unlock();
        uint32_t loaded = 0;
        size_t taken = 0;
        for (PacketRequest* record : hits) {
            ++taken;
            diskQueue->remove(record);
            CacheNode* node = record->node;
            record->owner->markRequested(channel, &node, 1);
            CacheNodetype* type = nodeTypeOf(node);
            if (type && type->preferNetwork()) {
                if (record->diskEntry)
                    disk_->closeEntry(record->diskEntry);
                record->diskEntry = nullptr;
                send(record);
            } else {
                if (loadFromDiskCache(record) == kStatusSuccess)
                    ++loaded;
                releaseRecord(record);
                releaseWaiter(node);
            }
            if (environment_.clock() > passEnd)
                break;
        }
        if (loaded)
            wakeMainThread();
        // Hits the budget left queued are the next turn's at once: served
        // one budget per frame they would be dropped at the next hand-over.
        if (taken < hits.size())
            wakeWorker();
    }

    setWorkerPeriod(environment_.clock() - start, settings->rate);
    pumping_.fetch_sub(1);
    return true;
}

Status PacketFetcherImpl::request(NodeOwner* owner, CacheNode* node)
{
    checkServerChange();
    if (node->referenceCount.load() == 0)
        return kErrInvalidArgument;
    if (node->has(kNodeLoaded))
        return kStatusSuccess;
    {
        std::lock_guard<std::mutex> hold(waitLock_);
        if (abandonWaits_)
            return kErrReceiveTimeout;
    }

    const std::shared_ptr<const FetcherSettings> settings = settings_->current();
    const auto waitDeadline = std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(2 * settings->responseTimeout + 5));
    auto waitFor = [&](CacheNode* waited) {
        std::unique_lock<std::mutex> hold(waitLock_);
        if (!waitDone_.wait_until(hold, waitDeadline, [&] { return waitedNode_ != waited || abandonWaits_; })
            || abandonWaits_) {
            waitedNode_ = nullptr; // the request still completes, later, on its own
            return kErrReceiveTimeout;
        }
        return kStatusSuccess;
    };
    auto setWaited = [&](CacheNode* waited) {
        std::lock_guard<std::mutex> hold(waitLock_);
        waitedNode_ = waited;
    };

    if (node->has(kNodeRequested)) {
        // Whoever ends that request releases this caller; the flag is read
        // again after the node is named, since the end may come in between.
        setWaited(node);
        if (!node->has(kNodeRequested)) {
            releaseWaiter(node);
            return kStatusSuccess;
        }
        return waitFor(node);
    }

    // The record outlives a caller that stops waiting: the completion frees it.
    auto* record = new PacketRequest { nullptr, nullptr, nullptr, owner, node, 0, true, currentSource(), nullptr };
    owner->markRequested(0, &node, 1);
    if (node->diskState.load() == kDiskStateUnknown) {
        EntryHandle* handle = nullptr;
        if (disk_->openEntry(record->source, diskIdOf(node), &handle) == kStatusSuccess) {
            record->diskEntry = handle;
            node->diskState.store(kDiskStatePresent);
        } else {
            node->diskState.store(kDiskStateAbsent);
        }
    }
    const bool networkUsable = settings->enableNetwork || localSourceReady();
    CacheNodetype* type = nodeTypeOf(node);
    if (node->diskState.load() == kDiskStatePresent && !(type && type->preferNetwork() && networkUsable)) {
        loadFromDiskCache(record);
        releaseRecord(record);
        return kStatusSuccess;
    }
    if (!networkUsable) {
        complete(owner, node, kErrIoFailed, true);
        releaseRecord(record);
        return kStatusSuccess;
    }
    if (record->diskEntry) {
        disk_->closeEntry(record->diskEntry);
        record->diskEntry = nullptr;
    }
    setWaited(node);
    if (dispatch(record) != kStatusSuccess) {
        setWaited(nullptr);
        releaseRecord(record);
        return kStatusSuccess;
    }
    return waitFor(node);
}

void PacketFetcherImpl::abandonBlockingRequests(bool abandon)
{
    std::lock_guard<std::mutex> hold(waitLock_);
    abandonWaits_ = abandon;
    waitDone_.notify_all();
}

Status PacketFetcherImpl::dispatch(PacketRequest* record)
{
    if (localSourceReady()) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            record->source = source_;
        }
        const Status status = environment_.localSource->dispatch(record, this);
        if (status != kStatusSuccess)
            complete(record->owner, record->node, status, false);
        return status;
    }
    return dispatchHttp(record, *settings_->current());
}

Status PacketFetcherImpl::dispatchHttp(PacketRequest* record, const FetcherSettings& settings)
{
    std::shared_ptr<mwHttpServer> connection;
    std::u16string host;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!connections_.empty()) {
            connection = connections_[roundRobin_ % connections_.size()];
            roundRobin_ = (roundRobin_ + 1) % connections_.size();
        }
        // The answer is stored under the source of the host it comes from.
        record->source = source_;
        host = serverHost_;
    }
    if (host.size() >= kFetcherNameCapacity - 1)
        host.clear();
    char16_t name[kFetcherNameCapacity] = {};
    CacheNodetype* type = nodeTypeOf(record->node);
    if (!type || !type->requestName(record->node->id, name, kFetcherNameCapacity))
        name[0] = 0;
    const std::u16string_view requestName(name);
    const bool noPrefix = (!host.empty() && host.back() == u'/') || requestName.empty() || requestName[0] == u'/';
    const std::u16string url = (noPrefix ? u"" : u"/") + std::u16string(requestName);

    HttpRequest* request = connection
        ? connection->createRequest(HttpRequest::kVerbGet, url, reinterpret_cast<uintptr_t>(record))
        : nullptr;
    if (!request) {
        complete(record->owner, record->node, kErrHostnameInvalid, false);
        return kErrHostnameInvalid;
    }
    if (!settings.cookieName.empty() && !settings.cookieValue.empty()) {
        request->addCookie(settings.cookieName, settings.cookieValue);
        if (!settings.cookieName1.empty() && !settings.cookieValue1.empty())
            request->addCookie(settings.cookieName1, settings.cookieValue1);
        request->addCookie(u"State", u"1");
    }
    // Setting the time-out has the connection's receive loop measure its
    // waits again (a wake of another thread): only when it changed.
    if (connection->getTimeout() != settings.responseTimeout)
        connection->setTimeout(settings.responseTimeout);
    const Status status = connection->send(request, &completion_, 0);
    if (status != kStatusSuccess) {
        request->release();
        complete(record->owner, record->node, status, false);
    }
    return status;
}

MemoryBlock* PacketFetcherImpl::allocateNodeBuffer(CacheNode* node, size_t size)
{
    if (size > kMaxBodyBytes)
        return nullptr;
    const uint32_t alignment = disk_->bufferAlignment();
    CacheNodetype* type = nodeTypeOf(node);
    if (!type)
        return nullptr;
    return type->allocateData(cache_, *node, roundUp(std::max<size_t>(size, 1), alignment), alignment);
}

MemoryBlock* PacketFetcherImpl::ResponseAllocator::allocate(HttpRequest* request, size_t size)
{
    auto* record = reinterpret_cast<PacketRequest*>(request->getUserValue());
    return record ? fetcher_.allocateNodeBuffer(record->node, size) : nullptr;
}

MemoryBlock* PacketFetcherImpl::allocateFor(PacketRequest* record, size_t size)
{
    return allocateNodeBuffer(record->node, size);
}

void PacketFetcherImpl::Completion::onComplete(HttpRequest* request, uintptr_t)
{
    fetcher_.onPacketArrived(
        reinterpret_cast<PacketRequest*>(request->getUserValue()), request->getStatus(), request->getResponseBody());
}

void PacketFetcherImpl::onPacketArrived(PacketRequest* record, Status status, MemoryBlock* body)
{
    if (record->synchronous) {
        CacheNode* node = record->node;
        deliverPacket(record, status, body);
        releaseRecord(record);
        wakeMainThread();
        releaseWaiter(node); // last: the caller may tear everything down once released
        return;
    }
    if (body)
        body->addRef();
    {
        std::lock_guard<std::mutex> hold(lock_);
        deliveries_.push_back({ record, status, body });
    }
    arrivals_.notify_all();
    wakeWorker();
    wakeMainThread();
}

void PacketFetcherImpl::deliverPacket(PacketRequest* record, Status status, MemoryBlock* body)
{
    NodeOwner* owner = record->owner;
    CacheNode* node = record->node;
    CacheNodetype* type = nodeTypeOf(node);
    const DiskCacheId id = diskIdOf(node);
    const bool preferNetwork = type && type->preferNetwork();
    MemoryBlock* cached = nullptr;
    EntryHandle* cachedEntry = nullptr;
    std::unique_ptr<DiskWrite> write;

    if (status == kStatusSuccess && !body)
        status = kErrInvalidResponse; // an empty answer is no packet

    if (status != kStatusSuccess) {
        // The server's copy is preferred but failed: fall back to the disk's.
        if (!(node->diskState.load() == kDiskStatePresent && preferNetwork)) {
            complete(owner, node, status, !isTransient(status));
            return;
        }
        cachedEntry = record->diskEntry;
        record->diskEntry = nullptr;
        Status fallback = cachedEntry ? kStatusSuccess : disk_->openEntry(record->source, id, &cachedEntry);
        if (fallback == kStatusSuccess) {
            const uint32_t size = disk_->validateHandle(cachedEntry);
            cached = size ? allocateNodeBuffer(node, size) : nullptr;
            if (!cached) {
                fallback = kErrIoFailed;
            } else {
                DiskCacheBuffer buffer { static_cast<uint8_t*>(cached->data), 0, static_cast<uint32_t>(cached->size) };
                fallback = disk_->readEntry(cachedEntry, buffer);
                cached->size = buffer.length;
            }
        }
        if (fallback != kStatusSuccess) {
            if (cachedEntry)
                disk_->closeEntry(cachedEntry);
            if (cached)
                cached->release();
            complete(owner, node, fallback, !isTransient(fallback));
            return;
        }
        body = cached;
        rememberEntry(node, cachedEntry);
    } else {
        const std::shared_ptr<const FetcherSettings> settings = settings_->current();
        bool fromLocalSource;
        {
            std::lock_guard<std::mutex> hold(lock_);
            fromLocalSource = servedLocally_ && record->source == source_;
        }
        const bool store = (type && type->useDiskCache()) || settings->persistenceOverride
            || (fromLocalSource && settings->qffdbUseDiskCache);
        if (store) {
            if (record->diskEntry) {
                disk_->closeEntry(record->diskEntry);
                record->diskEntry = nullptr;
            }
            // Building the referent descrambles the body in place.
            write = copyForDisk(record, *body, node->diskState.load() == kDiskStatePresent && preferNetwork);
        }
    }

    status = owner->populateNode(node, body);
    if (status != kStatusSuccess) {
        closeNodeEntry(owner, node);
        if (disk_->deleteEntry(record->source, id) == kStatusSuccess)
            node->diskState.store(kDiskStateAbsent);
    } else if (write) {
        // Before the node is loaded, so that it cannot let go of its entry unseen.
        queueDiskWrite(std::move(write));
    }
    if (cached)
        cached->release();
    complete(owner, node, status, !isTransient(status));
}

Status PacketFetcherImpl::loadFromDiskCache(PacketRequest* record)
{
    NodeOwner* owner = record->owner;
    CacheNode* node = record->node;
    const DiskCacheId id = diskIdOf(node);
    Status status = kStatusSuccess;
    if (!record->diskEntry) {
        EntryHandle* handle = nullptr;
        status = disk_->openEntry(record->source, id, &handle);
        if (status != kStatusSuccess) {
            disk_->deleteEntry(record->source, id);
            node->diskState.store(kDiskStateAbsent);
            complete(owner, node, status, false);
            return status;
        }
        record->diskEntry = handle;
    }
    EntryHandle* handle = record->diskEntry;
    record->diskEntry = nullptr;
    const uint32_t size = disk_->validateHandle(handle);
    MemoryBlock* buffer = size ? allocateNodeBuffer(node, size) : nullptr;
    if (!buffer) {
        status = kErrIoFailed;
    } else {
        DiskCacheBuffer read { static_cast<uint8_t*>(buffer->data), 0, static_cast<uint32_t>(buffer->size) };
        status = disk_->readEntry(handle, read);
        if (status == kStatusSuccess) {
            buffer->size = read.length;
            status = owner->populateNode(node, buffer);
        }
    }
    if (status == kStatusSuccess) {
        rememberEntry(node, handle);
    } else {
        // Every failure on the disk path is transient: the node is fetched
        // from the network next time.
        disk_->closeEntry(handle);
        disk_->deleteEntry(record->source, id);
        node->diskState.store(kDiskStateAbsent);
    }
    complete(owner, node, status, false);
    if (buffer)
        buffer->release();
    return status;
}

std::unique_ptr<PacketFetcherImpl::DiskWrite> PacketFetcherImpl::copyForDisk(
    PacketRequest* record, const MemoryBlock& body, bool replaces)
{
    const auto length = static_cast<uint32_t>(body.size);
    const uint32_t alignment = std::max<uint32_t>(disk_->bufferAlignment(), 1);
    const auto capacity = static_cast<uint32_t>(roundUp(std::max<uint32_t>(length, 1), alignment));
    std::unique_ptr<uint8_t[], FreeBytes> data(static_cast<uint8_t*>(std::aligned_alloc(alignment, capacity)));
    if (!data)
        return nullptr;
    std::memcpy(data.get(), body.data, length);
    std::memset(data.get() + length, 0, capacity - length);
    return std::unique_ptr<DiskWrite>(new DiskWrite {
        record->node, record->source, diskIdOf(record->node), replaces, length, capacity, std::move(data) });
}

void PacketFetcherImpl::queueDiskWrite(std::unique_ptr<DiskWrite> write)
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        pendingWrites_.emplace(write->node, write.get());
    }
    const size_t bytes = write->capacity;
    std::unique_lock<std::mutex> hold(writeLock_);
    // The delivery waits for the writer rather than pile up copies; a write
    // alone is let in whatever its size.
    ++waitingForRoom_;
    writesChanged_.wait(hold,
        [&] { return pendingWriteBytes_ == 0 || pendingWriteBytes_ + bytes <= environment_.maxPendingWriteBytes; });
    --waitingForRoom_;
    pendingWriteBytes_ += bytes;
    writes_.push_back(std::move(write));
    writesChanged_.notify_all();
}

void PacketFetcherImpl::writeToDisk()
{
    std::unique_lock<std::mutex> hold(writeLock_);
    for (;;) {
        writesChanged_.wait(hold, [&] { return stopWriter_ || !writes_.empty() || !closings_.empty(); });
        if (!closings_.empty()) {
            std::vector<EntryHandle*> closing;
            closing.swap(closings_);
            hold.unlock();
            for (EntryHandle* handle : closing)
                disk_->closeEntry(handle);
            hold.lock();
            continue;
        }
        if (writes_.empty())
            return; // stopping, with everything written and closed
        std::unique_ptr<DiskWrite> write = std::move(writes_.front());
        writes_.pop_front();
        hold.unlock();
        if (environment_.beforeDiskWrite)
            environment_.beforeDiskWrite();
        storeOnDisk(*write);
        const size_t bytes = write->capacity;
        write.reset();
        hold.lock();
        pendingWriteBytes_ -= bytes;
        writesChanged_.notify_all();
    }
}

void PacketFetcherImpl::storeOnDisk(DiskWrite& write)
{
    if (write.replaces)
        disk_->deleteEntry(write.source, write.id);
    EntryHandle* handle = nullptr;
    bool stored = false;
    if (disk_->storeEntry(write.source, write.id, write.length, &handle) == kStatusSuccess) {
        const DiskCacheBuffer buffer { write.data.get(), write.length, write.capacity };
        stored = disk_->writeEntry(handle, buffer) == kStatusSuccess;
        if (!stored) {
            disk_->closeEntry(handle);
            handle = nullptr;
            disk_->deleteEntry(write.source, write.id);
        }
    }
    // The node keeps its entry open while it is loaded, unless it let go of
    // the entry before it was written: then the bytes stay stored for
    // whoever asks for them next.
    EntryHandle* replaced = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (CacheNode* node = write.node) {
            auto [first, last] = pendingWrites_.equal_range(node);
            for (auto it = first; it != last; ++it)
                if (it->second == &write) {
                    pendingWrites_.erase(it);
                    break;
                }
            if (stored) {
                node->diskState.store(kDiskStatePresent);
                EntryHandle*& slot = openEntries_[node];
                replaced = slot;
                slot = handle;
                handle = nullptr;
            } else if (write.replaces) {
                node->diskState.store(kDiskStateAbsent);
            }
        }
    }
    if (replaced)
        disk_->closeEntry(replaced);
    if (handle)
        disk_->closeEntry(handle);
}

void PacketFetcherImpl::flushDiskWrites()
{
    std::unique_lock<std::mutex> hold(writeLock_);
    writesChanged_.wait(hold, [&] { return pendingWriteBytes_ == 0; });
}

size_t PacketFetcherImpl::pendingDiskWriteBytes()
{
    std::lock_guard<std::mutex> hold(writeLock_);
    return pendingWriteBytes_;
}

size_t PacketFetcherImpl::deliveriesWaitingForWriter()
{
    std::lock_guard<std::mutex> hold(writeLock_);
    return waitingForRoom_;
}

void PacketFetcherImpl::rememberEntry(CacheNode* node, EntryHandle* handle)
{
    EntryHandle* replaced = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock_);
        EntryHandle*& slot = openEntries_[node];
        replaced = slot;
        slot = handle;
    }
    if (replaced && replaced != handle)
        disk_->closeEntry(replaced);
}

void PacketFetcherImpl::closeNodeEntry(NodeOwner*, CacheNode* node)
{
    EntryHandle* handle = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // A write still pending forgets the node, which may be freed once
        // this returns; whether its bytes are on disk is asked again.
        auto [first, last] = pendingWrites_.equal_range(node);
        if (first != last) {
            for (auto it = first; it != last; ++it)
                it->second->node = nullptr;
            pendingWrites_.erase(first, last);
            node->diskState.store(kDiskStateUnknown);
        }
        auto found = openEntries_.find(node);
        if (found == openEntries_.end())
            return;
        handle = found->second;
        openEntries_.erase(found);
    }
    if (!handle)
        return;
    // The disk writer closes it: the cache's lock may be held through a
    // sync, and the frame's purge, which lets go of entries, must not wait
    // for the disk.
    {
        std::lock_guard<std::mutex> hold(writeLock_);
        closings_.push_back(handle);
    }
    writesChanged_.notify_all();
}

void PacketFetcherImpl::complete(NodeOwner* owner, CacheNode* node, Status status, bool permanent)
{
    assert(PacketRequestQueue::holdsOnThisThread() == 0);
    const NodeResult result { node, status, status != kStatusSuccess && permanent };
    owner->completeRequests(&result, 1);
}

void PacketFetcherImpl::releaseWaiter(CacheNode* node)
{
    std::lock_guard<std::mutex> hold(waitLock_);
    if (waitedNode_ == node) {
        waitedNode_ = nullptr;
        waitDone_.notify_all();
    }
}

void PacketFetcherImpl::releaseRecord(PacketRequest* record)
{
    if (record->queue) {
        record->queue->release(record);
        return;
    }
    if (record->diskEntry)
        disk_->closeEntry(record->diskEntry);
    delete record;
}

void PacketFetcherImpl::wakeMainThread()
{
    environment_.wakeMainThread();
}

void PacketFetcherImpl::wakeWorker()
{
    std::lock_guard<std::mutex> hold(wakeLock_);
    if (wakeable_)
        wakeable_->wake();
}

uint16_t PacketFetcherImpl::currentSource()
{
    std::lock_guard<std::mutex> hold(lock_);
    return source_;
}

size_t PacketFetcherImpl::connectionCount()
{
    std::lock_guard<std::mutex> hold(lock_);
    return connections_.size();
}

size_t PacketFetcherImpl::inFlightCount()
{
    std::lock_guard<std::mutex> hold(lock_);
    return inFlight_.size();
}

size_t PacketFetcherImpl::waitingDeliveries()
{
    std::lock_guard<std::mutex> hold(lock_);
    return deliveries_.size();
}

bool PacketFetcherImpl::hasOpenEntry(CacheNode* node)
{
    std::lock_guard<std::mutex> hold(lock_);
    return openEntries_.count(node) != 0;
}

bool PacketFetcherImpl::waitForDeliveries(size_t count, double seconds)
{
    std::unique_lock<std::mutex> hold(lock_);
    return arrivals_.wait_for(
        hold, std::chrono::duration<double>(seconds), [&] { return deliveries_.size() >= count; });
}
