#include "data/PacketRequestQueue.h"

#include "common/base/CellPool.h"
#include "common/dbase/DiskCache.h"
#include "data/CacheNode.h"
#include "data/PacketFetcher.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <new>

namespace {

// The records of every queue and of the fetcher's in-flight lists. Made on
// first use under the global lock, never destroyed: records outlive queues
// while the fetcher hands them from list to list.
CellPool* requestPool()
{
    static std::atomic<CellPool*> pool { nullptr };
    CellPool* made = pool.load(std::memory_order_acquire);
    if (made)
        return made;
    lockGlobal();
    made = pool.load(std::memory_order_relaxed);
    if (!made) {
        made = new CellPool(sizeof(PacketRequest), 0, nullptr);
        pool.store(made, std::memory_order_release);
    }
    unlockGlobal();
    return made;
}

thread_local uint32_t tQueueHolds = 0;

// Bands strictly above band whose mask bits are set.
uint64_t bandsAbove(uint64_t mask, uint32_t band)
{
    return band >= 63 ? 0 : mask >> (band + 1) << (band + 1);
}

} // namespace

PacketRequestQueue::PacketRequestQueue(PacketFetcher* fetcher, uint8_t channelBit, uint32_t capacity)
    : channelBit_(channelBit)
    , fetcher_(fetcher)
    , bandShift_(fetcher->bandShift())
    , bandCount_(fetcher->bandCount())
    , capacity_(capacity)
{
    assert(capacity >= 1);
    assert(bandCount_ >= 1 && bandCount_ <= 64);
    requestPool();
    // A flush reports at most every request; evictions add one report per
    // request made during a hold. Reserved now so that a hold rarely allocates.
    pending_.reserve(2 * static_cast<size_t>(capacity));
}

PacketRequestQueue::~PacketRequestQueue()
{
    flush();
}

uint32_t PacketRequestQueue::holdsOnThisThread()
{
    return tQueueHolds;
}

void PacketRequestQueue::lock()
{
    lock_.lock();
    ++holds_;
    ++tQueueHolds;
}

void PacketRequestQueue::unlock()
{
    assert(holds_ > 0 && tQueueHolds > 0);
    --tQueueHolds;
    if (--holds_ > 0 || pending_.empty()) {
        lock_.unlock();
        return;
    }
    std::vector<Report> reports;
    reports.swap(pending_);
    lock_.unlock();
    sendReports(reports);
    // The emptied buffer keeps its room and goes back for the next reports,
    // so the lock is never held around an allocation.
    // (Reports are gathered only by a holder and sent at its last unlock, so
    // the buffer is empty whenever nobody holds the lock.)
    reports.clear();
    lock_.lock();
    if (pending_.empty() && pending_.capacity() < reports.capacity())
        pending_.swap(reports);
    lock_.unlock();
}

void PacketRequestQueue::sendReports(std::vector<Report>& reports)
{
    std::stable_sort(reports.begin(), reports.end(),
        [](const Report& a, const Report& b) { return std::less<NodeOwner*>()(a.owner, b.owner); });
    std::vector<CacheNode*> nodes;
    nodes.reserve(reports.size());
    for (size_t start = 0; start < reports.size();) {
        size_t end = start;
        nodes.clear();
        while (end < reports.size() && reports[end].owner == reports[start].owner)
            nodes.push_back(reports[end++].node);
        if (reports[start].owner)
            reports[start].owner->clearNodeFlags(channelBit_, nodes.data(), static_cast<uint32_t>(nodes.size()));
        start = end;
    }
}

PacketRequest* PacketRequestQueue::makeRequest(
    NodeOwner* owner, CacheNode* node, int8_t priority, bool synchronous, uint16_t source)
{
    const uint32_t band = bandOf(priority, bandShift_);
    lock();
    PacketRequest* request = nullptr;
    if (count_ < capacity_) {
        request = static_cast<PacketRequest*>(requestPool()->allocate(sizeof(PacketRequest)));
    } else if (const uint64_t less = bandsAbove(nonEmpty_, band)) {
        // The least urgent occupied band gives up its newest request.
        const uint32_t victimBand = 63u - static_cast<uint32_t>(std::countl_zero(less));
        request = bands_[victimBand].first;
        unlinkFromBand(request, victimBand);
        closeEntry(request);
        pending_.push_back({ request->owner, request->node });
    }
    if (request)
        *request = PacketRequest { nullptr, nullptr, this, owner, node, priority, synchronous, source, nullptr };
    unlock();
    return request;
}

void PacketRequestQueue::insert(PacketRequest* request)
{
    assert(request->queue == this);
    const uint32_t band = bandOf(request->priority, bandShift_);
    lock();
    Band& list = bands_[band];
    request->previous = nullptr;
    request->next = list.first;
    if (list.first)
        list.first->previous = request;
    else
        list.last = request;
    list.first = request;
    ++list.count;
    nonEmpty_ |= uint64_t(1) << band;
    ++count_;
    unlock();
}

PacketRequest* PacketRequestQueue::oldestFrom(uint32_t band)
{
    const uint64_t from = band >= 64 ? 0 : nonEmpty_ >> band << band;
    if (!from)
        return nullptr;
    return bands_[std::countr_zero(from)].last;
}

PacketRequest* PacketRequestQueue::first()
{
    lock();
    PacketRequest* request = oldestFrom(0);
    unlock();
    return request;
}

PacketRequest* PacketRequestQueue::next(PacketRequest* request)
{
    lock();
    PacketRequest* after = request->previous;
    if (!after)
        after = oldestFrom(bandOf(request->priority, bandShift_) + 1);
    unlock();
    return after;
}

void PacketRequestQueue::remove(PacketRequest* request)
{
    lock();
    unlinkFromBand(request, bandOf(request->priority, bandShift_));
    unlock();
}

void PacketRequestQueue::unlinkFromBand(PacketRequest* request, uint32_t band)
{
    Band& list = bands_[band];
    assert(list.count > 0 && count_ > 0);
    if (request->previous)
        request->previous->next = request->next;
    else
        list.first = request->next;
    if (request->next)
        request->next->previous = request->previous;
    else
        list.last = request->previous;
    request->next = request->previous = nullptr;
    if (--list.count == 0)
        nonEmpty_ &= ~(uint64_t(1) << band);
    --count_;
}

void PacketRequestQueue::closeEntry(PacketRequest* request)
{
    if (request->diskEntry && fetcher_->diskCache())
        fetcher_->diskCache()->closeEntry(request->diskEntry);
    request->diskEntry = nullptr;
}

void PacketRequestQueue::release(PacketRequest* request)
{
    if (!request)
        return;
    closeEntry(request);
    requestPool()->free(request);
}

void PacketRequestQueue::flush()
{
    lock();
    for (uint32_t band = 0; band < bandCount_; ++band) {
        while (PacketRequest* request = bands_[band].last) {
            unlinkFromBand(request, band);
            pending_.push_back({ request->owner, request->node });
            release(request);
        }
    }
    assert(count_ == 0 && nonEmpty_ == 0);
    unlock();
}

uint32_t PacketRequestQueue::count()
{
    lock();
    const uint32_t n = count_;
    unlock();
    return n;
}
