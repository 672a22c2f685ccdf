/*
 * Implements the registry's tree of typed values. A struct lists its children in an array and the
 * children are also joined by sibling links, so adding, inserting or removing one has to update
 * both. The init functions set type, name, links and operator before any data is stored. The
 * numeric setters store data, stamp the value with the global change counter and pass the change
 * on to dependants and watchers. Look-ups follow dotted paths through names interned in the
 * current arena, which also supplies the records and shared constants. Destroying a value detaches
 * it, unbinds its whole subtree and only then frees it.
 */
#include "common/registry/Value.h"

#include "common/registry/Arena.h"
#include "common/registry/ChangeQueue.h"
#include "common/registry/Object.h"
#include "common/registry/Operator.h"
#include "common/registry/RegistryLog.h"

#include <cassert>
#include <cstring>
#include <vector>

std::atomic<uint32_t> changeCounter { 0 };
std::atomic<uint64_t> mainThreadId { 0 };

namespace {

uint32_t changeCounterNow()
{
    return changeCounter.load(std::memory_order_relaxed);
}

// Returns a zero-terminated heap copy, so three characters take four slots. Whoever stores the
// buffer frees it with delete[].
char16_t* copyText(std::u16string_view text)
{
    char16_t* buffer = new char16_t[text.size() + 1];
    std::memcpy(buffer, text.data(), text.size() * sizeof(char16_t));
    buffer[text.size()] = 0;
    return buffer;
}

} // namespace

// ---------------------------------------------------------------- ValueList

void ValueList::init(int n)
{
    release();
    if (n > 0) {
        items = new mwValue*[n]();
        capacity = n;
    }
}

int ValueList::addUnique(mwValue* v)
{
    for (int i = 0; i < count; ++i) {
        if (items[i] == v)
            return i;
    }
    if (count == capacity) {
        // Capacity runs 0, 1, 2, 4, 8, and the unused slots are zeroed.
        const int grown = capacity ? capacity * 2 : 1;
        mwValue** larger = new mwValue*[grown]();
        if (count)
            std::memcpy(larger, items, count * sizeof(mwValue*));
        delete[] items;
        items = larger;
        capacity = grown;
    }
    items[count++] = v;
    return count;
}

// Compacts in place and keeps the order: removing a from [a, b, a] leaves [b] and a count of 1.
// The vacated slots are nulled, so an operator, which evaluate() gives the capacity as well as the
// count, finds no stale pointer there.
bool ValueList::remove(mwValue* v)
{
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        if (items[i] != v)
            items[kept++] = items[i];
    }
    const bool found = kept != count;
    for (int i = kept; i < count; ++i)
        items[i] = nullptr;
    count = kept;
    return found;
}

bool ValueList::contains(const mwValue* v) const
{
    for (int i = 0; i < count; ++i) {
        if (items[i] == v)
            return true;
    }
    return false;
}

void ValueList::release()
{
    delete[] items;
    items = nullptr;
    count = capacity = 0;
}

// ---------------------------------------------------------------- record

mwValue::~mwValue()
{
    releaseData();
    while (watches) {
        mwWatch* following = watches->next;
        delete watches;
        watches = following;
    }
}

// The type tells which data member is live, so a record without one has nothing to free. For a
// struct only the pointer array goes, not the child records. Nulling the pointers lets the
// destructor run after an earlier release without freeing twice.
void mwValue::releaseData()
{
    if (!type)
        return;
    if (kind() == mwKind::String) {
        delete[] data.s;
        data.s = nullptr;
    } else if (kind() == mwKind::Struct) {
        delete[] data.children.items;
        data.children = { 0, 0, nullptr };
    }
}

// Leaves the data alone; the caller stores it afterwards. Links, meta and watches are overwritten,
// not released, so the record must not still be in a tree or hold watches.
void mwValue::init(mwType* valueType, const char16_t* valueName, mwValue* parentValue, const char16_t* operation)
{
    if (!valueName)
        valueName = u"?";
    changeStamp = evaluationStamp = 0;
    if (valueType && valueType == gTemplateType) {
        // Declaring a value of the template type defines a new type named after it. With no base
        // given that type is a struct, so the value can take children.
        valueType = makeTemplateType(valueName, nullptr);
        registryPrintf(
            RegistryChannel::Notice, u"\nAdding Template Type %s %s\n", valueName, valueType->name().c_str());
    }
    type = valueType;
    name = internName(valueName);
    flags = 0;
    operands.init(0);
    dependants.init(0);
    previous = next = parent = meta = nullptr;
    watches = nullptr;
    op = nullptr;
    // Every bool shares the off/on chain, also one the reader creates, so a
    // bool is always written "off"/"on" and reads back the same.
    if (kind() == mwKind::Bool && currentArena())
        meta = currentArena()->offOn;
    if (parentValue)
        parentValue->appendChild(this);
    if (operation && *operation)
        setOperation(operation);
    else
        setOperator(u"default");
    changeStamp = changeCounterNow();
}

mwValue* mwValue::create(mwType* valueType, const char16_t* valueName, mwValue* parentValue, const char16_t* operation)
{
    mwArena* arena = currentArena();
    assert(arena);
    mwValue* value = arena->allocateRecord();
    value->init(valueType, valueName, parentValue, operation);
    return value;
}

namespace {

// The shared steps of the numeric initialisers: type, meta, data, notify.
template <typename T>
void initNumber(mwValue& value, mwType* type, const char16_t* name, mwValue* parent, const char16_t* operation,
    mwValue* meta, T mwValue::Data::*field, T number)
{
    // init has to run first because it resets meta; a range or constants added before it would be
    // lost.
    value.init(type, name, parent, operation);
    value.addMeta(meta);
    value.data.*field = number;
    value.notifyChanged();
}

} // namespace

void mwValue::initInt(const char16_t* n, mwValue* p, const char16_t* operation, mwValue* m, int32_t value)
{
    initNumber(*this, gIntType, n, p, operation, m, &Data::i, value);
}

void mwValue::initUint(const char16_t* n, mwValue* p, const char16_t* operation, mwValue* m, uint32_t value)
{
    initNumber(*this, gUintType, n, p, operation, m, &Data::u, value);
}

void mwValue::initFloat(const char16_t* n, mwValue* p, const char16_t* operation, mwValue* m, float value)
{
    initNumber(*this, gFloatType, n, p, operation, m, &Data::f, value);
}

void mwValue::initDouble(const char16_t* n, mwValue* p, const char16_t* operation, mwValue* m, double value)
{
    initNumber(*this, gDoubleType, n, p, operation, m, &Data::d, value);
}

void mwValue::initBool(const char16_t* n, mwValue* p, const char16_t* operation, bool value)
{
    init(gBoolType, n, p, operation);
    // An arena's first bool finds no chain in init and gets it here. For later ones init has
    // already set it, and addMeta returns without a change.
    addMeta(makeOffOnConstants());
    data.u = value ? 1 : 0;
    notifyChanged();
}

void mwValue::initPtr(const char16_t* n, mwValue* p, void* pointer)
{
    init(gPtrType, n, p, nullptr);
    data.p = pointer;
    notifyChanged();
}

void mwValue::initString(const char16_t* n, mwValue* p, const char16_t* operation, mwValue* m, const char16_t* text)
{
    init(gStringType, n, p, operation);
    addMeta(m);
    setString(text);
}

void mwValue::initStruct(const char16_t* n, mwValue* p, const char16_t* operation)
{
    init(gStructType, n, p, operation);
    reserveChildren(1);
}

// Makes a parentless value named after the object, with an empty name when there is none. It does
// not own the object: releaseData frees only strings and child arrays.
void mwValue::initObjectRef(mwObject* object)
{
    const std::u16string objectName = object ? object->name : std::u16string();
    init(gObjectRefType, objectName.c_str(), nullptr, nullptr);
    data.object = object;
}

// ---------------------------------------------------------------- meta chain

void mwValue::addMeta(mwValue* m)
{
    if (!m || m == this)
        return;
    if (!meta) {
        meta = m;
        return;
    }
    // Looks for m on the way to the tail, since linking a member in twice would close the chain
    // into a loop. The chain uses the entries' own next links, so every value holding the same
    // head sees the addition.
    mwValue* last = meta;
    for (;;) {
        if (last == m)
            return;
        if (!last->next)
            break;
        last = last->next;
    }
    last->next = m;
    m->previous = last;
}

// Returns m, not this, so a->chainMeta(b)->chainMeta(c) builds the chain a, b, c.
mwValue* mwValue::chainMeta(mwValue* m)
{
    next = m;
    if (m)
        m->previous = this;
    return m;
}

// The constant has this value's type and no parent, which leaves its next link free for the chain.
// Adding "low" as 3 lets the reader accept the word low, and a value of 3 is written by that name,
// unless an earlier entry matches.
void mwValue::addIntConstant(const char16_t* constantName, int32_t value)
{
    mwValue* constant = create(type, constantName, nullptr, nullptr);
    constant->data.i = value;
    addMeta(constant);
}

void mwValue::addFloatConstant(const char16_t* constantName, float value)
{
    mwValue* constant = create(type, constantName, nullptr, nullptr);
    constant->data.f = value;
    addMeta(constant);
}

namespace {

// "min" holding the lower bound, with "max" holding the upper one chained after it.
template <typename T> mwValue* makeRange(mwType* type, T min, T max, T mwValue::Data::*field)
{
    // The bounds are ordinary meta entries and so act as named constants too: with a range of 0 to
    // 10, a value of 0 is written as min, and reading min stores 0 again.
    mwValue* low = mwValue::create(type, u"min", nullptr, nullptr);
    mwValue* high = mwValue::create(type, u"max", nullptr, nullptr);
    low->data.*field = min;
    high->data.*field = max;
    low->chainMeta(high);
    return low;
}

} // namespace

mwValue* makeIntRange(int32_t min, int32_t max)
{
    return makeRange(gIntType, min, max, &mwValue::Data::i);
}
mwValue* makeFloatRange(float min, float max)
{
    return makeRange(gFloatType, min, max, &mwValue::Data::f);
}
mwValue* makeDoubleRange(double min, double max)
{
    return makeRange(gDoubleType, min, max, &mwValue::Data::d);
}

// Built once per arena and then shared, so altering an entry changes how all bools with this chain
// read and write.
mwValue* makeOffOnConstants()
{
    mwArena* arena = currentArena();
    assert(arena);
    if (!arena->offOn) {
        // Made before any bool has the chain, so "off" and "on" carry none.
        mwValue* off = mwValue::create(gBoolType, u"off", nullptr, nullptr);
        mwValue* on = mwValue::create(gBoolType, u"on", nullptr, nullptr);
        off->data.u = 0;
        on->data.u = 1;
        off->chainMeta(on);
        arena->offOn = off;
    }
    return arena->offOn;
}

// ---------------------------------------------------------------- access

void mwValue::evaluate()
{
    // Without an evaluating operator there is nothing to compute, so the stored data counts as
    // current as of its last change.
    if (op && op->evaluate)
        op->evaluate(operands.count, operands.capacity, operands.items, this);
    else
        evaluationStamp = changeStamp;
}

void mwValue::refreshSubtree()
{
    // Iterative: the depth of a tree read from a file is not ours to trust.
    std::vector<mwValue*> pending { this };
    while (!pending.empty()) {
        mwValue* value = pending.back();
        pending.pop_back();
        // Refreshed before its children are listed, so children that a refresh adds are visited
        // too. They are pushed last to first, so the stack yields them in tree order.
        value->refresh();
        for (int32_t i = value->childCount() - 1; i >= 0; --i)
            pending.push_back(value->data.children.items[i]);
    }
}

// Like the other numeric setters, this does not check the type. The data members overlap, so the
// caller must pick the setter that matches: setInt on a float would replace its bits.
int32_t mwValue::setInt(int32_t v)
{
    assert(onRegistryThread());
    data.i = v;
    notifyChanged();
    return v;
}

uint32_t mwValue::setUint(uint32_t v)
{
    assert(onRegistryThread());
    data.u = v;
    notifyChanged();
    return v;
}

bool mwValue::setBool(bool b)
{
    assert(onRegistryThread());
    // Writes the whole 32-bit word, because dataEquals compares all of it when getValueString
    // looks for off or on.
    data.u = b ? 1 : 0;
    notifyChanged();
    return b;
}

float mwValue::setFloat(float f)
{
    assert(onRegistryThread());
    data.f = f;
    notifyChanged();
    return f;
}

double mwValue::setDouble(double d)
{
    assert(onRegistryThread());
    data.d = d;
    notifyChanged();
    return d;
}

// Strips one surrounding pair of quotes before storing; a lone quote is too short to be a pair and
// stays. Null text and an empty pair both end as a null string.
int mwValue::setString(const char16_t* text)
{
    if (!text)
        return storeString({}, true);
    std::u16string_view view(text);
    if (view.size() >= 2 && view.front() == u'"' && view.back() == u'"')
        view = view.substr(1, view.size() - 2);
    return storeString(view);
}

// Keeps quotes as given. A null, empty text and the word NULL all mean no string and return 0, as
// does a value of another type; a stored text returns 1.
int mwValue::storeString(std::u16string_view text, bool isNull)
{
    assert(onRegistryThread());
    if (kind() != mwKind::String)
        return 0;
    if (isNull || text.empty() || text == u"NULL") {
        delete[] data.s;
        data.s = nullptr;
        return 0;
    }
    changeStamp = evaluationStamp = changeCounterNow();
    // Copied before the old buffer is deleted, so text may be a view into this value's own string.
    char16_t* buffer = copyText(text);
    delete[] data.s;
    data.s = buffer;
    notifyChanged();
    return 1;
}

void mwValue::notifyChanged()
{
    assert(onRegistryThread());
    // Reads the counter without advancing it, so changes made under one count share a stamp.
    changeStamp = changeCounterNow();
    // Bindings that would close a cycle are refused (Operator.cpp), so this
    // walk ends. The count is read anew: a dependant may bind more values.
    for (int i = 0; i < dependants.count; ++i)
        dependants.items[i]->notifyChanged();
    if (watches)
        postWatchers();
}

// Copies by this value's kind, so the source must be of the same kind. The change is not
// announced; a caller whose dependants and watchers must hear of it calls notifyChanged
// afterwards.
void mwValue::copyData(const mwValue& source)
{
    switch (kind()) {
    case mwKind::String: {
        char16_t* buffer = source.data.s ? copyText(source.data.s) : nullptr;
        delete[] data.s;
        data.s = buffer;
        break;
    }
    case mwKind::Struct:
        // Children are referenced by one parent only; a struct's data is
        // its children, copied by clone, never shared.
        break;
    default:
        data = source.data;
        break;
    }
}

// Compares bits, not numbers: 0.0 and -0.0 differ, while a NaN equals an identical NaN. Structs
// compare their child array by address, not by content.
bool mwValue::dataEquals(const mwValue& other) const
{
    switch (kind()) {
    case mwKind::Int:
    case mwKind::Uint:
    case mwKind::Bool:
    case mwKind::Float:
        return data.u == other.data.u;
    case mwKind::Double:
        return std::memcmp(&data.d, &other.data.d, sizeof(double)) == 0;
    case mwKind::String:
        if (!data.s || !other.data.s)
            return data.s == other.data.s;
        return std::u16string_view(data.s) == std::u16string_view(other.data.s);
    case mwKind::Struct:
        return data.children.count == other.data.children.count
            && data.children.capacity == other.data.children.capacity
            && data.children.items == other.data.children.items;
    default:
        return data.p == other.data.p;
    }
}

void mwValue::setName(const char16_t* text)
{
    name = text ? internName(text) : nullptr;
}

// A null or unknown name clears the operator, whereas one this value cannot take leaves the
// present operator in place.
void mwValue::setOperator(const char16_t* operatorName)
{
    mwOperator* found = operatorName ? findOperator(operatorName) : nullptr;
    if (found && !canTakeOperator(*found))
        return;
    op = found;
}

std::u16string_view mwValue::nameText() const
{
    return name ? std::u16string_view(name->text) : std::u16string_view(u"<undef>");
}

// ---------------------------------------------------------------- children

mwValue* mwValue::childAt(int32_t i) const
{
    if (!isStruct() || i < 0 || i >= data.children.count)
        return nullptr;
    return data.children.items[i];
}

void mwValue::growChildren()
{
    const int32_t grown = data.children.capacity ? data.children.capacity * 2 : 1;
    reserveChildren(grown);
}

// Does not take the child out of a former parent, so detach it there first or two arrays will list
// it. Returns null, with nothing changed, for a null child or when this is no struct.
mwValue* mwValue::appendChild(mwValue* child)
{
    if (!child || !isStruct())
        return nullptr;
    ChildArray& array = data.children;
    if (array.count == array.capacity)
        growChildren();
    mwValue* last = array.count ? array.items[array.count - 1] : nullptr;
    child->previous = last;
    if (last)
        last->next = child;
    child->next = nullptr;
    child->parent = this;
    array.items[array.count++] = child;
    return child;
}

// Treats the capacity as a window: with room for three, appending d to a, b, c leaves b, c, d and
// returns a. The removed child is only detached, so the caller has to dispose of it.
mwValue* mwValue::appendChildDropOldest(mwValue* child)
{
    if (!child || !isStruct())
        return nullptr;
    mwValue* removed = nullptr;
    if (data.children.count >= data.children.capacity && data.children.count > 0)
        removed = removeChildAt(0);
    appendChild(child); // grows only when the capacity was 0
    return removed;
}

// Closes the gap in the sibling links and in the array, keeping the order. The child's own parent,
// previous and next keep their old values until it is added somewhere again or destroyed.
mwValue* mwValue::removeChildAt(int32_t i)
{
    if (!isStruct() || i < 0 || i >= data.children.count)
        return nullptr;
    ChildArray& array = data.children;
    mwValue* child = array.items[i];
    if (!child)
        return nullptr;
    if (child->previous)
        child->previous->next = child->next;
    if (child->next)
        child->next->previous = child->previous;
    for (int32_t j = i; j + 1 < array.count; ++j)
        array.items[j] = array.items[j + 1];
    array.items[--array.count] = nullptr;
    return child;
}

// Inserts before an existing child; i equal to the count is refused, so adding at the end needs
// appendChild. Inserting c at 1 into a, b gives a, c, b.
mwValue* mwValue::insertChildAt(mwValue* child, int32_t i)
{
    if (!child || !isStruct() || i < 0 || i >= data.children.count)
        return nullptr;
    ChildArray& array = data.children;
    if (array.count == array.capacity)
        growChildren();
    for (int32_t j = array.count; j > i; --j)
        array.items[j] = array.items[j - 1];
    array.items[i] = child;
    ++array.count;
    child->previous = i > 0 ? array.items[i - 1] : nullptr;
    // i was below the old count, so this slot holds the child just moved up and next is not null.
    child->next = array.items[i + 1];
    if (child->previous)
        child->previous->next = child;
    child->next->previous = child;
    child->parent = this;
    return child;
}

int32_t mwValue::indexOfChild(std::u16string_view childName) const
{
    for (int32_t i = 0; i < childCount(); ++i) {
        if (data.children.items[i] && data.children.items[i]->nameText() == childName)
            return i;
    }
    return -1;
}

// Sets the capacity exactly, so it can shrink as well as grow, but not below the children present.
// The copy is skipped for an empty array, whose pointers may be null.
bool mwValue::reserveChildren(int32_t n)
{
    if (!isStruct() || n < data.children.count)
        return false;
    ChildArray& array = data.children;
    mwValue** slots = n ? new mwValue*[n]() : nullptr;
    if (array.count)
        std::memcpy(slots, array.items, array.count * sizeof(mwValue*));
    delete[] array.items;
    array.items = slots;
    array.capacity = n;
    return true;
}

// Keeps the capacity. The child records are neither freed nor unlinked, so the caller must still
// have a way to reach them.
void mwValue::clearChildren()
{
    if (!isStruct())
        return;
    for (int32_t i = 0; i < data.children.count; ++i)
        data.children.items[i] = nullptr;
    data.children.count = 0;
}

// ---------------------------------------------------------------- paths

mwValue* mwValue::find(const char16_t* path)
{
    if (!path)
        return nullptr;
    return find(std::u16string_view(path));
}

// Resolves a dotted path one name at a time from this value; ".a.b", "a.b" and "a..b" lead to the
// same place. Among equal names the first child wins.
mwValue* mwValue::find(std::u16string_view path)
{
    if (path == u".")
        return this;
    if (!path.empty() && path.front() == u'.')
        path.remove_prefix(1);
    mwValue* node = this;
    const mwArena* arena = currentArena();
    bool more = true;
    while (more) {
        while (!path.empty() && path.front() == u'.')
            path.remove_prefix(1);
        const size_t dot = path.find(u'.');
        std::u16string_view token = path.substr(0, dot);
        more = dot != std::u16string_view::npos;
        path = more ? path.substr(dot + 1) : std::u16string_view();
        // Names are interned: a token that is no name matches no child, and
        // the children are compared by name record, not by text.
        const mwNamed* interned = arena ? arena->names.find(token) : nullptr;
        mwValue* match = nullptr;
        for (mwValue* child = node->firstChild(); child && interned; child = child->next) {
            if (child->name == interned) {
                match = child;
                break;
            }
        }
        if (!match)
            return nullptr;
        // A leaf ends the walk even when more path follows: with b an integer, "a.b.c" returns b.
        if (!more || !match->isStruct())
            return match;
        node = match;
    }
    return nullptr;
}

// Climbs to the top, then writes the names downwards without the topmost one: b under a under the
// root gives ".a.b", which find() on the root resolves as long as no name holds a dot.
std::u16string mwValue::getPath() const
{
    std::vector<const mwValue*> chain;
    for (const mwValue* v = this; v->parent; v = v->parent)
        chain.push_back(v);
    if (chain.empty())
        return u"." + std::u16string(nameText());
    std::u16string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        path += u'.';
        path += (*it)->nameText();
    }
    return path;
}

// A leaf shares the source's meta chain but gets its own copy of a string. Flags, operator and
// bindings are not carried over, since create() sets them up afresh. trustedOnly is, so an entry
// cloned from a template stays closed to untrusted reads.
mwValue* mwValue::clone(const char16_t* cloneName, mwValue* cloneParent) const
{
    mwValue* copy = create(type, cloneName, cloneParent, nullptr);
    copy->trustedOnly = trustedOnly;
    if (!isStruct()) {
        copy->addMeta(meta);
        copy->copyData(*this);
        return copy;
    }
    for (mwValue* child = firstChild(); child; child = child->next) {
        const std::u16string childName(child->nameText());
        child->clone(childName.c_str(), copy);
    }
    return copy;
}

// Each binding is recorded at both ends, so both are removed; a leftover end would lead
// notifyChanged or evaluate to a freed record. A dependant keeps its operator, and its later
// operands move down to fill the gap.
void mwValue::unbind()
{
    for (int i = 0; i < operands.count; ++i)
        operands.items[i]->dependants.remove(this);
    for (int i = 0; i < dependants.count; ++i)
        dependants.items[i]->operands.remove(this);
    operands.release();
    dependants.release();
    op = nullptr;
    while (watches) {
        mwWatch* following = watches->next;
        delete watches;
        watches = following;
    }
}

void mwValue::destroy()
{
    if (parent) {
        for (int32_t i = 0; i < parent->childCount(); ++i) {
            if (parent->data.children.items[i] == this) {
                parent->removeChildAt(i);
                break;
            }
        }
    }
    // Collect the subtree first: records are freed as we go.
    std::vector<mwValue*> subtree { this };
    for (size_t i = 0; i < subtree.size(); ++i) {
        for (mwValue* child = subtree[i]->firstChild(); child; child = child->next)
            subtree.push_back(child);
    }
    // All bindings go before any record is freed, since values of the subtree may be bound to each
    // other and unbind() writes to both ends.
    for (mwValue* value : subtree)
        value->unbind();
    mwArena* arena = currentArena();
    for (mwValue* value : subtree) {
        value->previous = value->next = value->parent = nullptr;
        // Only a heap record goes back to the arena; for others the data is released and the
        // storage left alone.
        if (value->heapRecord && arena)
            arena->freeRecord(value);
        else
            value->releaseData();
    }
}

// ---------------------------------------------------------------- look-ups

mwValue* findValue(const char16_t* path)
{
    mwArena* arena = currentArena();
    if (!arena || !arena->root)
        return nullptr;
    return path ? arena->root->find(path) : arena->root;
}

mwValue* findTemplate(const char16_t* templateName)
{
    mwArena* arena = currentArena();
    if (!templateName || !arena)
        return nullptr;
    // The arena's own templates entry takes precedence over a child of the root named templates.
    mwValue* templates
        = arena->templates ? arena->templates : (arena->root ? arena->root->find(u"templates") : nullptr);
    return templates ? templates->find(templateName) : nullptr;
}

// Child names have to come through here, because find() compares them by the address of this
// record, not by text.
mwName* internName(std::u16string_view text)
{
    mwArena* arena = currentArena();
    assert(arena);
    return arena->names.intern(text);
}
