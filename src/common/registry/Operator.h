// Registry operators: named lazy formulas. An operator runs when its value is
// read and something upstream changed since its last run. Binding is done by
// operation text, "+<d> .model.latitude": the operator name, then operand
// paths from the root. A binding that would close a dependency cycle is
// refused, so a change always reaches its dependants in finite steps.
#pragma once

#include "common/registry/NameTable.h"
#include "common/registry/Value.h"

#include <string_view>

struct mwOperator : mwNamed {
    mwEvaluate evaluate = nullptr;
};

// Registers an operator; an existing one of that name is returned unchanged.
mwOperator* registerOperator(std::u16string_view name, mwEvaluate evaluate);
// The operator of that name, or null.
mwOperator* findOperator(std::u16string_view name);
// The built-in operators: "default", "doPrint", "=<i>", "+<f>", "+<d>",
// "-<d>", "^<d>", "toggle<b>", "||<b>", "&&<b>", "timer".
void registerOperators();
