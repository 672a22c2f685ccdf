/*
 * Keeps the current arena's table of types. Registering a name fills one record and gives it to
 * the table; a second registration of that name returns the first record and ignores the other
 * arguments. Template types take the same route, with a bit computed from their base.
 */
#include "common/registry/Type.h"

#include "common/registry/Arena.h"

#include <cassert>

mwType* gPtrType;
mwType* gIntType;
mwType* gBoolType;
mwType* gFloatType;
mwType* gDoubleType;
mwType* gStringType;
mwType* gStructType;
mwType* gObjectRefType;
mwType* gTemplateType;
mwType* gUintType;

namespace {

// Tests masks, not equality, because a template's bit also carries its running number.
mwKind kindOfBit(uint32_t bit)
{
    if (bit & (kStructTypeBit | kTemplateTypeBit))
        return mwKind::Struct;
    if (bit & kDoubleTypeBit)
        return mwKind::Double;
    if (bit & kFloatTypeBit)
        return mwKind::Float;
    if (bit & kBoolTypeBit)
        return mwKind::Bool;
    if (bit & kUintTypeBit)
        return mwKind::Uint;
    if (bit & kIntTypeBit)
        return mwKind::Int;
    if (bit & kStringTypeBit)
        return mwKind::String;
    if (bit & kObjectRefTypeBit)
        return mwKind::ObjectRef;
    if (bit & kPtrTypeBit)
        return mwKind::Ptr;
    return mwKind::Unknown;
}

} // namespace

mwType* registerType(std::u16string_view name, uint32_t bit, std::u16string_view format, int recordSize, int dataSize)
{
    mwArena* arena = currentArena();
    assert(arena);
    if (mwNamed* existing = arena->types.find(name))
        return static_cast<mwType*>(existing);
    auto type = std::make_unique<mwType>();
    type->text.assign(name);
    type->bit = bit;
    type->format.assign(format);
    type->recordSize = recordSize;
    type->dataSize = dataSize;
    type->kind = kindOfBit(bit);
    return static_cast<mwType*>(arena->types.insert(std::move(type)));
}

mwType* findType(std::u16string_view name)
{
    mwArena* arena = currentArena();
    return arena ? static_cast<mwType*>(arena->types.find(name)) : nullptr;
}

mwType* makeTemplateType(std::u16string_view name, const mwType* base)
{
    mwArena* arena = currentArena();
    assert(arena);
    if (mwType* existing = findType(name))
        return existing;
    const uint32_t baseBit = base ? base->bit : kStructTypeBit;
    // With a null base the first template gets 0x2000000 + 1 = 0x2000001, which still holds the
    // struct bit, so kindOfBit gives Struct.
    const uint32_t bit = baseBit + ++arena->templateCount;
    return registerType(name, bit, u"%x", 0, 0);
}
