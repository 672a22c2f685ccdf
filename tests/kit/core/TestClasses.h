// Small kit classes for the object-model tests.
#pragma once

#include "kit/core/igMetaField.h"

#include <string>

// int (default 7), float, string, counted object reference, owned block of
// counted object references, and a run-time int (default 3).
class igTestThing : public igObject {
    IG_DECLARE_CLASS(igTestThing)

    void onDestroy() override;
    void userDestruct() override;

    int32_t _count = 0;
    float _weight = 0;
    const char* _label = nullptr;
    igObject* _child = nullptr;
    igObject** _items = nullptr;

    static igMetaField* scratchField;
    int32_t& scratch() { return *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(this) + scratchField->_offset); }
    // What the destruction hooks saw, in order.
    static std::string destructionLog;
};

// Same fields, another class.
class igTestThingChild : public igTestThing {
    IG_DECLARE_CLASS(igTestThingChild)
};

// Method numbers, run-time layout and constructed blocks.
class igTestLayout : public igObject {
    IG_DECLARE_CLASS(igTestLayout)

    int32_t _kept = 0; // reset method 3, default 1 (never applied)
    int32_t _skipped = 0; // shallow copy method 4
    int32_t _resetOnCopy = 0; // shallow copy method 3, default 9
    void* _ints = nullptr; // constructed: 10 bytes of ints
    void* _objects = nullptr; // constructed: 3 object slots

    static igMetaField* runTimeInt;
    static igMetaField* runTimeDouble;
};
