// igMatrixStack: a stack of 4x4 matrices, the last one being the top, into
// which new matrices are combined in either order (row-vector convention:
// a * b applies a first). Storage grows as every kit data list does: from 4
// slots, doubling, then in steps of 1024 beyond 1024; it never shrinks
// except through makeConsistent.
//
// Not locked: the graphics layer uses its stacks on the main thread.
#pragma once

#include "kit/core/igMath.h"

#include <cstdint>
#include <memory>

class igMatrixStack {
public:
    igMatrixStack() = default;
    igMatrixStack(const igMatrixStack&) = delete;
    igMatrixStack& operator=(const igMatrixStack&) = delete;

    // Pushes m * old top (m alone on an empty stack); answers the index of the
    // new top, which is the old depth.
    int pushPreMultiply(const igMatrix44f& m);
    // Pushes old top * m (m alone on an empty stack); answers the new top's
    // index.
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

    int getCount() const { return _count; }
    int getCapacity() const { return _capacity; }
    const igMatrix44f& element(int index) const { return _data[index]; }
    // Shrinks the storage to the depth (frees it at depth 0).
    void makeConsistent();

private:
    // Makes the depth count, growing the storage when it is full.
    void resize(int count);
    // Raises the depth by one, the new top a copy of the old one.
    void pushCopy();
    // Pushes m * old top (mFirst) or old top * m; m alone on an empty stack.
    int pushCombined(const igMatrix44f& m, bool mFirst);

    std::unique_ptr<igMatrix44f[]> _data;
    int _count = 0;
    int _capacity = 0;
};
