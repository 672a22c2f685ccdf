// Finding a child by identity. Siblings may share a name (indexOfChild
// answers the first of them), so whatever moves or removes one particular
// value must find its slot by the value itself.
#pragma once

#include <cstdint>

class mwValue;

// The index of child among parent's children; -1 when it is not one of them.
int32_t indexOfChildValue(const mwValue* parent, const mwValue* child);

// Takes child out of its parent's children by identity; false when it has no
// parent or is not among its children. The value itself stays alive.
bool detachChild(mwValue* child);
