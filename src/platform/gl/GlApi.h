// The GL dispatch table: every OpenGL call of the program goes through one
// GlApi, a plain struct of function pointers with GL's own signatures, named
// after the GL function without its "gl" ("glEnable" is Enable, "glXSwap-
// IntervalEXT" is SwapIntervalEXT). The table is filled from libGL at run time
// (GlLoader) or by the recording fake of the tests (RecordingGlApi), so code
// that draws never links against libGL and can be tested without a display.
//
// Callers see only <GL/gl.h> types and constants; no X or GLX header comes
// with this one.
//
// Threads: the main thread owns every GL call. The one process-wide current
// table is set by the visual context on the main thread when it makes its GL
// context current (and by tests, to a fake); it is read only on that thread.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

#include "platform/gl/GlCapabilities.h"
#include "platform/gl/GlEntryPoints.h"

struct _XDisplay; // Display of Xlib

// The GLX swap-interval entry points (the drawable is a GLXDrawable, an XID).
using GlxSwapIntervalEXTProc = void (*)(_XDisplay* display, unsigned long drawable, int interval);
using GlxSwapIntervalMESAProc = int (*)(unsigned int interval);
using GlxSwapIntervalSGIProc = int (*)(int interval);

struct GlApi {
#define OV3D_GL_CORE_MEMBER(name, kinds) decltype(&::gl##name) name = nullptr;
    OV3D_GL_CORE_ENTRY_POINTS(OV3D_GL_CORE_MEMBER)
#undef OV3D_GL_CORE_MEMBER

#define OV3D_GL_EXTENSION_MEMBER(name, type, kinds, feature, base) type name = nullptr;
    OV3D_GL_EXTENSION_ENTRY_POINTS(OV3D_GL_EXTENSION_MEMBER)
#undef OV3D_GL_EXTENSION_MEMBER

#define OV3D_GLX_MEMBER(name, type, kinds, symbol) type name = nullptr;
    OV3D_GLX_ENTRY_POINTS(OV3D_GLX_MEMBER)
#undef OV3D_GLX_MEMBER

    // What the driver offers; extension pointers are non-null exactly for the
    // features present here.
    GlCapabilities capabilities;
    // Which swap-interval pointer is filled (Absent: none of them).
    GlxSwapControl swapControl = GlxSwapControl::Absent;

    // For a fake whose plain-function entries must find their instance; the
    // real table leaves it null.
    void* owner = nullptr;
};

// Every entry of the table, in declaration order.
enum class GlEntry : uint16_t {
#define OV3D_GL_ENTRY_ID(name, ...) name,
    OV3D_GL_CORE_ENTRY_POINTS(OV3D_GL_ENTRY_ID) OV3D_GL_EXTENSION_ENTRY_POINTS(OV3D_GL_ENTRY_ID)
        OV3D_GLX_ENTRY_POINTS(OV3D_GL_ENTRY_ID)
#undef OV3D_GL_ENTRY_ID
            Count
};

// The GL name of an entry ("glEnable", "glActiveTextureARB", "glXSwapIntervalEXT").
const char* glEntryName(GlEntry entry);

// The table that GL calls go through; null until the visual context (or a
// test) sets one. Main thread only.
GlApi* currentGlApi();
void setCurrentGlApi(GlApi* api);

// The current table, which must be set.
GlApi& gl();
