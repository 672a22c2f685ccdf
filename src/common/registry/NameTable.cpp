/*
 * Finds and stores entries by text in an array of slots, beside a second list that owns the
 * entries. Lookup and insertion share one probe, which stops at the matching entry or at the first
 * empty slot, so emptying a single slot in the middle of a run would hide the entries behind it.
 * Slots hold plain pointers with their hashes; growing moves slots, not entries, so entry pointers
 * stay valid. A mark copies the slots, and rolling back restores that copy and frees what was
 * added later.
 */
#include "common/registry/NameTable.h"

#include <cassert>

namespace {

// FNV-1a over every code unit. Names of the registry often differ only in a
// few middle characters ("Place 17", "Place 71"): a hash that samples a few
// positions would pile them onto the same slots, so every unit counts.
uint64_t hashText(std::u16string_view text)
{
    uint64_t hash = 14695981039346656037ull;
    for (char16_t unit : text) {
        hash ^= unit;
        hash *= 1099511628211ull;
    }
    return hash ^ (hash >> 29);
}

} // namespace

void mwNameTable::init(int size)
{
    slots.assign(size > 0 ? size : 1, Slot { 0, nullptr });
    owned.clear();
    entries = 0;
}

int mwNameTable::slotOf(const char16_t* text) const
{
    if (!text)
        return -1;
    return slotOf(std::u16string_view(text));
}

int mwNameTable::slotOf(std::u16string_view text) const
{
    return probe(text, hashText(text));
}

int mwNameTable::probe(std::u16string_view text, uint64_t hash) const
{
    const size_t size = slots.size();
    if (size == 0)
        return -1;
    // The walk wraps round and visits a slot at most once: with 5 slots and hash 13 it goes 3, 4,
    // 0, 1, 2.
    size_t slot = hash % size;
    for (size_t probes = 0; probes < size; ++probes) {
        const Slot& entry = slots[slot];
        if (!entry.entry || (entry.hash == hash && entry.entry->text == text))
            return static_cast<int>(slot);
        slot = slot + 1 == size ? 0 : slot + 1;
    }
    return -1;
}

mwNamed* mwNameTable::find(std::u16string_view text) const
{
    int slot = slotOf(text);
    return slot < 0 ? nullptr : slots[slot].entry;
}

mwName* mwNameTable::intern(std::u16string_view text)
{
    // The cast relies on the table holding mwName records only, so do not intern into a table that
    // also stores operators or types.
    if (mwNamed* existing = find(text))
        return static_cast<mwName*>(existing);
    auto name = std::make_unique<mwName>();
    name->text.assign(text);
    return static_cast<mwName*>(insert(std::move(name)));
}

mwNamed* mwNameTable::insert(std::unique_ptr<mwNamed> entry)
{
    // Keep the load below one half: linear probing stays short there.
    if (slots.empty() || 2 * (entries + 1) > static_cast<int>(slots.size()))
        grow();
    const uint64_t hash = hashText(entry->text);
    // Probed only after a possible grow, because growing changes the position of every hash.
    int slot = probe(entry->text, hash);
    assert(slot >= 0 && !slots[slot].entry);
    slots[slot] = Slot { hash, entry.get() };
    ++entries;
    owned.push_back(std::move(entry));
    return slots[slot].entry;
}

void mwNameTable::grow()
{
    std::vector<Slot> old;
    old.swap(slots);
    // A table begun with one slot grows to 3 at the first insert and to 7 at the second.
    slots.assign(old.empty() ? 1 : old.size() * 2 + 1, Slot { 0, nullptr });
    const size_t size = slots.size();
    for (const Slot& entry : old) {
        if (!entry.entry)
            continue;
        // The stored hash is enough here: the entries are known to differ, so the first empty slot
        // will do.
        size_t slot = entry.hash % size;
        while (slots[slot].entry)
            slot = slot + 1 == size ? 0 : slot + 1;
        slots[slot] = entry;
    }
}

mwNameTable::Mark mwNameTable::mark() const
{
    Mark saved;
    saved.hashes.reserve(slots.size());
    saved.entries.reserve(slots.size());
    for (const Slot& slot : slots) {
        saved.hashes.push_back(slot.hash);
        saved.entries.push_back(slot.entry);
    }
    saved.owned = owned.size();
    saved.count = entries;
    return saved;
}

void mwNameTable::rollBack(const Mark& saved)
{
    assert(owned.size() >= saved.owned);
    if (owned.size() == saved.owned)
        return; // nothing stored since: the slots are as they were
    // The table may have grown since the mark, so this also brings back its former size, on which
    // the slot positions depend.
    slots.resize(saved.hashes.size());
    for (size_t i = 0; i < slots.size(); ++i)
        slots[i] = Slot { saved.hashes[i], saved.entries[i] };
    // Frees the later entries, once the slots no longer point at them.
    owned.resize(saved.owned);
    entries = saved.count;
}
