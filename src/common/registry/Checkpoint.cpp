/*
 * Copies the state of each record it can reach into a SavedValue and writes it back into the same
 * record on restore. The constructor first gathers the records, then copies them, then marks the
 * name and type tables and reads the counter. restore runs in a fixed order: check that the
 * arena's old records still exist, delete the newer ones, rewrite the saved ones, and roll the
 * tables back last. The saved copies are only read during a restore, never handed over.
 */
#include "common/registry/Checkpoint.h"

#include "common/registry/Arena.h"
#include "common/registry/Value.h"

#include <cassert>
#include <cstring>
#include <memory>

// Everything of a record that a read, a setter or an operator may change.
// Texts and child and operand arrays are owned by the record: they are kept
// as copies and handed back as fresh copies, so the checkpoint stays valid
// for any number of restores.
struct mwCheckpoint::SavedValue {
    // The live record itself, not a copy: restore writes in place, so pointers to the record held
    // elsewhere keep their meaning.
    mwValue* value = nullptr;
    mwType* type = nullptr;
    mwName* name = nullptr;
    uint32_t flags = 0;
    mwWatch* watches = nullptr;
    mwOperator* op = nullptr;
    mwValue* previous = nullptr;
    mwValue* next = nullptr;
    mwValue* parent = nullptr;
    mwValue* meta = nullptr;
    uint32_t changeStamp = 0;
    uint32_t evaluationStamp = 0;
    bool trustedOnly = false;
    // A plain member copy. For strings and structs the pointer inside may be stale by the time of
    // a restore, so restore replaces it with a fresh array.
    mwValue::Data data {};
    // Tells a null string from an empty one, which text alone cannot: both leave text empty, but
    // only the empty one gets a one-character buffer back.
    bool hasText = false;
    std::u16string text;
    int32_t childCapacity = 0;
    std::vector<mwValue*> children;
    int32_t operandCapacity = 0;
    std::vector<mwValue*> operands;
    int32_t dependantCapacity = 0;
    std::vector<mwValue*> dependants;
};

namespace {

std::vector<mwValue*> listItems(const ValueList& list)
{
    return std::vector<mwValue*>(list.items, list.items + list.count);
}

// A fresh array of capacity slots holding items, the rest null.
mwValue** arrayOf(const std::vector<mwValue*>& items, int32_t capacity)
{
    // items must not outnumber capacity, or the copy below would overrun. Two items with capacity
    // 4 give a, b, null, null.
    if (capacity <= 0)
        return nullptr;
    mwValue** array = new mwValue*[capacity]();
    if (!items.empty())
        std::memcpy(array, items.data(), items.size() * sizeof(mwValue*));
    return array;
}

void restoreList(ValueList& list, const std::vector<mwValue*>& items, int32_t capacity)
{
    // Frees the list's present array before its pointer is overwritten.
    list.release();
    list.items = arrayOf(items, capacity);
    list.capacity = list.items ? capacity : 0;
    list.count = static_cast<int32_t>(items.size());
}

} // namespace

mwCheckpoint::mwCheckpoint(mwArena& owner)
    : arena(owner)
{
    // Every record: those the arena made, and those it did not (the settings
    // block's own), which the tree and the meta chains reach.
    std::unordered_set<mwValue*> seen(arena.records.begin(), arena.records.end());
    std::vector<mwValue*> all(arena.records.begin(), arena.records.end());
    std::vector<mwValue*> pending { arena.root };
    // Children are pushed even for a value already seen, because the arena's records are in seen
    // from the start and may lead to records the arena did not make. The walk therefore ends only
    // if the child links form a tree.
    while (!pending.empty()) {
        mwValue* value = pending.back();
        pending.pop_back();
        if (value == nullptr)
            continue;
        if (seen.insert(value).second)
            all.push_back(value);
        for (int32_t i = 0; i < value->childCount(); ++i)
            pending.push_back(value->childAt(i));
        for (mwValue* meta = value->meta; meta != nullptr; meta = meta->next) {
            if (seen.insert(meta).second)
                all.push_back(meta);
        }
    }
    // restore compares this set with the arena's in both directions: a record missing from the
    // arena was freed, an extra one was made since.
    heapRecords = arena.records;
    values.reserve(all.size());
    for (mwValue* value : all) {
        SavedValue saved;
        saved.value = value;
        saved.type = value->type;
        saved.name = value->name;
        saved.flags = value->flags;
        saved.watches = value->watches;
        saved.op = value->op;
        saved.previous = value->previous;
        saved.next = value->next;
        saved.parent = value->parent;
        saved.meta = value->meta;
        saved.changeStamp = value->changeStamp;
        saved.evaluationStamp = value->evaluationStamp;
        saved.trustedOnly = value->trustedOnly;
        saved.data = value->data;
        if (value->kind() == mwKind::String) {
            saved.hasText = value->data.s != nullptr;
            if (saved.hasText)
                saved.text = value->data.s;
        } else if (value->kind() == mwKind::Struct) {
            const mwValue::ChildArray& children = value->data.children;
            // The capacity is kept beside the items so that the restored array has the same spare
            // slots for later appends.
            saved.childCapacity = children.capacity;
            saved.children.assign(children.items, children.items + children.count);
        }
        saved.operandCapacity = value->operands.capacity;
        saved.operands = listItems(value->operands);
        saved.dependantCapacity = value->dependants.capacity;
        saved.dependants = listItems(value->dependants);
        values.push_back(std::move(saved));
    }
    names = arena.names.mark();
    types = arena.types.mark();
    templateCount = arena.templateCount;
    // The counter is saved along with each record's stamps, so that after a restore they stand in
    // the same relation to each other.
    frame = changeCounter.load();
}

// Defined here because destroying the vector needs the complete SavedValue, which the header only
// declares.
mwCheckpoint::~mwCheckpoint() = default;

bool mwCheckpoint::restore()
{
    // This check comes before any change, which is what lets a false result leave the arena as it
    // was.
    for (mwValue* record : heapRecords) {
        if (arena.records.count(record) == 0)
            return false;
    }
    // The records made since go first, while their types still exist.
    std::vector<mwValue*> made;
    // Collected into a list first, since erasing from the set while iterating over it would
    // invalidate the iterator.
    for (mwValue* record : arena.records) {
        if (heapRecords.count(record) == 0)
            made.push_back(record);
    }
    for (mwValue* record : made) {
        arena.records.erase(record);
        delete record;
    }
    // Rewriting follows the deletions, so whatever deleting a record changed in the links or lists
    // of a saved one is overwritten here.
    for (const SavedValue& saved : values) {
        mwValue* value = saved.value;
        // Must precede the assignments to type and data: they replace the pointer to the current
        // buffer and the type that says how to read it.
        value->releaseData();
        value->type = saved.type;
        value->name = saved.name;
        value->flags = saved.flags;
        value->watches = saved.watches;
        value->op = saved.op;
        value->previous = saved.previous;
        value->next = saved.next;
        value->parent = saved.parent;
        value->meta = saved.meta;
        value->changeStamp = saved.changeStamp;
        value->evaluationStamp = saved.evaluationStamp;
        value->trustedOnly = saved.trustedOnly;
        value->data = saved.data;
        if (value->kind() == mwKind::String) {
            // The copied pointer belongs to the buffer of checkpoint time, so it is dropped before
            // a new one is allocated.
            value->data.s = nullptr;
            if (saved.hasText) {
                value->data.s = new char16_t[saved.text.size() + 1];
                std::memcpy(value->data.s, saved.text.c_str(), (saved.text.size() + 1) * sizeof(char16_t));
            }
        } else if (value->kind() == mwKind::Struct) {
            value->data.children.items = arrayOf(saved.children, saved.childCapacity);
            value->data.children.capacity = value->data.children.items ? saved.childCapacity : 0;
            value->data.children.count = static_cast<int32_t>(saved.children.size());
        }
        restoreList(value->operands, saved.operands, saved.operandCapacity);
        restoreList(value->dependants, saved.dependants, saved.dependantCapacity);
    }
    arena.names.rollBack(names);
    arena.types.rollBack(types);
    arena.templateCount = templateCount;
    changeCounter.store(frame);
    return true;
}
