/*
 * Maps table entries to their GL names and keeps the one pointer through which the program reaches
 * its current dispatch table.
 */
#include "platform/gl/GlApi.h"

#include <array>
#include <cassert>

namespace {

// The three lists expand in the same order as in GlEntry, so an entry's value is its index here.
constexpr std::array<const char*, static_cast<size_t>(GlEntry::Count)> kEntryNames {
#define OV3D_GL_CORE_NAME(name, kinds) "gl" #name,
    OV3D_GL_CORE_ENTRY_POINTS(OV3D_GL_CORE_NAME)
#undef OV3D_GL_CORE_NAME
#define OV3D_GL_EXTENSION_NAME(name, type, kinds, feature, base) "gl" #name,
        OV3D_GL_EXTENSION_ENTRY_POINTS(OV3D_GL_EXTENSION_NAME)
#undef OV3D_GL_EXTENSION_NAME
#define OV3D_GLX_NAME(name, type, kinds, symbol) symbol,
            OV3D_GLX_ENTRY_POINTS(OV3D_GLX_NAME)
#undef OV3D_GLX_NAME
};

// Written and read on the main thread only (see GlApi.h).
GlApi* gCurrentGlApi = nullptr;

} // namespace

const char* glEntryName(GlEntry entry)
{
    // GlEntry::Count equals the array size, so it yields "?".
    size_t index = static_cast<size_t>(entry);
    return index < kEntryNames.size() ? kEntryNames[index] : "?";
}

GlApi* currentGlApi()
{
    return gCurrentGlApi;
}

void setCurrentGlApi(GlApi* api)
{
    gCurrentGlApi = api;
}

GlApi& gl()
{
    assert(gCurrentGlApi && "no GL dispatch table is current");
    return *gCurrentGlApi;
}
