// The state registry's value record. A value is one named, typed datum in a
// tree of structs, reached as a member of the settings block or by a dotted
// path from "root". A value may carry an operator (a lazy formula over its
// operands), a meta chain (range bounds and named constants) and watchers.
//
// Reading costs one stamp compare when nothing upstream changed: every setter
// stamps the value and its dependants with changeCounter, and a getter runs
// the operator only when the change stamp differs from the evaluation stamp.
//
// The tree is not locked, and it belongs to the main thread: the thread that
// made the arena (Arena.h). Getters, setters, evaluation, reading and tree
// edits run there only, and getters and setters assert it: a getter may run
// an operator that writes, and a string setter frees the text a reader on
// another thread may still hold. A worker hands a change over with
// mwChangeQueue::postSet (ChangeQueue.h), which the main thread applies when
// it dispatches; watchers hear of changes on the main thread through their
// change queues.
#pragma once

#include "common/base/Status.h"
#include "common/registry/NameTable.h"
#include "common/registry/Type.h"

#include <atomic>
#include <cassert>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class mwValue;
class mwObject;
class mwChangeQueue;
struct mwOperator;
struct mwWatch;
struct mwReadPolicy;

// Frame counter: stamps are its values, so staleness is judged per frame.
extern std::atomic<uint32_t> changeCounter;
// Non-zero once the shell has named its main thread; the change notification
// wakes the main thread only then.
extern std::atomic<uint64_t> mainThreadId;

// True on the registry's main thread (the thread that made the current
// arena), and while there is no arena. Getters and setters assert it.
bool onRegistryThread();

// Growable list of value references (operands, dependants).
struct ValueList {
    int32_t count = 0;
    int32_t capacity = 0;
    mwValue** items = nullptr;

    ValueList() = default;
    ValueList(const ValueList&) = delete;
    ValueList& operator=(const ValueList&) = delete;
    ~ValueList() { release(); }

    // Empty list with room for n.
    void init(int n);
    // Index of v when present, else appends it and returns the new count.
    int addUnique(mwValue* v);
    // Removes every occurrence of v, keeping the order; true when one was found.
    bool remove(mwValue* v);
    bool contains(const mwValue* v) const;
    void release();
};

// Callback of an operator: (operand count, capacity, operands, value); 1 done, 0 refused.
using mwEvaluate = int (*)(int count, int capacity, mwValue** items, mwValue* value);
// Callback of a watcher: a private copy of the changed value and the watcher's context.
using mwWatchCallback = int (*)(const mwValue* snapshot, void* context);

class mwValue {
public:
    struct ChildArray {
        int32_t count;
        int32_t capacity;
        mwValue** items; // capacity slots; slots at and beyond count are null
    };
    // children comes first: "Data data{}" zero-fills the first member only,
    // and it is the widest.
    union Data {
        ChildArray children;
        int32_t i;
        uint32_t u;
        uint8_t b;
        float f;
        double d;
        void* p;
        char16_t* s; // owned, NUL-terminated; null for no text
        mwObject* object;
    };
    static_assert(sizeof(Data) == sizeof(ChildArray));

    mwType* type = nullptr;
    mwName* name = nullptr;
    uint32_t flags = 0;
    mwWatch* watches = nullptr;
    mwOperator* op = nullptr;
    ValueList operands;
    ValueList dependants;
    mwValue* previous = nullptr;
    mwValue* next = nullptr;
    mwValue* parent = nullptr;
    mwValue* meta = nullptr;
    uint32_t changeStamp = 0;
    uint32_t evaluationStamp = 0;
    Data data {};

    mwValue() = default;
    mwValue(const mwValue&) = delete;
    mwValue& operator=(const mwValue&) = delete;
    ~mwValue();

    // --- Construction (the receiver is a fresh record) ---
    void init(mwType* type, const char16_t* name, mwValue* parent, const char16_t* operation);
    static mwValue* create(mwType* type, const char16_t* name, mwValue* parent, const char16_t* operation);
    void initInt(const char16_t* name, mwValue* parent, const char16_t* operation, mwValue* meta, int32_t value);
    void initUint(const char16_t* name, mwValue* parent, const char16_t* operation, mwValue* meta, uint32_t value);
    void initFloat(const char16_t* name, mwValue* parent, const char16_t* operation, mwValue* meta, float value);
    void initDouble(const char16_t* name, mwValue* parent, const char16_t* operation, mwValue* meta, double value);
    void initBool(const char16_t* name, mwValue* parent, const char16_t* operation, bool value);
    void initPtr(const char16_t* name, mwValue* parent, void* pointer);
    void initString(
        const char16_t* name, mwValue* parent, const char16_t* operation, mwValue* meta, const char16_t* text);
    void initStruct(const char16_t* name, mwValue* parent, const char16_t* operation);
    void initObjectRef(mwObject* object);

    // --- Meta chain ---
    void addIntConstant(const char16_t* name, int32_t value);
    void addFloatConstant(const char16_t* name, float value);
    void addMeta(mwValue* m);
    mwValue* chainMeta(mwValue* m);

    // --- Access: getters evaluate a stale operator first ---
    void refresh()
    {
        assert(onRegistryThread());
        if (changeStamp != evaluationStamp)
            evaluate();
    }
    // Reads every value of the subtree through its getter, as the program's
    // first reads after start-up do: each stale operator runs once.
    void refreshSubtree();
    int32_t getInt()
    {
        refresh();
        return data.i;
    }
    uint32_t getUint()
    {
        refresh();
        return data.u;
    }
    bool getBool()
    {
        refresh();
        return data.b != 0;
    }
    float getFloat()
    {
        refresh();
        return data.f;
    }
    double getDouble()
    {
        refresh();
        return data.d;
    }
    void* getPtr()
    {
        refresh();
        return data.p;
    }
    mwObject* getObject()
    {
        refresh();
        return data.object;
    }
    const char16_t* getString()
    {
        refresh();
        return data.s;
    }

    int32_t setInt(int32_t v);
    uint32_t setUint(uint32_t v);
    bool setBool(bool b);
    float setFloat(float f);
    double setDouble(double d);
    // Strips one pair of enclosing double quotes, then storeString.
    int setString(const char16_t* text);
    // Stores the text exactly; null, empty or "NULL" clears it without notifying.
    int storeString(std::u16string_view text, bool isNull = false);
    // Stamps this value and everything downstream, then posts watchers.
    void notifyChanged();
    // Copies the data part of a value of the same kind (strings are copied, not shared).
    void copyData(const mwValue& source);
    bool dataEquals(const mwValue& other) const;
    void setName(const char16_t* text);
    // Binds the named operator, keeping the operands; none when unknown. An
    // operator whose result this value cannot hold is refused and logged.
    void setOperator(const char16_t* name);
    // Parses "operator .operand.path ..." and binds both (Operator.cpp). A
    // refused operator leaves the binding as it was; a refused operand is
    // skipped.
    void setOperation(const char16_t* text);

    // The name text: "<undef>" without a name record.
    std::u16string_view nameText() const;
    mwKind kind() const { return type ? type->kind : mwKind::Unknown; }
    bool isStruct() const { return type && type->isStruct(); }

    // --- Struct children (children are referenced, never copied) ---
    int32_t childCount() const { return isStruct() ? data.children.count : 0; }
    mwValue* childAt(int32_t i) const;
    mwValue* firstChild() const { return childAt(0); }
    mwValue* appendChild(mwValue* child);
    mwValue* appendChildDropOldest(mwValue* child);
    mwValue* removeChildAt(int32_t i);
    mwValue* insertChildAt(mwValue* child, int32_t i);
    int32_t indexOfChild(std::u16string_view name) const;
    // Resizes the child array to n slots; refused (false) below the count.
    bool reserveChildren(int32_t n);
    void clearChildren();

    // --- Tree and paths ---
    mwValue* find(const char16_t* path);
    mwValue* find(std::u16string_view path);
    // ".view.sizex" style path; ".root" for the root struct.
    std::u16string getPath() const;
    mwValue* clone(const char16_t* name, mwValue* parent) const;
    // Unlinks the value from its parent and tears its subtree down: operands,
    // dependants and watchers are unbound, records made by create are freed.
    void destroy();

    // A trusted-only value (and its subtree) is never set by an untrusted read:
    // keys that name programs, libraries, files or format strings.
    void setTrustedOnly(bool on) { trustedOnly = on; }
    bool isTrustedOnly() const { return trustedOnly; }

    // --- Watches (ChangeQueue.cpp) ---
    mwWatch* addWatch(mwChangeQueue* queue, mwWatchCallback callback, void* context);
    void postWatchers();
    // A private copy of this value's record for a change event.
    std::unique_ptr<mwValue> makeSnapshot() const;

    // --- Text form (TextWriter.cpp, TextReader.cpp) ---
    void writeText(std::u16string& out, bool withNames, int depth);
    Status writeFile(const char16_t* path, bool withNames);
    Status writeUserFile(const char16_t* name, bool withNames);
    std::u16string getValueString();
    mwValue* read(const char16_t*& cursor, size_t& remaining);
    mwValue* read(const char16_t*& cursor, size_t& remaining, const mwReadPolicy& policy);
    mwValue* readText(std::string_view bytes, const mwReadPolicy& policy);
    Status readFile(const char16_t* path);
    Status readFile(const char16_t* path, const mwReadPolicy& policy);
    Status readInstallFile(const char16_t* name);
    Status readUserFile(const char16_t* name);
    const char16_t* setFromString(const char16_t* text);

    // Runs the operator (or just marks a value without one as evaluated).
    void evaluate();

private:
    friend class mwArena;
    friend class mwCheckpoint;
    // Logs and returns false when this value's kind cannot hold the operator's result.
    bool canTakeOperator(const mwOperator& candidate) const;
    void releaseData();
    void growChildren();
    void unbind();

    bool heapRecord = false;
    bool trustedOnly = false;
};

// Meta chains: "min" then "max"; the shared "off", "on" pair.
mwValue* makeIntRange(int32_t min, int32_t max);
mwValue* makeFloatRange(float min, float max);
mwValue* makeDoubleRange(double min, double max);
mwValue* makeOffOnConstants();

// Look-ups from the current arena's root.
mwValue* findValue(const char16_t* path);
mwValue* findTemplate(const char16_t* name);
mwName* internName(std::u16string_view text);
