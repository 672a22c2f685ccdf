/*
 * Finds a child's slot by comparing pointers, then uses that slot to unlink the child from its
 * parent.
 */
#include "common/registry/ChildIndex.h"

#include "common/registry/Value.h"

int32_t indexOfChildValue(const mwValue* parent, const mwValue* child)
{
    if (!parent || !child)
        return -1;
    for (int32_t i = 0; i < parent->childCount(); ++i) {
        if (parent->childAt(i) == child)
            return i;
    }
    return -1;
}

bool detachChild(mwValue* child)
{
    mwValue* parent = child ? child->parent : nullptr;
    if (!parent || !parent->removeChildAt(indexOfChildValue(parent, child)))
        return false;
    // Cleared only once the slot is gone, so a failed removal leaves the link alone.
    child->parent = nullptr;
    return true;
}
