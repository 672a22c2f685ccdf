// Interned-name tables of the registry. One table kind serves names, types
// and operators: each entry begins with its name text, which is what the
// table hashes and compares (case-sensitive). Open addressing with linear
// probing; the table doubles before it is half full, so a probe stays short
// and the table never runs out of slots. Entries are never removed.
// Main thread only (start-up, file reading).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Base of every record a name table holds.
struct mwNamed {
    std::u16string text;
    virtual ~mwNamed() = default;
};

// One interned value name, shared by every value with that name.
struct mwName : mwNamed { };

class mwNameTable {
public:
    // Empty table of size slots (at least 1); the table owns what it holds.
    void init(int size);
    // Slot holding text, or the empty slot where it would go; -1 for null text.
    int slotOf(const char16_t* text) const;
    int slotOf(std::u16string_view text) const;
    // The entry with this text, or null.
    mwNamed* find(std::u16string_view text) const;
    // The existing mwName with this text, else a new one.
    mwName* intern(std::u16string_view text);
    // Stores a new entry (its text must not be present yet); takes ownership.
    mwNamed* insert(std::unique_ptr<mwNamed> entry);

    int size() const { return static_cast<int>(slots.size()); }
    int count() const { return entries; }

    // The table as it stands, to roll back to: rollBack removes (and frees)
    // every entry stored since the mark, which nothing may still use.
    struct Mark {
        std::vector<uint64_t> hashes;
        std::vector<mwNamed*> entries;
        size_t owned = 0;
        int count = 0;
    };
    Mark mark() const;
    void rollBack(const Mark& mark);

private:
    struct Slot {
        uint64_t hash;
        mwNamed* entry;
    };
    int probe(std::u16string_view text, uint64_t hash) const;
    void grow();

    // The hash is kept beside the entry so a probe compares texts only on a match.
    std::vector<Slot> slots;
    std::vector<std::unique_ptr<mwNamed>> owned;
    int entries = 0;
};
