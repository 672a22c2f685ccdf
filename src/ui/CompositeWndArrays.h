// The owned arrays of the window framework: a count and elements, resized
// in place. Resizing keeps the first min(new, old) elements, destroys the
// dropped ones by the element's rule and starts new places by it; reading
// past the count yields null. Every array shares one polymorphic base so an
// owner can keep arrays of different kinds together.
#pragma once

#include "platform/win/Gdi.h"
#include "ui/GdiHolders.h"

#include <cassert>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ui {

class ArrayBase {
public:
    virtual ~ArrayBase() = default;
};

// An array of plain records: dropped elements are destroyed, new ones value-initialised.
template <class Element> class RecordArray : public ArrayBase {
public:
    uint32_t count() const { return uint32_t(items_.size()); }
    void resize(uint32_t count) { items_.resize(count); }
    // Every entry started anew, none kept.
    void reset(uint32_t count)
    {
        items_.clear();
        items_.resize(count);
    }
    Element* at(uint32_t index) { return index < items_.size() ? &items_[index] : nullptr; }
    const Element* at(uint32_t index) const { return index < items_.size() ? &items_[index] : nullptr; }
    Element& operator[](uint32_t index)
    {
        assert(index < items_.size());
        return items_[index];
    }
    Element* begin() { return items_.data(); }
    Element* end() { return items_.data() + items_.size(); }
    void append(Element element) { items_.push_back(std::move(element)); }

private:
    std::vector<Element> items_;
};

// An array of owned objects deleted through their (virtual) destructor; new places are null.
template <class Object> class OwnedPtrArray : public ArrayBase {
public:
    uint32_t count() const { return uint32_t(items_.size()); }
    void resize(uint32_t count) { items_.resize(count); }
    Object* get(uint32_t index) const { return index < items_.size() ? items_[index].get() : nullptr; }
    // Stores `object` (owned) at `index`, deleting what was there; false past the count.
    bool set(uint32_t index, Object* object)
    {
        if (index >= items_.size()) {
            delete object;
            return false;
        }
        items_[index].reset(object);
        return true;
    }

private:
    std::vector<std::unique_ptr<Object>> items_;
};

// A brush holder that can move with the record it belongs to (arrays of
// records move them as they grow).
class MovableBrush : public BrushObject {
public:
    MovableBrush() = default;
    MovableBrush(MovableBrush&& other) noexcept { take(other); }
    MovableBrush& operator=(MovableBrush&& other) noexcept
    {
        if (this != &other)
            take(other);
        return *this;
    }

private:
    void take(MovableBrush& other)
    {
        win::HGDIOBJ handle = other.handle();
        bool owned = other.owned();
        other.attach(handle, false); // ours now: the other holder must not delete it
        other.clear();
        attach(handle, owned);
    }
};

// Colours of one child control of a composite window (id 0: the default entry).
struct ControlColor {
    int controlId = 0;
    win::COLORREF background = 0xFF000000u;
    win::COLORREF text = 0xFF000000u;
    MovableBrush brush; // made on first use
    int backgroundMode = 0; // 0 leaves the DC's mode; else TRANSPARENT or OPAQUE
};

using ControlColorArray = RecordArray<ControlColor>;
using IdPairArray = RecordArray<std::pair<int, int>>;
using ObjectPtrArray = OwnedPtrArray<ArrayBase>;
using OwnedTextArray = OwnedPtrArray<std::u16string>;

// A 32-bit set of flags.
struct FlagWord {
    uint32_t bits = 0;
    void set(uint32_t mask, bool on) { bits = on ? bits | mask : bits & ~mask; }
    bool has(uint32_t mask) const { return (bits & mask) != 0; }
};

} // namespace ui
