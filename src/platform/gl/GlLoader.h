// Fills a GlApi from the system's libGL, opened at run time: the OpenGL 1.1
// entry points by their exported names, everything else through
// glXGetProcAddressARB, and the latter only for features the driver's strings
// say are present (GlCapabilities). The loader keeps the library open while it
// lives; tables it filled must not outlive it.
//
// Order of use on the main thread: open and loadCore need no GL context;
// loadExtensions needs the context current (it reads the driver's strings);
// loadSwapControl needs the GLX extension string of the display.
#pragma once

#include <functional>

#include "common/base/Status.h"
#include "platform/gl/GlApi.h"

// Resolves one entry-point name; null when there is none.
using GlProcLookup = std::function<void*(const char* name)>;

class GlLoader {
public:
    GlLoader() = default;
    ~GlLoader();
    GlLoader(const GlLoader&) = delete;
    GlLoader& operator=(const GlLoader&) = delete;

    // Opens the library and finds glXGetProcAddressARB. kErrFileNotFound when
    // the library cannot be opened, kErrNotImplemented when it is not a GL
    // library. Both are logged on the error channel.
    Status open(const char* library = "libGL.so.1");

    bool isOpen() const { return library_ != nullptr; }

    // Fills every OpenGL 1.1 entry of api. When one is missing, every core
    // entry is left null, the first missing name is logged and the result is
    // kErrNotImplemented.
    Status loadCore(GlApi& api) const;

    // With a GL context current and api's core entries filled: reads
    // GL_VERSION and GL_EXTENSIONS through api, decides the capabilities and
    // fills the extension entries (loadGlExtensionEntryPoints).
    // kErrInvalidArgument when GetString is missing or answers no version.
    Status loadExtensions(GlApi& api) const;

    // Fills the swap-interval entry that the GLX extension string offers
    // (loadGlxSwapControl).
    void loadSwapControl(GlApi& api, const char* glxExtensions) const;

    // glXGetProcAddressARB of the library; null before open.
    void* procAddress(const char* name) const;

private:
    void* library_ = nullptr;
    void (*(*getProcAddress_)(const GLubyte*))() = nullptr;
};

// Stores caps in api.capabilities and fills the extension entries of every
// feature caps holds, asking lookup for the entry's base name plus the suffix
// of the extension providing the feature ("glActiveTexture" + "ARB"), or the
// bare base name when only the GL version provides it. Entries of absent
// features are set to null whatever lookup would answer. A feature with an
// entry that lookup cannot resolve is dropped and all its entries are null.
void loadGlExtensionEntryPoints(GlApi& api, GlCapabilities caps, const GlProcLookup& lookup);

// Sets api.swapControl from the GLX extension string and fills that one
// swap-interval entry (the others null); when lookup cannot resolve it,
// swapControl is Absent.
void loadGlxSwapControl(GlApi& api, const char* glxExtensions, const GlProcLookup& lookup);
