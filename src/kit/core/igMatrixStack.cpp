/*
 * Builds the stack on the data list's own count and storage: resizeElements moves _count, and the
 * matrix at _count - 1 is the top. Both combining pushes run through pushCombined, which copies
 * the old top into a new slot with pushCopy and multiplies that copy in place, so the matrix below
 * stays intact for pop to uncover. A failed growth is recognised by _count falling short of the
 * wanted depth and is passed up as false or -1.
 */
#include "kit/core/igMatrixStack.h"

#include "kit/core/igMathMetaFields.h"

#include <cassert>
#include <cstdint>

namespace {

// Each element is one matrix of 16 floats.
constexpr size_t kMatrixSize = sizeof(igMatrix44f);
static_assert(kMatrixSize == 64);

void declareMatrixStackFields()
{
    igDataList::redeclareDataOf(igMatrixStack::_Meta, igMatrix44fMetaField::getClassMeta()->_typePrototype, true);
}

} // namespace

IG_DEFINE_CLASS(igMatrixStack, igDataList, false, &declareMatrixStackFields, nullptr, nullptr)

bool igMatrixStack::pushCopy()
{
    assert(_count > 0);
    const int32_t depth = _count;
    resizeElements(depth + 1, kMatrixSize);
    if (_count != depth + 1)
        return false;
    // Pool blocks start on 16 bytes, as the matrices' alignment asks.
    assert(reinterpret_cast<uintptr_t>(_data) % alignof(igMatrix44f) == 0);
    // Calls matrices() again after the resize, which may have moved the storage; a pointer taken
    // before it could dangle.
    matrices()[depth] = matrices()[depth - 1];
    return true;
}

int igMatrixStack::pushCombined(const igMatrix44f& m, bool mFirst)
{
    if (_count == 0) {
        resizeElements(1, kMatrixSize);
        if (_count != 1)
            return -1;
        assert(reinterpret_cast<uintptr_t>(_data) % alignof(igMatrix44f) == 0);
        matrices()[0] = m;
        return 0;
    }
    if (!pushCopy())
        return -1;
    // On a stack holding just A, pushing m leaves A at index 0, puts m * A or A * m at index 1 and
    // answers 1.
    igMatrix44f& top = matrices()[_count - 1];
    if (mFirst)
        top.preMultiply(m);
    else
        top.multiply(top, m);
    return _count - 1;
}

int igMatrixStack::pushPreMultiply(const igMatrix44f& m)
{
    return pushCombined(m, true);
}

int igMatrixStack::pushPostMultiply(const igMatrix44f& m)
{
    return pushCombined(m, false);
}

void igMatrixStack::preMultiply(const igMatrix44f& m)
{
    if (igMatrix44f* current = top())
        current->preMultiply(m);
}

void igMatrixStack::postMultiply(const igMatrix44f& m)
{
    if (igMatrix44f* current = top())
        current->multiply(*current, m);
}

void igMatrixStack::push()
{
    if (_count > 0)
        pushCopy();
}

bool igMatrixStack::pop()
{
    if (_count <= 1)
        return false;
    resizeElements(_count - 1, kMatrixSize);
    return true;
}

igMatrix44f* igMatrixStack::top()
{
    return _count > 0 ? &matrices()[_count - 1] : nullptr;
}

const igMatrix44f* igMatrixStack::top() const
{
    return _count > 0 ? &matrices()[_count - 1] : nullptr;
}

void igMatrixStack::makeConsistent()
{
    shrinkToCount(kMatrixSize);
}
