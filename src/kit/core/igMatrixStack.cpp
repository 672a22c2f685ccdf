#include "kit/core/igMatrixStack.h"

#include <algorithm>
#include <cassert>

namespace {

// Growth of a data list: from 4 slots, doubling up to 1024, then by 1024.
constexpr int kFirstCapacity = 4;
constexpr int kLinearGrowthFrom = 1024;

int grownCapacity(int capacity, int count)
{
    int grown = std::max(capacity, kFirstCapacity);
    while (grown < count)
        grown = grown >= kLinearGrowthFrom ? grown + kLinearGrowthFrom : grown * 2;
    return grown;
}

} // namespace

void igMatrixStack::resize(int count)
{
    if (count > _capacity) {
        const int capacity = grownCapacity(_capacity, count);
        auto data = std::make_unique<igMatrix44f[]>(static_cast<size_t>(capacity));
        std::copy(_data.get(), _data.get() + _count, data.get());
        _data = std::move(data);
        _capacity = capacity;
    }
    _count = count;
}

void igMatrixStack::pushCopy()
{
    assert(_count > 0);
    resize(_count + 1);
    _data[_count - 1] = _data[_count - 2];
}

int igMatrixStack::pushCombined(const igMatrix44f& m, bool mFirst)
{
    if (_count == 0) {
        resize(1);
        _data[0] = m;
        return 0;
    }
    pushCopy();
    igMatrix44f& top = _data[_count - 1];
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
    if (_count > 0)
        _data[_count - 1].preMultiply(m);
}

void igMatrixStack::postMultiply(const igMatrix44f& m)
{
    if (_count > 0)
        _data[_count - 1].multiply(_data[_count - 1], m);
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
    --_count;
    return true;
}

igMatrix44f* igMatrixStack::top()
{
    return _count > 0 ? &_data[_count - 1] : nullptr;
}

const igMatrix44f* igMatrixStack::top() const
{
    return _count > 0 ? &_data[_count - 1] : nullptr;
}

void igMatrixStack::makeConsistent()
{
    if (_count == _capacity)
        return;
    if (_count == 0) {
        _data.reset();
    } else {
        auto data = std::make_unique<igMatrix44f[]>(static_cast<size_t>(_count));
        std::copy(_data.get(), _data.get() + _count, data.get());
        _data = std::move(data);
    }
    _capacity = _count;
}
