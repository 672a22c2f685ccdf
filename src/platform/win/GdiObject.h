// The base of every GDI object (regions, brushes, pens, bitmaps, fonts,
// palettes): handles are pointers to these, freed only by DeleteObject.
// Stock objects say so and survive DeleteObject. GDI objects belong to the
// thread that uses them; the layer does not lock them.
#pragma once

#include <atomic>

namespace win {

enum class GdiKind { region, brush, pen, bitmap, font, palette };

struct GdiObject {
    explicit GdiObject(GdiKind kind)
        : kind(kind)
    {
    }
    virtual ~GdiObject() = default;
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;

    const GdiKind kind;
    bool stock = false; // DeleteObject leaves stock objects alone
    // DCs holding it; DeleteObject refuses while selected. Atomic because stock
    // objects are selected into the DCs of every thread.
    std::atomic<int> selectedCount { 0 };
};

using HGDIOBJ = GdiObject*;

// Frees a GDI object. Fails (returns 0) for null, stock or selected objects.
int DeleteObject(HGDIOBJ object);

} // namespace win
