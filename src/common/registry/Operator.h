// Registry operators: named lazy formulas. An operator runs when its value is
// read and something upstream changed since its last run. Binding is done by
// operation text, "+<d> .model.latitude": the operator name, then operand
// paths from the root. A binding that would close a dependency cycle is
// refused, so a change always reaches its dependants in finite steps.
//
// Each operator writes one kind of result and reads one kind of operand
// through the data union: bound to a value of another kind it would write a
// number over a string pointer or a struct's child array. Such a binding is
// refused with a message, and the value keeps the operator it had.
#pragma once

#include "common/registry/NameTable.h"
#include "common/registry/Value.h"

#include <string_view>

// A set of value kinds, one bit per mwKind.
constexpr uint32_t kindBit(mwKind kind)
{
    return 1u << static_cast<unsigned>(kind);
}
constexpr uint32_t kAnyKind = ~0u;

struct mwOperator : mwNamed {
    mwEvaluate evaluate = nullptr;
    uint32_t resultKinds = kAnyKind; // kinds of value it may be bound to
    uint32_t operandKinds = kAnyKind; // kinds of value it may read as an operand

    bool canBeBoundTo(const mwValue& value) const { return (resultKinds & kindBit(value.kind())) != 0; }
    bool canRead(const mwValue& operand) const { return (operandKinds & kindBit(operand.kind())) != 0; }
};

// Registers an operator; an existing one of that name is returned unchanged.
// Without kinds it may be bound to, and read, values of every kind.
mwOperator* registerOperator(
    std::u16string_view name, mwEvaluate evaluate, uint32_t resultKinds = kAnyKind, uint32_t operandKinds = kAnyKind);
// The operator of that name, or null.
mwOperator* findOperator(std::u16string_view name);
// The built-in operators: "default", "doPrint", "=<i>", "+<f>", "+<d>",
// "-<d>", "^<d>", "toggle<b>", "||<b>", "&&<b>", "timer".
void registerOperators();
