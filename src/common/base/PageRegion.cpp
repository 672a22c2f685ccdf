/*
 * Manages the pages of one address range, which is reserved without access and made usable piece
 * by piece. allocate takes a free run from a circular list, splits off what it does not need and
 * commits the pages; release merges the pages with free neighbours and lists the result as the
 * newest run. Freed pages stay committed until decommit withdraws them, so a page can be free and
 * committed at once. The list links are page indices, with the index pageCount_ standing for the
 * sentinel.
 */
#include "common/base/PageRegion.h"

#include "common/base/Log.h"
#include "common/base/PageRegionAllocator.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sys/mman.h>

namespace {

constexpr uint32_t kCommitted = 1u << 0;
constexpr uint32_t kFree = 1u << 1;
constexpr uint32_t kBoundary = 1u << 2;

} // namespace

// The whole region starts as one free run. calloc leaves the committed bit clear on each page, and
// no address space is taken yet. Without descriptors the largest run is set to 0, so allocate
// returns null before touching pages_.
PageRegion::PageRegion(uint32_t pageCount)
    : pageCount_(pageCount)
    , largestFreeRun_(pageCount)
    , pages_(static_cast<PageDescriptor*>(std::calloc(size_t(pageCount) + 1, sizeof(PageDescriptor))))
{
    if (!pages_) {
        largestFreeRun_ = 0;
        return;
    }
    PageDescriptor& sentinel = pages_[pageCount_];
    sentinel.next = sentinel.previous = pageCount_;
    markFreeRun(0, pageCount_);
    appendFreeRun(0);
}

PageRegion::~PageRegion()
{
    if (base_)
        munmap(base_, size_t(pageCount_) * getPageSize());
    std::free(pages_);
}

// False for any address until reserve has set base_.
bool PageRegion::contains(const void* address) const
{
    const char* p = static_cast<const char*>(address);
    return base_ && p >= base_ && p < base_ + size_t(pageCount_) * getPageSize();
}

bool PageRegion::reserve()
{
    // PROT_NONE claims the addresses only; allocate opens pages with mprotect as they are needed.
    void* reserved = mmap(
        nullptr, size_t(pageCount_) * getPageSize(), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED) {
        logPrintf(gNoticeChannel, u"could not allocate region of %d pages, %d\n", int(pageCount_), errno);
        return false;
    }
    base_ = static_cast<char*>(reserved);
    return true;
}

// Writes the length at both ends, so that release can find a neighbouring run's extent from either
// side without walking it. length must be at least 1, or last would fall before first.
void PageRegion::markFreeRun(uint32_t first, uint32_t length)
{
    const uint32_t last = first + length - 1;
    pages_[first].flags |= kFree | kBoundary;
    pages_[first].value = length;
    pages_[last].flags |= kFree | kBoundary;
    pages_[last].value = length;
}

// Inserts just before the sentinel, which makes sentinel.previous the newest run, where the search
// in allocate begins.
void PageRegion::appendFreeRun(uint32_t first)
{
    PageDescriptor& sentinel = pages_[pageCount_];
    const uint32_t tail = sentinel.previous;
    pages_[first].previous = tail;
    pages_[first].next = pageCount_;
    pages_[tail].next = first;
    sentinel.previous = first;
    ++freeRunCount_;
}

// Leaves the run's own flags and value as they were; release still reads the value after
// unlinking.
void PageRegion::unlinkFreeRun(uint32_t first)
{
    PageDescriptor& page = pages_[first];
    pages_[page.previous].next = page.next;
    pages_[page.next].previous = page.previous;
    --freeRunCount_;
}

void* PageRegion::allocate(uint32_t n, uint32_t& newlyCommitted)
{
    newlyCommitted = 0;
    if (n == 0 || n > largestFreeRun_)
        return nullptr;
    if (!base_ && !reserve())
        return nullptr;

    // Best fit, newest run first; the two longest runs give the new largest.
    uint32_t best = pageCount_;
    // The strict comparison with bestLength lets the newest of equally long runs win. Two runs
    // that tie for the longest leave secondLongest equal to longest, so taking one of them keeps
    // the maximum right.
    uint32_t bestLength = 0;
    uint32_t longest = 0;
    uint32_t secondLongest = 0;
    for (uint32_t run = pages_[pageCount_].previous; run != pageCount_; run = pages_[run].previous) {
        const uint32_t length = pages_[run].value;
        if (length >= n && (best == pageCount_ || length < bestLength)) {
            best = run;
            bestLength = length;
        }
        if (length > longest) {
            secondLongest = longest;
            longest = length;
        } else if (length > secondLongest) {
            secondLongest = length;
        }
    }
    if (best == pageCount_)
        return nullptr; // cannot happen while largestFreeRun_ is exact

    unlinkFreeRun(best);
    // The front of the run is handed out and the rest is listed as a new run. With runs of 8 and 5
    // pages and n = 6, the 8 is split, 2 pages remain, and the largest run becomes max(5, 2) = 5.
    if (bestLength > n) {
        const uint32_t rest = best + n;
        markFreeRun(rest, bestLength - n);
        appendFreeRun(rest);
        if (bestLength == longest)
            largestFreeRun_ = secondLongest > bestLength - n ? secondLongest : bestLength - n;
    } else if (bestLength == longest) {
        largestFreeRun_ = secondLongest;
    }

    // The committed bit survives, so only pages lacking it are counted: if 3 of 4 pages are still
    // committed, newlyCommitted is 1 and the mprotect below covers all 4.
    for (uint32_t page = best; page < best + n; ++page) {
        pages_[page].flags &= ~(kFree | kBoundary);
        if (!(pages_[page].flags & kCommitted))
            ++newlyCommitted;
    }
    char* address = base_ + (size_t(best) << getPageShift());
    if (newlyCommitted) {
        if (mprotect(address, size_t(n) << getPageShift(), PROT_READ | PROT_WRITE) != 0) {
            logPrintf(gNoticeChannel, u"could not commit %d pages, %d\n", int(n), errno);
            newlyCommitted = 0;
            // The pages already count as used, so release can take them back and rejoin them with
            // the split-off rest, which also restores largestFreeRun_. Their committed bits have
            // not been set yet.
            release(address, n);
            return nullptr;
        }
        for (uint32_t page = best; page < best + n; ++page)
            pages_[page].flags |= kCommitted;
        committedPages_ += newlyCommitted;
    }
    return address;
}

bool PageRegion::release(void* address, uint32_t n)
{
    if (n == 0 || !contains(address))
        return false;
    const size_t offset = static_cast<char*>(address) - base_;
    if (offset & (getPageSize() - 1))
        return false;
    const uint32_t first = static_cast<uint32_t>(offset >> getPageShift());
    // Compared by subtraction, because first + n could wrap around.
    if (n > pageCount_ - first)
        return false;
    for (uint32_t page = first; page < first + n; ++page) {
        if (pages_[page].flags & kFree)
            return false; // not in use: a double release or a wrong length
    }

    // decommit tests each page's own bits, so the interior pages need the flag too; markFreeRun
    // sets it only at the ends.
    for (uint32_t page = first; page < first + n; ++page)
        pages_[page].flags |= kFree;
    uint32_t start = first;
    uint32_t length = n;
    // Releasing pages 10 to 12 between free runs 7 to 9 and 13 to 20 gives start 7 and length 3 +
    // 3 + 8 = 14, recorded on pages 7 and 20. The inner ends lose their boundary bit.
    if (first > 0 && (pages_[first - 1].flags & kFree)) {
        const uint32_t before = pages_[first - 1].value; // the run's last page holds its length
        start = first - before;
        unlinkFreeRun(start);
        pages_[first - 1].flags &= ~kBoundary;
        length += before;
    }
    const uint32_t after = first + n;
    if (after < pageCount_ && (pages_[after].flags & kFree)) {
        unlinkFreeRun(after);
        pages_[after].flags &= ~kBoundary;
        length += pages_[after].value;
    }
    markFreeRun(start, length);
    appendFreeRun(start);
    if (length > largestFreeRun_)
        largestFreeRun_ = length;
    return true;
}

// Leaves the free runs and their list alone: a decommitted page can still be allocated and is then
// committed again.
uint32_t PageRegion::decommit(uint32_t maxPages)
{
    if (!base_)
        return 0;
    uint32_t decommitted = 0;
    uint32_t page = 0;
    while (page < pageCount_ && decommitted < maxPages) {
        if ((pages_[page].flags & (kFree | kCommitted)) != (kFree | kCommitted)) {
            ++page;
            continue;
        }
        const uint32_t first = page;
        // Caps the stretch at the remaining budget: with 6 pages left to give back and first at
        // 20, it ends before page 26 at the latest.
        const uint32_t end = first + std::min(pageCount_ - first, maxPages - decommitted);
        while (page < end && (pages_[page].flags & (kFree | kCommitted)) == (kFree | kCommitted)) {
            pages_[page].flags &= ~kCommitted;
            ++page;
        }
        // Gives the memory back and makes stray accesses fault, as a
        // decommitted page should.
        char* address = base_ + (size_t(first) << getPageShift());
        const size_t bytes = size_t(page - first) << getPageShift();
        madvise(address, bytes, MADV_DONTNEED);
        mprotect(address, bytes, PROT_NONE);
        decommitted += page - first;
    }
    committedPages_ -= decommitted;
    return decommitted;
}
