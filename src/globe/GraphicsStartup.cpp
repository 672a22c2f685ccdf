/*
 * Makes and frees the graphics objects in two stages. initGraphics builds the label manager,
 * texture table and icon fetcher, publishes them in this file's pointers, then sets the context's
 * base state and clears one frame. initGlobeRenderers adds the clip texture and the terrain
 * manager that draws with it. Shutdown takes the renderers down first, then the textures, the
 * fetcher and the labels. The pointers have no lock, so calls belong on one thread.
 */
#include "globe/GraphicsStartup.h"
#include "globe/GlDriverReport.h"

#include "common/base/Folders.h"
#include "common/base/Log.h"
#include "common/base/Utf8.h"
#include "common/dbase/LabelManager.h"
#include "globe/ClipTexture.h"
#include "globe/FrameSettings.h"
#include "globe/GlobeServices.h"
#include "globe/IconFetcher.h"
#include "globe/QuadTree.h"
#include "globe/TerrainManager.h"
#include "globe/TextureTable.h"
#include "kit/graphics/igVisualContext.h"
#include "platform/gl/GlApi.h"

#include <memory>
#include <new>

namespace {

// These raw pointers own their objects: the init functions set them, and the shutdown functions
// delete them and set them back to null.
LabelManager* gLabels = nullptr;
TextureTable* gTextures = nullptr;
IconFetcher* gFetcher = nullptr;
mwTerrainManager* gTerrain = nullptr;
float gMaxAnisotropy = 0.0f;

constexpr int kModelViewDepth = 30;
constexpr float kStartGrey = 0.2f;

// The driver's largest anisotropy, from the driver report start-up runs
// before graphics; a start-up that skipped it gets the report here. 0 when
// the driver has no anisotropic filtering.
float reportedMaxAnisotropy(float anisotropyFraction)
{
    GlApi* api = currentGlApi();
    // A negative maximum means that no report has run yet. Without a current GL interface it stays
    // negative and ends up as 0 below.
    if (glDriverInfo().maxAnisotropy < 0.0f && api != nullptr)
        reportGlDriver(*api, anisotropyFraction);
    const float value = glDriverInfo().maxAnisotropy;
    // Anything under 1 counts as no anisotropic filtering: 16 stays 16, while 0.5 and the negative
    // start value both give 0.
    return value >= 1.0f ? value : 0.0f;
}

int32_t readMaxTextureSize()
{
    GlApi* api = currentGlApi();
    if (api == nullptr || api->GetIntegerv == nullptr)
        return 0;
    // Starts at 0 because a GL query that fails leaves its output untouched.
    GLint value = 0;
    api->GetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    return value;
}

std::string defaultIconFolder()
{
    // Without a local user folder the icons go to "icons" below the working directory.
    const char16_t* local = getLocalUserFolder();
    return local != nullptr ? toUtf8(local) + "/icons" : std::string("icons");
}

} // namespace

LabelManager* sceneLabelManager()
{
    return gLabels;
}
TextureTable* textureTable()
{
    return gTextures;
}
IconFetcher* iconFetcher()
{
    return gFetcher;
}
float driverMaxAnisotropy()
{
    return gMaxAnisotropy;
}

Status initGraphics(igVisualContext* context, const GraphicsOptions& options)
{
    logPrintf(gNoticeChannel, u"initializing graphics\n");
    if (context == nullptr)
        return kErrInvalidArgument;

    // Local owners hold the objects until all three exist, so an early return frees whatever was
    // made. The nothrow form turns a failed allocation into the null tested below.
    std::unique_ptr<LabelManager> labels(
        options.makeLabelManager ? options.makeLabelManager() : new (std::nothrow) LabelManager);
    std::unique_ptr<TextureTable> textures(options.makeTextureTable ? options.makeTextureTable()
                                                                    : new (std::nothrow)
                                                                        TextureTable(TextureTable::kDefaultBuckets));
    if (labels == nullptr || textures == nullptr) {
        logPrintf(gErrorChannel, u"initGraphics: out of memory for the label manager or the texture table\n");
        return 0xE0000006;
    }
    // Made after the other two are known to exist, because its constructor starts a thread at
    // once.
    std::unique_ptr<IconFetcher> fetcher(
        new (std::nothrow) IconFetcher(options.iconFolder.empty() ? defaultIconFolder() : options.iconFolder));
    if (fetcher == nullptr) {
        logPrintf(gErrorChannel, u"initGraphics: out of memory for the icon fetcher\n");
        return 0xE0000006;
    }
    if (!options.resourceFolder.empty())
        textures->setResourceLoader(folderResourceLoader(options.resourceFolder));
    textures->setBitmapFolder(options.bitmapFolder.empty() ? std::string(".") : options.bitmapFolder);
    // The table gets a plain pointer; ownership passes to gFetcher below. That is why
    // shutdownGraphics deletes the table before the fetcher.
    textures->setIconFetcher(fetcher.get());
    const float anisotropyFraction = static_cast<float>(frame_settings::number(u"export.options.anisotropyFrac", 0.0));
    gMaxAnisotropy = reportedMaxAnisotropy(anisotropyFraction);
    textures->setAnisotropy(gMaxAnisotropy, anisotropyFraction);
    // No step after this returns an error, so the accessors never show a set that initGraphics
    // then gives up.
    gLabels = labels.release();
    gTextures = textures.release();
    gFetcher = fetcher.release();

    context->setMatrixStackCapacity(IG_GFX_MATRIX_STACK_MODELVIEW, kModelViewDepth);
    context->ensureContext();
    context->setDepthTestEnabled(true);
    context->setClearDepth(1.0);
    context->setCullFaceEnabled(false);
    // Culling is off, but the mode is already set, so a pass that wants back faces culled has only
    // to enable it.
    context->setCullFaceMode(IG_GFX_CULL_FACE_MODE_BACK);
    context->setColorMaterialMode(IG_GFX_MATERIAL_COMPONENT_AMBIENT_AND_DIFFUSE);
    context->setMaterialSpecular(igVec4f { 0.0f, 0.0f, 0.0f, 1.0f });
    context->setMaterialEmissive(igVec4f { 0.0f, 0.0f, 0.0f, 0.0f });
    context->setMaterialShininess(0.0f);
    context->setTextureMatrixEnabled(0, true);
    // Unit 0 is on only while the identity matrices are loaded. It is switched off after the loop,
    // so the base state is untextured.
    context->setTextureEnabled(0, true);
    context->setBlendingEnabled(true);
    igMatrix44f identity {};
    identity.makeIdentity();
    for (int stack : { IG_GFX_MATRIX_STACK_TEXTURE_0, IG_GFX_MATRIX_STACK_MODELVIEW, IG_GFX_MATRIX_STACK_PROJECTION })
        context->loadMatrix(stack, identity);
    context->setTextureEnabled(0, false);

    context->beginFrame();
    const int width = static_cast<int>(frame_settings::number(u"view.sizex", 512));
    // The viewport covers the view and the GUI strip together: a view.sizey of 600 and a gui.sizey
    // of 40 give 640.
    const int height = static_cast<int>(frame_settings::number(u"view.sizey", 512))
        + static_cast<int>(frame_settings::number(u"gui.sizey", 0));
    context->setViewport(0, 0, width, height);
    context->setClearColorf(kStartGrey, kStartGrey, kStartGrey, 1.0f);
    context->clear(IG_GFX_RENDER_BUFFER_BITS_COLOR | IG_GFX_RENDER_BUFFER_BITS_DEPTH);
    context->endFrame();
    return kStatusSuccess;
}

mwTerrainManager* terrainManager()
{
    return gTerrain;
}

Status initGlobeRenderers(igVisualContext* context, mwRoot& settings, mwQuadTree* root3d,
    const std::function<mwTerrainManager*(igVisualContext*)>& makeTerrainManager)
{
    if (context == nullptr)
        return kErrInvalidArgument;
    // Renderers from an earlier call go first, so a repeated call replaces them. A null context
    // has already returned above and leaves them standing.
    shutdownGlobeRenderers();
    createClipTexture(settings, context, readMaxTextureSize());
    if (clipTexture() == nullptr) {
        logPrintf(gErrorChannel, u"initGlobeRenderers: the clip texture cannot be made\n");
        destroyClipTexture();
        return 0xE0000006;
    }
    // A null result, from the maker or from the allocation, also takes down the clip texture made
    // above, so that no half-built pair remains.
    mwTerrainManager* terrain
        = makeTerrainManager ? makeTerrainManager(context) : new (std::nothrow) mwTerrainManager(context);
    if (terrain == nullptr) {
        logPrintf(gErrorChannel, u"initGlobeRenderers: out of memory for the terrain manager\n");
        destroyClipTexture();
        return 0xE0000006;
    }
    // The buffers are allocated before the manager is published, so code that finds it through
    // globeServices() does not meet it without that step.
    terrain->allocateBuffers();
    gTerrain = terrain;
    globeServices().terrain = terrain;
    // Comes last because the root's tile is reset on the manager that was just published.
    if (root3d != nullptr)
        root3d->resetRootTile();
    return kStatusSuccess;
}

void shutdownGlobeRenderers()
{
    // The terrain manager draws with the clip texture: it goes first.
    if (gTerrain != nullptr) {
        // The shared pointer is cleared only if it still names this manager; one that other code
        // put there is kept.
        if (globeServices().terrain == gTerrain)
            globeServices().terrain = nullptr;
        delete gTerrain;
        // Null marks the manager as gone, so a second shutdown skips this block.
        gTerrain = nullptr;
    }
    destroyClipTexture();
}

void shutdownGraphics()
{
    // The renderers go while the texture table and label manager still exist.
    shutdownGlobeRenderers();
    // The textures go first: none of them may wait for the fetcher.
    delete gTextures;
    gTextures = nullptr;
    // The destructor joins the worker thread, so this can block until a running download ends.
    delete gFetcher;
    gFetcher = nullptr;
    delete gLabels;
    gLabels = nullptr;
}
