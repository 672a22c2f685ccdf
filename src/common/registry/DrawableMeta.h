// The registry descriptions of drawables and sites: the structs "<mwDrawable>"
// and "<mwSite>", outside the tree, whose children name each field, its type
// and (in the child's flags) its byte offset in the object, for the registry
// text reader and writer. The classes live in higher libraries, which hand
// their field offsets over at start-up, before the settings schema runs.
// Main thread only.
#pragma once

#include <cstdint>

class mwValue;

// Byte offsets of the mirrored fields in a drawable.
struct DrawableFieldOffsets {
    uint32_t name = 0;
    uint32_t mode = 0;
    uint32_t style = 0;
    uint32_t texId = 0;
    uint32_t localPt = 0;
    uint32_t posX = 0;
    uint32_t posY = 0;
    uint32_t posZ = 0;
    uint32_t sizeX = 0;
    uint32_t sizeY = 0;
    uint32_t sizeZ = 0;
};

// Byte offsets of a site's own fields.
struct SiteFieldOffsets {
    uint32_t phone = 0;
    uint32_t address = 0;
    uint32_t url1 = 0;
    uint32_t url2 = 0;
    uint32_t url3 = 0;
};

namespace drawable_meta {
// The offsets the structs are built from (zeros until set).
void setDrawableOffsets(const DrawableFieldOffsets& offsets);
void setSiteOffsets(const SiteFieldOffsets& offsets);

// Defines the children of "<mwDrawable>": name, mode, style, texId,
// localPt, posX, posY, posZ, sizeX, sizeY, sizeZ. Prints
// "initted mwDrawable Meta\n". A repeated call defines them anew.
void initDrawable();
// "<mwSite>": the drawable's children, then phone, address, url1, url2, url3.
void initSite();
// The structs, or null before their init.
mwValue* drawable();
mwValue* site();

// Forgets both structs so that the next init builds them in the current
// arena, which owns them (the schema calls it before its first init; the
// structs are valid while that arena lives).
void reset();
} // namespace drawable_meta
