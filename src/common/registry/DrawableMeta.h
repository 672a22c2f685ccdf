// The registry descriptions of drawables and sites: the structs "<mwDrawable>"
// and "<mwSite>", outside the tree, whose children name each field, its type
// and (in the child's flags) its byte offset in the object, for the registry
// text reader and writer. Main thread only.
#pragma once

#include "common/registry/Object.h"

#include <cstdint>
#include <string>

class mwDrawable : public mwObject {
public:
    // Defines the children of "<mwDrawable>": name, mode, style, texId,
    // localPt, posX, posY, posZ, sizeX, sizeY, sizeZ. Prints
    // "initted mwDrawable Meta\n". A repeated call defines them anew.
    static void initMeta();
    // The struct, or null before initMeta.
    static mwValue* Meta();

    int32_t mode = 0;
    int32_t style = 0;
    int32_t texId = 0;
    void* localPt = nullptr;
    double posX = 0;
    double posY = 0;
    double posZ = 0;
    double sizeX = 0;
    double sizeY = 0;
    double sizeZ = 0;
};

class mwSite : public mwDrawable {
public:
    // "<mwSite>": the drawable's children, then phone, address, url1, url2, url3.
    static void initMeta();
    static mwValue* Meta();

    std::u16string phone;
    std::u16string address;
    std::u16string url1;
    std::u16string url2;
    std::u16string url3;
};

namespace drawable_meta {
// Forgets both structs so that the next initMeta builds them in the current
// arena, which owns them (the schema calls it before its first initMeta;
// Meta() is valid while that arena lives).
void reset();
} // namespace drawable_meta
