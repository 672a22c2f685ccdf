/*
 * Opens an OpenGL library at run time and fills a GlApi table with function pointers, so callers
 * reach the driver through that table. Control runs in a fixed order: open, then loadCore, then
 * loadExtensions, which calls the GetString pointer that loadCore stored and needs a current
 * context. Core entries come from dlsym, while extension and swap-control entries go through the
 * library's own glXGetProcAddressARB. The two free functions take the lookup as a parameter, so
 * they work without a GlLoader. A failed lookup ends in null pointers plus an error status, a
 * dropped feature or an Absent swap control.
 */
#include "platform/gl/GlLoader.h"

#include <dlfcn.h>

#include <array>
#include <string>

#include "common/base/Log.h"

namespace {

// The vendor suffix of an extension name: "GL_ARB_multitexture" -> "ARB".
std::string vendorSuffix(std::string_view extension)
{
    // After the prefix is cut, "ARB_multitexture" has its underscore at index 3, so three
    // characters remain. A name without the prefix gives an empty suffix, which leaves the
    // caller's base symbol unchanged.
    constexpr std::string_view kPrefix = "GL_";
    if (extension.substr(0, kPrefix.size()) != kPrefix)
        return {};
    extension.remove_prefix(kPrefix.size());
    return std::string(extension.substr(0, extension.find('_')));
}

template <typename Pointer> Pointer procCast(void* address)
{
    return reinterpret_cast<Pointer>(address);
}

} // namespace

GlLoader::~GlLoader()
{
    if (library_)
        dlclose(library_);
}

// Once a library is open, further calls succeed without looking at the name they are given.
Status GlLoader::open(const char* library)
{
    if (library_)
        return kStatusSuccess;
    // Never unloaded, even when the loader goes: the driver's memory must stay
    // reachable for the leak checker, and its reports must name the library.
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        // dlerror has to be read before any other dl call, since it reports only the latest
        // failure, and it may return null.
        const char* why = dlerror();
        logPrintf(gErrorChannel, u"cannot open the OpenGL library %S: %S\n", library, why ? why : "");
        return kErrFileNotFound;
    }
    void* lookup = dlsym(handle, "glXGetProcAddressARB");
    if (!lookup) {
        logPrintf(gErrorChannel, u"%S has no glXGetProcAddressARB\n", library);
        dlclose(handle);
        return kErrNotImplemented;
    }
    // Members are set only after both lookups succeed, so a failed open leaves the loader as it
    // was and can be retried.
    library_ = handle;
    getProcAddress_ = procCast<decltype(getProcAddress_)>(lookup);
    return kStatusSuccess;
}

Status GlLoader::loadCore(GlApi& api) const
{
    if (!library_)
        return kErrInvalidArgument;
    // Keeps the first name that fails to resolve; the expansion still goes through the remaining
    // entries.
    const char* missing = nullptr;
#define OV3D_GL_LOAD_CORE(name, kinds)                                                                                 \
    api.name = procCast<decltype(api.name)>(dlsym(library_, "gl" #name));                                              \
    if (!api.name && !missing)                                                                                         \
        missing = "gl" #name;
    OV3D_GL_CORE_ENTRY_POINTS(OV3D_GL_LOAD_CORE)
#undef OV3D_GL_LOAD_CORE
    if (!missing)
        return kStatusSuccess;
    logPrintf(gErrorChannel, u"the OpenGL library lacks %S\n", missing);
// One missing entry empties the whole core table, so a caller never sees it half filled. It also
// leaves GetString null, which makes loadExtensions refuse the table.
#define OV3D_GL_CLEAR_CORE(name, kinds) api.name = nullptr;
    OV3D_GL_CORE_ENTRY_POINTS(OV3D_GL_CLEAR_CORE)
#undef OV3D_GL_CLEAR_CORE
    return kErrNotImplemented;
}

Status GlLoader::loadExtensions(GlApi& api) const
{
    if (!api.GetString)
        return kErrInvalidArgument;
    const char* version = reinterpret_cast<const char*>(api.GetString(GL_VERSION));
    if (!version) {
        logPrintf(gErrorChannel, u"the GL driver reports no version (is a context current?)\n");
        return kErrInvalidArgument;
    }
    const char* extensions = reinterpret_cast<const char*>(api.GetString(GL_EXTENSIONS));
    loadGlExtensionEntryPoints(
        api, GlCapabilities::fromStrings(version, extensions), [this](const char* name) { return procAddress(name); });
    return kStatusSuccess;
}

void GlLoader::loadSwapControl(GlApi& api, const char* glxExtensions) const
{
    loadGlxSwapControl(api, glxExtensions, [this](const char* name) { return procAddress(name); });
}

// Gives null until open has succeeded, which the loaders treat like an unresolved symbol.
void* GlLoader::procAddress(const char* name) const
{
    if (!getProcAddress_)
        return nullptr;
    return reinterpret_cast<void*>(getProcAddress_(reinterpret_cast<const GLubyte*>(name)));
}

// Takes the capabilities by value because it trims them before storing them in the table.
// Afterwards a feature listed there has all its entry points, and the pointers of every other
// feature are null.
void loadGlExtensionEntryPoints(GlApi& api, GlCapabilities caps, const GlProcLookup& lookup)
{
    // First pass: resolve what the strings allow; a feature with an entry the
    // driver cannot resolve is dropped.
    std::array<bool, static_cast<size_t>(GlFeature::Count)> incomplete {};
// The strings are checked before the lookup because glXGetProcAddressARB may return a non-null
// address even for functions the driver does not support. The suffix follows the extension that
// provides the feature: base "glActiveTexture" with "ARB" asks for "glActiveTextureARB".
#define OV3D_GL_LOAD_EXTENSION(name, type, kinds, feature, base)                                                       \
    api.name = nullptr;                                                                                                \
    if (caps.has(GlFeature::feature)) {                                                                                \
        std::string symbol = std::string(base) + vendorSuffix(caps.providingExtension(GlFeature::feature));            \
        api.name = procCast<type>(lookup(symbol.c_str()));                                                             \
        if (!api.name)                                                                                                 \
            incomplete[static_cast<size_t>(GlFeature::feature)] = true;                                                \
    }
    OV3D_GL_EXTENSION_ENTRY_POINTS(OV3D_GL_LOAD_EXTENSION)
#undef OV3D_GL_LOAD_EXTENSION

    for (size_t i = 0; i < incomplete.size(); ++i) {
        // Dropping waits until all entries are tried, so a feature lacking several entry points is
        // logged once.
        if (!incomplete[i])
            continue;
        logPrintf(gErrorChannel, u"GL feature %S is announced but lacks an entry point; not used\n",
            glFeatureName(static_cast<GlFeature>(i)));
        caps.drop(static_cast<GlFeature>(i));
    }
// Second pass: a dropped feature may have had some entries resolved before or after the missing
// one, and those must not stay callable.
#define OV3D_GL_CLEAR_DROPPED(name, type, kinds, feature, base)                                                        \
    if (!caps.has(GlFeature::feature))                                                                                 \
        api.name = nullptr;
    OV3D_GL_EXTENSION_ENTRY_POINTS(OV3D_GL_CLEAR_DROPPED)
#undef OV3D_GL_CLEAR_DROPPED
    api.capabilities = std::move(caps);
}

void loadGlxSwapControl(GlApi& api, const char* glxExtensions, const GlProcLookup& lookup)
{
    // Cleared first so that loading again into the same table leaves no pointer from an earlier
    // choice.
    api.SwapIntervalEXT = nullptr;
    api.SwapIntervalMESA = nullptr;
    api.SwapIntervalSGI = nullptr;
    api.swapControl = chooseGlxSwapControl(glxExtensions);
    bool found = true;
    switch (api.swapControl) {
    case GlxSwapControl::Ext:
        api.SwapIntervalEXT = procCast<GlxSwapIntervalEXTProc>(lookup("glXSwapIntervalEXT"));
        found = api.SwapIntervalEXT != nullptr;
        break;
    case GlxSwapControl::Mesa:
        api.SwapIntervalMESA = procCast<GlxSwapIntervalMESAProc>(lookup("glXSwapIntervalMESA"));
        found = api.SwapIntervalMESA != nullptr;
        break;
    case GlxSwapControl::Sgi:
        api.SwapIntervalSGI = procCast<GlxSwapIntervalSGIProc>(lookup("glXSwapIntervalSGI"));
        found = api.SwapIntervalSGI != nullptr;
        break;
    case GlxSwapControl::Absent:
        break;
    }
    // Falls back to Absent without trying another variant, so any other value guarantees that its
    // matching pointer is set.
    if (!found)
        api.swapControl = GlxSwapControl::Absent;
}
