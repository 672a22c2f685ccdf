// The handle tables of a visual context: render destinations, lights,
// textures and display lists are small integers indexing a growable array of
// records, with a stack of free indices.
//
// A fresh table pushes its indices in ascending order, so its first handle is
// its highest index. Taking a handle pops the top free index; with none free
// the table grows by kGrowRecords records whose indices are pushed ascending.
// Every record carries a live flag: releasing a handle that is not live (out
// of range, never taken, already released) is refused, so no index can sit on
// the free stack twice and be handed to two owners. Indices below the
// reserved count are never handed out: a texture table reserves 0, which
// callers read as "no texture".
#pragma once

#include <cassert>
#include <cstdint>
#include <vector>

namespace kit {

template <class Record> class HandleTable {
public:
    static constexpr int kGrowRecords = 4;

    // initialRecords records, all free except the first reserved ones.
    HandleTable(int initialRecords, int reserved = 0)
        : reserved_(reserved)
    {
        assert(reserved >= 0 && reserved <= initialRecords);
        grow(initialRecords);
    }

    // A free handle, its record reset to init; the handle's index.
    int take(const Record& init)
    {
        if (free_.empty())
            grow(kGrowRecords);
        int handle = free_.back();
        free_.pop_back();
        records_[handle] = init;
        live_[handle] = 1;
        return handle;
    }

    // Puts a live handle back on the free stack; false (nothing changed) for a
    // handle that is not live.
    bool release(int handle)
    {
        if (!isLive(handle))
            return false;
        live_[handle] = 0;
        free_.push_back(handle);
        return true;
    }

    bool isLive(int handle) const { return handle >= 0 && handle < recordCount() && live_[handle] != 0; }

    // The record of a live handle, else null.
    Record* find(int handle) { return isLive(handle) ? &records_[handle] : nullptr; }
    const Record* find(int handle) const { return isLive(handle) ? &records_[handle] : nullptr; }

    int recordCount() const { return static_cast<int>(records_.size()); }
    int freeCount() const { return static_cast<int>(free_.size()); }

    // Calls visit(handle, record) for each live handle, ascending.
    template <class Visit> void forEachLive(Visit visit)
    {
        for (int handle = 0; handle < recordCount(); ++handle) {
            if (live_[handle] != 0)
                visit(handle, records_[handle]);
        }
    }

private:
    void grow(int count)
    {
        int first = recordCount();
        records_.resize(first + count);
        live_.resize(first + count, 0);
        for (int handle = first; handle < first + count; ++handle) {
            if (handle >= reserved_)
                free_.push_back(handle);
        }
    }

    int reserved_;
    std::vector<Record> records_;
    std::vector<uint8_t> live_;
    std::vector<int> free_; // a stack: the last entry is taken first
};

} // namespace kit
