// Driver set-up: what runs once the window's GL context exists. It lets the
// driver database write its per-driver settings into the GFX section, resets
// the state, finds out what the driver can do, fixes the extension entry
// points of the dispatch table and reads the work-around settings; the
// drawing, texture and render-state code consult the flags it leaves.
//
// Abilities are decided by GlCapabilities from the driver's strings: an
// extension counts when its name is a whole word of the extension string or
// the GL version made it core. A driver that gives no extension string has
// none of them. Nothing here fails: a missing ability leaves its flag false,
// and an absent extension's entry point is null (the texture-unit selectors,
// which callers test) or a function that does nothing (the others).
// Main thread, with the context's GL table current.
#include "win32OGL/igOglVisualContext.h"

#include "kit/core/igDriverDatabase.h"
#include "kit/core/igDriverVersion.h"
#include "kit/core/igRegistry.h"
#include "kit/core/igStringObj.h"
#include "platform/gl/GlApi.h"
#include "win32OGL/igOglEnumTable.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

// X headers last: Xlib's Status and None macros would rename other names.
#include "platform/glx/GlxDevice.h"

namespace {

// Error flags a driver may hold at once (one per kind of error).
constexpr int kMostErrorFlags = 8;

// GLX 1.3 made pbuffers and FBConfigs (our pixel formats) core.
constexpr int kGlxCoreMajor = 1;
constexpr int kGlxCoreMinor = 3;

// Stand-ins for the entry points of absent extensions: a caller that does
// not test for the extension sends nothing rather than calling through null.
void APIENTRY ignoreMultiTexCoord2fv(GLenum, const GLfloat*) { }
void APIENTRY ignoreCompressedTexImage2D(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*) { }
void APIENTRY ignoreColorTable(GLenum, GLenum, GLsizei, GLenum, GLenum, const void*) { }

// A GFX setting; a missing key gets the default, which is written back.
bool readSetting(const char* name, bool defaultValue)
{
    bool value = defaultValue;
    if (igRegistry* settings = kit::visualContextSettings())
        settings->getBool(igRegistry::GFX, name, &value, defaultValue, true);
    return value;
}

int readSetting(const char* name, int defaultValue)
{
    int value = defaultValue;
    if (igRegistry* settings = kit::visualContextSettings())
        settings->getInt(igRegistry::GFX, name, &value, defaultValue, true);
    return value;
}

const char* glString(GlApi* gl, GLenum name)
{
    if (gl == nullptr || gl->GetString == nullptr)
        return nullptr;
    return reinterpret_cast<const char*>(gl->GetString(name));
}

} // namespace

igOglVisualContext::GlxDriverInfo igOglVisualContext::queryGlxDriver(void* device)
{
    GlxDriverInfo info;
    const GlxDevice* glxDevice = static_cast<const GlxDevice*>(device);
    if (glxDevice == nullptr || glxDevice->display == nullptr)
        return info;
    info.extensions = glXQueryExtensionsString(glxDevice->display, glxDevice->screen);
    if (!glXQueryVersion(glxDevice->display, &info.major, &info.minor))
        info.major = info.minor = 0;
    return info;
}

void igOglVisualContext::setupDriver(const GlxDriverInfo& glx)
{
    // The database writes settings that the steps below read.
    if (!readSetting("ignoreDriverDatabase", false))
        applyDriverDatabaseSettings();
    setDefaultState(IG_GFX_DEFAULT_STATE_ALL);
    // A new GL context holds OpenGL's defaults, not what the shadow copy
    // says was sent.
    applyRenderState();

    setupTextureUnits();
    setupTextureEnvironments();

    _bVertexArraySupport = isHardwareAccelerated(false) || hasExtension(kExtensionVertexArray);
    if (_bVertexArraySupport && readSetting("disableVertexArrays", false))
        _bVertexArraySupport = false;

    setupLightSlots();

    _disable_TX_ADD = readSetting("disableTXADD", _disable_TX_ADD);
    _dis_TXADD_stage1plus = readSetting("disableTXADD_stage1plus", _dis_TXADD_stage1plus);
    _no_VA_color = readSetting("noVAcolor", _no_VA_color);

    setupTextureAbilities();
    setupGlxAbilities(glx);
    _prefer16BitTextures = readSetting("prefer16BitTextures", _prefer16BitTextures);
}

bool igOglVisualContext::driverHas(GlFeature feature)
{
    GlApi* gl = api();
    return glString(gl, GL_EXTENSIONS) != nullptr && gl->capabilities.has(feature);
}

bool igOglVisualContext::hasExtension(int which)
{
    switch (which) {
    case kExtensionVertexArray:
        return driverHas(GlFeature::VertexArray);
    case kExtensionMultitexture:
        return driverHas(GlFeature::Multitexture);
    case kExtensionPalettedTexture:
        return driverHas(GlFeature::PalettedTexture);
    default:
        return false;
    }
}

bool igOglVisualContext::isSoftwareRenderer(bool flag)
{
    GlApi* gl = api();
    const char* vendor = glString(gl, GL_VENDOR);
    const char* renderer = glString(gl, GL_RENDERER);
    const char* version = glString(gl, GL_VERSION);
    if (vendor == nullptr || renderer == nullptr || version == nullptr || flag)
        return false;
    return std::strstr(vendor, "Microsoft") != nullptr && std::strstr(renderer, "GDI Generic") != nullptr;
}

bool igOglVisualContext::isHardwareAccelerated(bool flag)
{
    return !flag && !isSoftwareRenderer(false);
}

void igOglVisualContext::setupTextureUnits()
{
    GlApi* gl = api();
    // The driver's strings decided which entry points the table holds, so
    // the extension alone says whether the unit selectors are there.
    _bMultiTextureSupport = hasExtension(kExtensionMultitexture);
    if (!_bMultiTextureSupport && gl != nullptr) {
        gl->ActiveTextureARB = nullptr;
        gl->ClientActiveTextureARB = nullptr;
        gl->MultiTexCoord2fvARB = ignoreMultiTexCoord2fv;
    }
    _setMaxTexStages = readSetting("maxTexStages", 0);
    int units = 1;
    if (_bMultiTextureSupport) {
        // A driver may hold several error flags; each read clears one.
        for (int flag = 0; flag < kMostErrorFlags && gl->GetError() != GL_NO_ERROR; ++flag) { }
        GLint reported = 0;
        gl->GetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &reported);
        if (gl->GetError() != GL_INVALID_ENUM && reported >= 1)
            units = _setMaxTexStages > 0 && _setMaxTexStages < reported ? _setMaxTexStages : reported;
    }
    // The per-unit arrays hold kTrackedUnits: a driver with more (Mesa has 8,
    // some up to 16) gets only those used.
    _iNumTexStages = std::min(units, static_cast<int>(kTrackedUnits));
}

void igOglVisualContext::setupTextureEnvironments()
{
    if (glString(api(), GL_EXTENSIONS) == nullptr) {
        // A driver that names no extension gets the plainest set-up.
        _bArbTextureEnvCombineSupport = false;
        _bArbTextureEnvDot3Support = false;
        _iNumTexStages = 1;
        _iSwapInterval = 0;
        return;
    }
    _bArbTextureEnvCombineSupport = driverHas(GlFeature::TextureEnvCombine);
    _bArbTextureEnvDot3Support = driverHas(GlFeature::TextureEnvDot3);
    // The interval the display properties asked for; 0 when it fails.
    setSwapInterval(_iSwapInterval);
}

void igOglVisualContext::setupLightSlots()
{
    int lights = std::clamp(getCapability(IG_GFX_CAPABILITY_MAX_LIGHTS), 0, static_cast<int>(ogl::kMostLights));
    igOglEnumTable[ogl::kLightCount] = lights;
    _lightSlots.assign(static_cast<size_t>(lights), -1);
}

void igOglVisualContext::setupTextureAbilities()
{
    GlApi* gl = api();
    _bPackedTexture = driverHas(GlFeature::PackedPixels);
    _bTexComponentABGR = driverHas(GlFeature::Abgr);
    _bTexComponentBGRA = driverHas(GlFeature::Bgra);
    // The DXT formats are uploaded through glCompressedTexImage2D, which
    // comes with texture compression itself: without it a texture that
    // trusted the flag would stay empty.
    _bTexCompressionS3TC = driverHas(GlFeature::TextureCompressionS3tc) && driverHas(GlFeature::TextureCompression);
    if (!_bTexCompressionS3TC && gl != nullptr)
        gl->CompressedTexImage2DARB = ignoreCompressedTexImage2D;
    _bCantTexSubImage = readSetting("cantTexSubImage", false);
    _bPalettedTextureSupport = hasExtension(kExtensionPalettedTexture);
    if (!_bPalettedTextureSupport && gl != nullptr)
        gl->ColorTableEXT = ignoreColorTable;
}

void igOglVisualContext::setupGlxAbilities(const GlxDriverInfo& glx)
{
    _bPbufferSupport = false;
    _bPixelFormatSupport = false;
    if (glx.extensions == nullptr)
        return;
    GlCapabilities words = GlCapabilities::fromStrings(nullptr, glx.extensions);
    bool core = glx.major > kGlxCoreMajor || (glx.major == kGlxCoreMajor && glx.minor >= kGlxCoreMinor);
    _bPbufferSupport = core || words.hasExtension("GLX_SGIX_pbuffer");
    _bPixelFormatSupport = core || words.hasExtension("GLX_SGIX_fbconfig");
}

void igOglVisualContext::applyDriverDatabaseSettings()
{
    GlApi* gl = api();
    igRegistry* settings = kit::visualContextSettings();
    if (gl == nullptr || gl->GetString == nullptr || settings == nullptr)
        return;
    igStringObj* text = igStringObj::create();
    igDriverDatabase* database = igDriverDatabase::create();
    igDriverVersion* version = igDriverVersion::create();
    if (text != nullptr && database != nullptr && version != nullptr) {
        auto textOf = [gl](GLenum name) {
            const char* value = glString(gl, name);
            return value != nullptr ? value : "";
        };
        if (getOsProperty(text))
            database->setProperty(igDriverDatabase::OS, text->getBuffer());
        if (getCpuVendorProperty(text))
            database->setProperty(igDriverDatabase::CPU_VENDOR, text->getBuffer());
        if (getCpuTypeProperty(text))
            database->setProperty(igDriverDatabase::CPU_TYPE, text->getBuffer());
        database->setProperty(igDriverDatabase::PLATFORM, "ogl");
        database->setProperty(igDriverDatabase::PLATFORM_VERSION, textOf(GL_VERSION));
        database->setProperty(igDriverDatabase::VENDOR, textOf(GL_VENDOR));
        database->setProperty(igDriverDatabase::CHIPSET, textOf(GL_RENDERER));
        // No display-driver file version to look up here: it stays 0.
        version->format(text, false);
        database->setProperty(igDriverDatabase::DRIVER, text->getBuffer());
        database->applyInternal(settings, igRegistry::GFX);
        if (database->load("", ""))
            database->apply(settings, igRegistry::GFX);
    }
    for (igObject* object : std::initializer_list<igObject*> { text, database, version }) {
        if (object != nullptr)
            object->release();
    }
}
