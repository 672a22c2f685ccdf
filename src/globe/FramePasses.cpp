/*
 * Draws one frame of the globe in layers, from the background up to the GUI, by calling the
 * scene's hooks between changes of matrix and render state. prepareFrame readies the terrain and
 * the atmosphere; drawScenePasses then paints background, stars, terrain, sky, vector layers,
 * labels, line overlays and the centre mark; drawScreenOverlay puts the GUI on top. What is drawn
 * and how is read from the frame settings during each call, so a changed setting acts on the next
 * one. The hooks are optional and are tested before they are called, and the same goes for the
 * renderer pointers.
 */
#include "globe/FramePasses.h"

#include "common/base/Clock.h"
#include "common/base/Matrix44d.h"
#include "common/dbase/LabelManager.h"
#include "globe/Atmosphere.h"
#include "globe/FootprintSamples.h"
#include "globe/FrameSettings.h"
#include "globe/GlobeOverlays.h"
#include "globe/GraphicsStartup.h"
#include "globe/RenderStateSave.h"
#include "globe/TextureTable.h"
#include "kit/graphics/igVertexArray.h"
#include "kit/graphics/igVisualContext.h"
#include "platform/gl/GlApi.h"

#include <algorithm>
#include <cmath>

// The origin that goes with the modelview matrix in force: zero while view.worldMatrix is loaded,
// view.worldOrigin once view.worldMatrixDP is. drawScenePasses changes it next to the matrix, and
// the two must stay in step.
Vec3d sceneDrawOrigin;

namespace {

// The centre mark's icon: sheet 3 (resource 142), cell 8, a crosshair.
constexpr uint32_t kCentreMarkGid = 776;
// In units of the [-1, 1] view, so the mark is 0.14 of 2 wide, or 7 % of the viewport's width.
constexpr float kCentreMarkHalfSize = 0.07f;
constexpr float kOpaqueWhite = 1.0f;
// The layers are drawn with terrain off at full strength in every channel.
constexpr float kFullFade = 256.0f;
constexpr const char16_t* kFadeChannels[5] = { u"vectors.fadeOut.channel0", u"vectors.fadeOut.channel1",
    u"vectors.fadeOut.channel2", u"vectors.fadeOut.channel3", u"vectors.fadeOut.channel4" };

// Narrows to single precision with the element order unchanged. Products that need the full
// precision have to be formed before this call, as the label view is in drawScenePasses.
igMatrix44f toFloatMatrix(const Matrix44d& m)
{
    igMatrix44f result {};
    for (int i = 0; i < 16; ++i)
        result.m[i] = static_cast<float>(m.m[i]);
    return result;
}

igMatrix44f identity()
{
    igMatrix44f m {};
    m.makeIdentity();
    return m;
}

// diag(1, 1, 1, 1 + s): pulls what is drawn next towards the eye in depth.
igMatrix44f depthPull(float s)
{
    igMatrix44f m = identity();
    // With s = 0.03 the point (x, y, z, 1) becomes (x, y, z, 1.03), which is the same as (x, y, z)
    // / 1.03: about 2.9 % closer to the eye along its own ray, so its place on the screen does not
    // change.
    m.m[15] = 1.0f + s;
    return m;
}

// Does nothing when there is no current GL interface or it lacks the entry point. The width is GL
// state that stays set, so a caller that widens lines has to set it back.
void setLineWidth(float width)
{
    if (GlApi* api = currentGlApi(); api != nullptr && api->LineWidth != nullptr)
        api->LineWidth(width);
}

// A point scaled about the unit sphere: its height above the sphere
// multiplied by the elevation scale. A zero vector has no direction and
// stays where it is.
Vec3d scaleHeight(const Vec3d& point, double elevationScale)
{
    // The negated test also turns away a NaN length, which would pass a plain check for length <=
    // 0. Such points, and infinite ones, are returned unchanged.
    const double length = point.length();
    if (!(length > 0.0) || !std::isfinite(length))
        return point;
    const Vec3d n { point.x / length, point.y / length, point.z / length };
    // n is the point's foot on the unit sphere. With a scale of 2, a point at distance 1.001 moves
    // to 1.002; with a scale of 1 it stays where it is, apart from rounding.
    return Vec3d { n.x + elevationScale * (point.x - n.x), n.y + elevationScale * (point.y - n.y),
        n.z + elevationScale * (point.z - n.z) };
}

} // namespace

// The renderer pointers are kept but not owned: the destructor releases only the centre mark. Each
// may be null, which leaves out its part of the frame. An empty clock is replaced by getSeconds.
FramePasses::FramePasses(GlobeScene scene, AtmosphereRenderer* atmosphere, GlobeOverlays* overlays,
    TextureTable* textures, LabelManager* labels, std::function<double()> seconds)
    : scene_(std::move(scene))
    , atmosphere_(atmosphere)
    , overlays_(overlays)
    , textures_(textures)
    , labels_(labels)
    , seconds_(seconds ? std::move(seconds) : std::function<double()>(getSeconds))
{
}

FramePasses::~FramePasses()
{
    if (centreMark_ != nullptr)
        centreMark_->release();
}

// Run before the scene passes. The anisotropy is set even without a globe root; the rest needs
// one. The terrain frame is begun before the traversal, and the atmosphere is updated between the
// two.
void FramePasses::prepareFrame()
{
    if (textures_ != nullptr)
        textures_->setAnisotropy(
            driverMaxAnisotropy(), static_cast<float>(frame_settings::number(u"export.options.anisotropyFrac", 0.0)));
    if (!scene_.hasRoot || !scene_.hasRoot())
        return;
    // A frame that stopped for a missing packet in synchronised mode is
    // tried afresh: nothing else ever clears the flag.
    if (frame_settings::flag(u"synchronization.enable") && scene_.clearFrameIncomplete)
        scene_.clearFrameIncomplete();
    if (scene_.beginTerrainFrame)
        scene_.beginTerrainFrame();
    if (atmosphere_ != nullptr)
        atmosphere_->update();
    if (scene_.traverse)
        scene_.traverse();
}

// Works as a clear limited to the current viewport. Bit 0 of flags lets the quad write colour and
// bit 1 lets it write depth, so 3 does both. The state changed here is read first and put back at
// the end, so the function can be called between other passes.
void FramePasses::drawFullScreenQuad(igVisualContext* context, uint32_t color, int flags)
{
    igVertexArray* previous = context->getVertexArray();
    const double clearDepth = context->getClearDepth();
    const bool depthTest = context->getDepthTestEnabled();
    const int depthFunction = context->getDepthFunction();
    const bool depthWrite = context->getDepthWriteEnabled();
    const bool fog = context->getFogEnabled();
    const bool lighting = context->getLightingEnabled();
    const bool cull = context->getCullFaceEnabled();
    const bool alphaTest = context->getAlphaTestEnabled();
    const bool vertexBlending = context->getVertexBlendingEnabled();
    const bool blending = context->getBlendingEnabled();
    const bool texture = context->getTextureEnabled(0);
    const bool specular = context->getSpecularEnabled();
    bool mask[4] = {};
    context->getColorMask(&mask[0], &mask[1], &mask[2], &mask[3]);
    const int renderMode = context->getRenderMode();
    const int shadingMode = context->getShadingMode();

    const bool colorWrites = (flags & 1) != 0;
    // GL writes no depth while the depth test is off, so the test is turned on and made to pass
    // everywhere instead.
    context->setDepthTestEnabled(true);
    context->setDepthFunction(IG_GFX_DEPTH_TEST_FUNCTION_ALWAYS);
    context->setDepthWriteEnabled((flags & 2) != 0);
    context->setFogEnabled(false);
    context->setLightingEnabled(false);
    context->setCullFaceEnabled(false);
    context->setAlphaTestEnabled(false);
    context->setVertexBlendingEnabled(false);
    context->setBlendingEnabled(false);
    context->setTextureEnabled(0, false);
    context->setSpecularEnabled(false);
    context->setRenderMode(IG_GFX_RENDER_MODE_FILL);
    context->setShadingMode(IG_GFX_SHADING_MODE_FACET);
    context->setColorMask(colorWrites, colorWrites, colorWrites, colorWrites);

    context->pushMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
    context->loadMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, identity());
    context->pushMatrix(IG_GFX_MATRIX_STACK_PROJECTION);
    context->loadMatrix(IG_GFX_MATRIX_STACK_PROJECTION, identity());
    if (igVertexArray* quad = igVertexArray::create()) {
        igVertexFormat format;
        format.word = igVertexFormat::kPosition | igVertexFormat::kColor;
        // A failed configure skips only the drawing; the matrices and the state below are still
        // restored.
        if (quad->configure(&format, 4, IG_GFX_USAGE_WRITE_ONLY, context) >= 0) {
            // Both matrices are identity, so the corners are already in clip space and z is used
            // as it stands. A clear depth of 1 puts the quad on the far plane, behind whatever is
            // drawn later.
            const float z = static_cast<float>(clearDepth);
            const igVec3f corners[4] = { { -1, -1, z }, { -1, 1, z }, { 1, -1, z }, { 1, 1, z } };
            for (uint32_t i = 0; i < 4; ++i) {
                quad->setPosition(i, corners[i]);
                quad->setPackedColor(i, color);
            }
            context->setVertexArray(quad);
            context->drawPrimitives(IG_GFX_DRAW_TRIANGLE_STRIP, 2, 0);
        }
        // The earlier array is bound again before the quad is released, so that the context is not
        // left pointing at an array that has been given up.
        context->setVertexArray(previous);
        quad->release();
    }
    context->popMatrix(IG_GFX_MATRIX_STACK_PROJECTION);
    context->popMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);

    context->setVertexArray(previous);
    context->setDepthTestEnabled(depthTest);
    context->setDepthFunction(depthFunction);
    context->setDepthWriteEnabled(depthWrite);
    context->setFogEnabled(fog);
    context->setLightingEnabled(lighting);
    context->setCullFaceEnabled(cull);
    context->setAlphaTestEnabled(alphaTest);
    context->setVertexBlendingEnabled(vertexBlending);
    context->setBlendingEnabled(blending);
    context->setTextureEnabled(0, texture);
    context->setSpecularEnabled(specular);
    context->setColorMask(mask[0], mask[1], mask[2], mask[3]);
    context->setRenderMode(renderMode);
    context->setShadingMode(shadingMode);
}

// Timed by the calls themselves: a negative logoStart_ means the clock has not started. The first
// call with state.intro set notes the time and shows the logo; the first one more than
// kLogoSeconds later hides it and clears state.intro, after which calls return at once.
void FramePasses::drawLogo()
{
    if (!frame_settings::flag(u"state.intro"))
        return;
    const double now = seconds_();
    if (logoStart_ < 0.0) {
        logoStart_ = now;
        if (scene_.showLogo)
            scene_.showLogo(true);
        return;
    }
    if (now - logoStart_ > kLogoSeconds) {
        frame_settings::setFlag(u"state.intro", false);
        if (scene_.showLogo)
            scene_.showLogo(false);
    }
}

// Draws pass 2 and then pass 0. With terrain off, the five fade channels are raised to full
// strength around each pass and then put back, so the override never outlasts the pass.
void FramePasses::drawLayers(bool terrainOn)
{
    if (!scene_.drawLayers)
        return;
    for (int pass : { 2, 0 }) {
        double saved[5] = {};
        if (!terrainOn) {
            for (int i = 0; i < 5; ++i) {
                saved[i] = frame_settings::number(kFadeChannels[i]);
                frame_settings::setNumber(kFadeChannels[i], kFullFade);
            }
        }
        scene_.drawLayers(pass);
        if (!terrainOn) {
            for (int i = 0; i < 5; ++i)
                frame_settings::setNumber(kFadeChannels[i], saved[i]);
        }
    }
}

// The flags choose the background and the terrain extras, and either of them brings in the layers,
// labels and overlays. The terrain itself does not depend on them: it is drawn whenever the scene
// has a root.
void FramePasses::drawScenePasses(igVisualContext* context, int flags)
{
    if (context == nullptr)
        return;
    // A missing setting counts as terrain on. Off changes more than the atmosphere: the background
    // takes the map colour, the terrain frame is left out, the layers lose their depth test and
    // their fades go to full strength.
    const bool terrainOn = frame_settings::number(u"export.legend.terrain", 1.0) > 0.0;
    const bool anyPass = (flags & (kBackground | kTerrain)) != 0;
    if (atmosphere_ != nullptr)
        atmosphere_->setEnabled(terrainOn);

    // The viewport has to be set first, because the quad fills exactly that area.
    if ((flags & kBackground) != 0) {
        context->setViewport(static_cast<int>(frame_settings::number(u"view.orgx")),
            static_cast<int>(frame_settings::number(u"view.orgy")),
            static_cast<int>(frame_settings::number(u"view.sizex", 512)),
            static_cast<int>(frame_settings::number(u"view.sizey", 512)));
        drawFullScreenQuad(
            context, frame_settings::packedColor(terrainOn ? u"view.backgroundColor" : u"view.mapColor", 0), 3);
    }

    // The scene draws with texturing as the user set it; the base state
    // comes back when the passes end, like every other state they change.
    const bool textureBefore = context->getTextureEnabled(0);
    context->setTextureEnabled(0, frame_settings::flag(u"state.texturing", true));
    const Matrix44d projection = frame_settings::matrix(u"view.perspMatrix");
    // Loaded without a push, so this projection is still on the stack after the passes. The depth
    // pulls below each multiply a pushed copy of it.
    context->loadMatrix(IG_GFX_MATRIX_STACK_PROJECTION, toFloatMatrix(projection));
    drawLogo();

    const Matrix44d world = frame_settings::matrix(u"view.worldMatrix");
    const Matrix44d worldDP = frame_settings::matrix(u"view.worldMatrixDP");
    context->pushMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
    context->loadMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, toFloatMatrix(world));
    // view.worldMatrix is in force here, so the origin is zero for the stars and the halo.
    sceneDrawOrigin = Vec3d {};
    if ((flags & kTerrain) != 0 && atmosphere_ != nullptr) {
        atmosphere_->drawStarsAndHalo();
        atmosphere_->setFog(1.0f);
    }

    // A second push keeps view.worldMatrix underneath. Popping this level later brings it back for
    // the line overlays without loading it again.
    context->pushMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
    context->loadMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, toFloatMatrix(worldDP));
    sceneDrawOrigin = frame_settings::vector(u"view.worldOrigin");

    const float pull = static_cast<float>(frame_settings::number(u"vectors.antiZFightingFrustumScale", 0.03));
    if (scene_.hasRoot && scene_.hasRoot()) {
        // The clip texture is brought up to date before the terrain, whose tiles pick their
        // imagery level from what is resident at that moment.
        if (scene_.updateClipTexture)
            scene_.updateClipTexture();
        if (scene_.drawTerrain)
            scene_.drawTerrain();
        if (terrainOn && (flags & kTerrain) != 0 && scene_.drawTerrainFrame)
            scene_.drawTerrainFrame();

        RenderStateSave saved(context);
        context->setTextureEnabled(0, false);
        // From here on things are blended over the terrain. They are tested against its depth but
        // write none of their own, so one layer cannot hide a later one through the depth buffer.
        context->setBlendingEnabled(true);
        context->setDepthWriteEnabled(false);
        // With terrain off the layers are drawn as a flat map, in drawing order alone.
        if (!terrainOn)
            context->setDepthTestEnabled(false);

        if (anyPass) {
            if (atmosphere_ != nullptr) {
                // The sky parts use view.worldMatrix, while the top of the stack holds
                // view.worldMatrixDP, so it is swapped in just for them. Fog goes off after the
                // sky band, before the layers and labels are drawn.
                context->pushMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
                context->loadMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, toFloatMatrix(world));
                atmosphere_->drawHorizon();
                atmosphere_->drawSkyBand();
                atmosphere_->fogOff();
                context->popMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
            }
            if (labels_ != nullptr) {
                Matrix44d viewProjection;
                // The product is formed in double precision and handed over as such, not taken
                // from the float matrices loaded above. The view is set before the layers and
                // placemarks are drawn, well ahead of the labels' own draw call.
                viewProjection.multiply(worldDP, projection);
                const Vec3d up = frame_settings::vector(u"view.up");
                const Vec3d right = frame_settings::vector(u"view.right");
                const double upArray[3] = { up.x, up.y, up.z };
                const double rightArray[3] = { right.x, right.y, right.z };
                labels_->setView(viewProjection.m,
                    frame_settings::number(u"export.options.Labels/Icons Size", 1.0)
                        * frame_settings::number(u"view.scalingRatio", 1.0),
                    upArray, rightArray, frame_settings::number(u"view.dAltitude"));
            }
            context->pushMatrix(IG_GFX_MATRIX_STACK_PROJECTION);
            context->multMatrix(IG_GFX_MATRIX_STACK_PROJECTION, depthPull(pull));
            context->setTextureEnabled(0, false);
            context->setDepthWriteEnabled(false);
            context->setVertexArray(nullptr);
            drawLayers(terrainOn);
            // Colour and texture matrix are set back to neutral, so that nothing the layers left
            // behind tints the placemarks or shifts their icons.
            context->setColorf(kOpaqueWhite, kOpaqueWhite, kOpaqueWhite, kOpaqueWhite);
            context->loadMatrix(IG_GFX_MATRIX_STACK_TEXTURE_0, identity());
            if (scene_.drawSearchAndPlacemarks)
                scene_.drawSearchAndPlacemarks();
            context->popMatrix(IG_GFX_MATRIX_STACK_PROJECTION);

            context->pushMatrix(IG_GFX_MATRIX_STACK_PROJECTION);
            // The first pull has been popped, so this one acts on the plain projection. At the
            // default 0.03 the layers get a factor of 1.03 and the labels 1.06, which brings the
            // labels in front of the layers.
            context->multMatrix(IG_GFX_MATRIX_STACK_PROJECTION, depthPull(2.0f * pull));
            if (labels_ != nullptr)
                labels_->draw(context);
            context->popMatrix(IG_GFX_MATRIX_STACK_PROJECTION);
        }
    }

    // view.worldMatrix is on top again, and the origin returns to zero with it. The overlays below
    // are given in those coordinates.
    context->popMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
    sceneDrawOrigin = Vec3d {};

    if (anyPass) {
        context->pushMatrix(IG_GFX_MATRIX_STACK_PROJECTION);
        context->multMatrix(IG_GFX_MATRIX_STACK_PROJECTION, depthPull(pull));
        // The lines get the same pull as the layers, which keeps them clear of the ground they run
        // along. The width goes back to 1 straight afterwards.
        setLineWidth(2.0f);
        drawLineOverlays();
        setLineWidth(1.0f);
        context->popMatrix(IG_GFX_MATRIX_STACK_PROJECTION);
        RegionOutline::draw();
        if (scene_.motionModelOverlay)
            scene_.motionModelOverlay();
        if (frame_settings::flag(u"placementCursor"))
            drawCentreMark(context);
    }
    context->popMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
    context->setTextureEnabled(0, textureBefore);
}

// Each overlay has its own switch, and several can show at once. Measurement and polyline points
// are raised by the terrain's elevation scale, so that they keep their place relative to
// exaggerated ground.
void FramePasses::drawLineOverlays()
{
    if (overlays_ == nullptr)
        return;
    const double elevationScale = frame_settings::number(u"export.options.terrain.elevationScale", 1.0);
    if (frame_settings::flag(u"circle.enable")) {
        const Vec3d centre = frame_settings::vector(u"circle.center");
        const double length = centre.length();
        // The ring is drawn about a direction, so the height of the centre is dropped: (0, 0, 1.2)
        // becomes (0, 0, 1). A zero vector is passed on as it is, which avoids a division by zero.
        const Vec3d unitCentre
            = length > 0.0 ? Vec3d { centre.x / length, centre.y / length, centre.z / length } : centre;
        overlays_->drawRing(unitCentre, frame_settings::number(u"circle.radius"));
    }
    if (frame_settings::flag(u"measurement.enable"))
        overlays_->drawMeasurementArc(scaleHeight(frame_settings::vector(u"measurement.begin"), elevationScale),
            scaleHeight(frame_settings::vector(u"measurement.end"), elevationScale));
    if (frame_settings::flag(u"polyline.enable"))
        overlays_->drawPolyline(scaleHeight(frame_settings::vector(u"polyline.control"), elevationScale),
            static_cast<int>(frame_settings::number(u"polyline.numControls")), frame_settings::flag(u"polyline.edit"));
    if (frame_settings::flag(u"overlay.enable"))
        overlays_->drawLatLonBox(frame_settings::number(u"overlay.north"), frame_settings::number(u"overlay.south"),
            frame_settings::number(u"overlay.east"), frame_settings::number(u"overlay.west"));
}

// The vertex array is made on the first call and kept until the destructor. If it cannot be
// configured it is released and the pointer cleared, so the next call tries again.
void FramePasses::drawCentreMark(igVisualContext* context)
{
    if (centreMark_ == nullptr) {
        centreMark_ = igVertexArray::create();
        igVertexFormat format;
        format.word = igVertexFormat::kPosition | (1u << igVertexFormat::kTextureCoordShift);
        if (centreMark_ != nullptr && centreMark_->configure(&format, 4, IG_GFX_USAGE_FREQUENT_UPDATES, context) < 0) {
            centreMark_->release();
            centreMark_ = nullptr;
        }
    }
    if (centreMark_ == nullptr)
        return;
    const float ratio = static_cast<float>(frame_settings::number(u"view.ratio", 1.0));
    // The ratio evens out the shape when it is the view's width over its height. At 800 by 600 it
    // is 4/3: half the width is 0.07 * 400 = 28 pixels, and half the height is 0.0933 * 300 = 28
    // pixels. The corners are rewritten on each call because the ratio can change.
    const float x = kCentreMarkHalfSize, y = kCentreMarkHalfSize * ratio;
    const igVec3f corners[4] = { { -x, -y, 0 }, { -x, y, 0 }, { x, -y, 0 }, { x, y, 0 } };
    for (uint32_t i = 0; i < 4; ++i)
        centreMark_->setPosition(i, corners[i]);

    RenderStateSave saved(context);
    // Without its icon sheet the mark is not drawn: untextured, its quad
    // would cover the view centre.
    mwTexture* texture = textures_ != nullptr ? textures_->getByGid(kCentreMarkGid, centreMark_) : nullptr;
    // This return comes before the matrix pushes and the change of vertex array, so there is
    // nothing to undo by hand.
    if (texture == nullptr || texture->bind(context, IG_GFX_TEXTURE_FILTER_LINEAR) == 0)
        return;
    igVertexArray* previous = context->getVertexArray();
    // An orthographic view of [-1, 1] on every axis.
    igMatrix44f orthographic = identity();
    // The sign turns z round, as glOrtho does for near -1 and far 1. The mark lies at z = 0,
    // midway between the two planes.
    orthographic.m[10] = -1.0f;
    for (int stack : { IG_GFX_MATRIX_STACK_PROJECTION, IG_GFX_MATRIX_STACK_MODELVIEW, IG_GFX_MATRIX_STACK_TEXTURE_0 })
        context->pushMatrix(stack);
    context->loadMatrix(IG_GFX_MATRIX_STACK_PROJECTION, orthographic);
    context->loadMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, identity());
    context->loadMatrix(IG_GFX_MATRIX_STACK_TEXTURE_0, identity());
    // The mark stands over the scene, whatever the terrain's depth there.
    context->setDepthTestEnabled(false);
    context->setColorf(kOpaqueWhite, kOpaqueWhite, kOpaqueWhite, kOpaqueWhite);
    context->setVertexArray(centreMark_);
    context->drawPrimitives(IG_GFX_DRAW_TRIANGLE_STRIP, 2, 0);
    context->setVertexArray(previous);
    for (int stack : { IG_GFX_MATRIX_STACK_TEXTURE_0, IG_GFX_MATRIX_STACK_MODELVIEW, IG_GFX_MATRIX_STACK_PROJECTION })
        context->popMatrix(stack);
}

// Draws the GUI in plain clip coordinates over the finished scene. The matrices, the depth test
// and the lighting are put back afterwards; the viewport is not, so a later pass has to set its
// own.
void FramePasses::drawScreenOverlay(igVisualContext* context, int clear)
{
    if (context == nullptr)
        return;
    bool clearing = clear != 0;
    // Each pending clear forces one call to clear, whatever the argument says. With pendingClears_
    // at 2, this call and the next both clear.
    if (pendingClears_ > 0) {
        --pendingClears_;
        clearing = true;
    }
    context->pushMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
    context->loadMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, identity());
    context->pushMatrix(IG_GFX_MATRIX_STACK_PROJECTION);
    context->loadMatrix(IG_GFX_MATRIX_STACK_PROJECTION, identity());
    const int orgx = static_cast<int>(frame_settings::number(u"gui.orgx"));
    const int orgy = static_cast<int>(frame_settings::number(u"gui.orgy"));
    if (pendingClears_ > 0 || clearing) {
        // The whole strip under the view, not only the GUI's own width: what
        // lies right of the GUI is otherwise never drawn at all.
        const double stripWidth
            = std::max(frame_settings::number(u"gui.sizex"), frame_settings::number(u"view.sizex", 512));
        context->setViewport(
            orgx, orgy, static_cast<int>(stripWidth), static_cast<int>(frame_settings::number(u"gui.sizey")));
        // Packed colour 0 with flags 3 overwrites both colour and depth, in the strip only,
        // because the quad keeps to the viewport just set.
        drawFullScreenQuad(context, 0, 3);
    }
    // The GUI is drawn in a viewport that covers its strip and the view together: a view height of
    // 512 and a strip of 64 give 576.
    context->setViewport(orgx, orgy, static_cast<int>(frame_settings::number(u"view.sizex", 512)),
        static_cast<int>(frame_settings::number(u"view.sizey", 512) + frame_settings::number(u"gui.sizey")));
    const bool depthTest = context->getDepthTestEnabled();
    const bool lighting = context->getLightingEnabled();
    context->setDepthTestEnabled(false);
    context->setLightingEnabled(false);
    if (scene_.guiNeedsRedraw)
        scene_.guiNeedsRedraw();
    // The first argument tells the GUI whether its strip has just been wiped: 1 after a clear, 0
    // when the earlier contents were left in place.
    if (scene_.drawGui)
        scene_.drawGui(clearing ? 1.0f : 0.0f, 2);
    context->popMatrix(IG_GFX_MATRIX_STACK_PROJECTION);
    context->popMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
    context->setDepthTestEnabled(depthTest);
    context->setLightingEnabled(lighting);
}
