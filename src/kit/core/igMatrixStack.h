// igMatrixStack: the kit's stack of 4x4 matrices, a data list of igMatrix44f
// values whose last element is the top, into which new matrices are combined
// in either order (row-vector convention: a * b applies a first). Storage
// grows as every kit data list does: from 4 slots, doubling, then in steps of
// 1024 beyond 1024; it never shrinks except through makeConsistent.
//
// Not locked: the graphics layer uses its stacks on the main thread.
#pragma once

#include "kit/core/igDataList.h"
#include "kit/core/igMath.h"

#include <cstdint>

class igMatrixStack : public igDataList {
    IG_DECLARE_CLASS(igMatrixStack)

    // Pushes m * old top (m alone on an empty stack); answers the index of the
    // new top, which is the old depth, or -1 when no memory was to be had.
    int pushPreMultiply(const igMatrix44f& m);
    // Pushes old top * m (m alone on an empty stack); answers the new top's
    // index, or -1 when no memory was to be had.
    int pushPostMultiply(const igMatrix44f& m);
    // top = m * top; nothing on an empty stack.
    void preMultiply(const igMatrix44f& m);
    // top = top * m; nothing on an empty stack.
    void postMultiply(const igMatrix44f& m);

    // Pushes a copy of the top (nothing on an empty stack).
    void push();
    // Removes the top unless it is the only matrix left, so a top always
    // remains to be loaded; false, with the stack unchanged, on underflow.
    bool pop();
    // The top; null on an empty stack.
    igMatrix44f* top();
    const igMatrix44f* top() const;

    const igMatrix44f& element(int index) const { return matrices()[index]; }
    // Shrinks the storage to the depth (frees it at depth 0).
    void makeConsistent() override;
    void onPreWrite() override { makeConsistent(); }

private:
    igMatrix44f* matrices() const { return static_cast<igMatrix44f*>(_data); }
    // Raises the depth by one, the new top a copy of the old one; false when
    // the storage could not grow.
    bool pushCopy();
    // Pushes m * old top (mFirst) or old top * m; m alone on an empty stack.
    int pushCombined(const igMatrix44f& m, bool mFirst);
};
