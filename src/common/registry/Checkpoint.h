// A checkpoint of the current arena: every value record (its data, links,
// operator binding, meta chain and stamps), the name and type tables and the
// frame counter, taken once. restore puts all of it back as it was and frees
// the records made since, which costs a small part of building the arena and
// its schema again. For whoever runs many independent inputs over one
// registry (the fuzz harnesses). Main thread only; the arena outlives it.
#pragma once

#include "common/registry/NameTable.h"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

class mwArena;
class mwValue;

class mwCheckpoint {
public:
    explicit mwCheckpoint(mwArena& arena);
    ~mwCheckpoint();
    mwCheckpoint(const mwCheckpoint&) = delete;
    mwCheckpoint& operator=(const mwCheckpoint&) = delete;

    // Puts the arena back as it was at the checkpoint. False, with nothing
    // changed, when a record of the checkpoint has been freed since: such an
    // arena can only be built again.
    bool restore();

private:
    struct SavedValue;

    mwArena& arena;
    std::vector<SavedValue> values;
    std::unordered_set<mwValue*> heapRecords;
    mwNameTable::Mark names;
    mwNameTable::Mark types;
    uint32_t templateCount = 0;
    uint32_t frame = 0;
};
