// Registry value types. Each type has a name in angle brackets ("<mwInt>"), a
// type bit, the size of its data and a print format. Template types are made
// at run time on a base type: their bit is the base bit plus a running
// template number, so isA() treats them as their base. The tables live in
// the current arena (Arena.h); main thread only.
#pragma once

#include "common/registry/NameTable.h"

#include <cstdint>
#include <string>
#include <string_view>

// How a type's data is stored and read, derived from its bit.
enum class mwKind : uint8_t { Ptr, Int, Bool, Float, Double, String, Struct, ObjectRef, Uint, Unknown };

struct mwType : mwNamed {
    uint32_t bit = 0;
    int recordSize = 0; // kept for the record; every value record here has one size
    int dataSize = 0;
    std::u16string format;
    mwKind kind = mwKind::Unknown;

    const std::u16string& name() const { return text; }
    bool isStruct() const { return kind == mwKind::Struct; }
    // True when the two type bits share a bit.
    static bool isA(const mwType* a, const mwType* b) { return a && b && (a->bit & b->bit) != 0; }
};

// Type bits of the built-in types.
constexpr uint32_t kPtrTypeBit = 0x10000;
constexpr uint32_t kIntTypeBit = 0x20000;
constexpr uint32_t kBoolTypeBit = 0x40000;
constexpr uint32_t kFloatTypeBit = 0x80000;
constexpr uint32_t kDoubleTypeBit = 0x100000;
constexpr uint32_t kUintTypeBit = 0x200000;
constexpr uint32_t kStringTypeBit = 0x1000000;
constexpr uint32_t kStructTypeBit = 0x2000000;
constexpr uint32_t kObjectRefTypeBit = 0x4000000;
constexpr uint32_t kTemplateTypeBit = 0x8000000;

// The built-in types of the current arena (null before its tables exist).
extern mwType* gPtrType;
extern mwType* gIntType;
extern mwType* gBoolType;
extern mwType* gFloatType;
extern mwType* gDoubleType;
extern mwType* gStringType;
extern mwType* gStructType;
extern mwType* gObjectRefType;
extern mwType* gTemplateType;
extern mwType* gUintType;

// Registers a type; an existing type of that name is returned unchanged.
mwType* registerType(std::u16string_view name, uint32_t bit, std::u16string_view format, int recordSize, int dataSize);
// The type of that name, or null.
mwType* findType(std::u16string_view name);
// Registers a template type named name on base (the struct type when null).
mwType* makeTemplateType(std::u16string_view name, const mwType* base);
