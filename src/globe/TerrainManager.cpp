/*
 * Turns one frame's tiles into draw calls through fixed tables and running counts. beginFrame
 * zeroes the counts and settles the texture switches; for each tile setTileLevel comes before
 * addTriangles and addTerrainMesh, which use the level or anchor it leaves behind; drawFrame then
 * uploads the fans and walks the levels marked in levelUsed_. Drawing does not empty the mesh
 * table, so clampToGround and pick can still test it afterwards. Mesh geometry is relative to its
 * tile's anchor, and each user applies that anchor in double before narrowing to float.
 */
#include "globe/TerrainManager.h"

#include "common/base/GlobeMath.h"
#include "common/base/Log.h"
#include "common/dbase/OverlayTexture.h"
#include "common/dbase/mwMesh.h"
#include "data/NodeCache.h"
#include "globe/ClipTextureHook.h"
#include "globe/FanPatterns.h"
#include "globe/GlobeServices.h"
#include "globe/QuadTree.h"
#include "kit/core/igMath.h"
#include "kit/graphics/igIndexArray.h"
#include "kit/graphics/igVertexArray.h"
#include "kit/graphics/igVertexFormat.h"
#include "kit/graphics/igVisualContext.h"
#include "kit/graphics/igVisualContextEnums.h"

#include <algorithm>
#include <cmath>

namespace {

// The three corners of each face of the clip cube whose plane bounds the
// frustum, in the order left, top, right, bottom, near, far.
constexpr double kFaceCorners[6][3][3] = {
    { { -1, 1, 1 }, { -1, -1, 1 }, { -1, -1, -1 } },
    { { -1, 1, 1 }, { -1, 1, -1 }, { 1, 1, -1 } },
    { { 1, 1, -1 }, { 1, -1, -1 }, { 1, -1, 1 } },
    { { -1, -1, -1 }, { -1, -1, 1 }, { 1, -1, 1 } },
    { { -1, 1, -1 }, { -1, -1, -1 }, { 1, -1, -1 } },
    { { 1, 1, 1 }, { 1, -1, 1 }, { -1, -1, 1 } },
};

// Start value of pick's nearest-hit search; a hit counts only when it is strictly closer.
constexpr double kNoHitDistance = 1e9;
// Left in pick's hit point when the ray meets no mesh; the return value is what tells a miss.
const Vec3d kNoHitPoint { 123, 456, 789 };

// Elements 12 to 14 carry the offset. It narrows to float only here, so large coordinates must be
// subtracted in double before the call.
igMatrix44f translation(const Vec3d& offset)
{
    igMatrix44f matrix;
    matrix.makeIdentity();
    matrix[12] = static_cast<float>(offset.x);
    matrix[13] = static_cast<float>(offset.y);
    matrix[14] = static_cast<float>(offset.z);
    return matrix;
}

// Adds up the squared gap on each axis; an axis where p lies between lo and hi adds 0, so a point
// inside the box gives 0. For a box from 0 to 1 on each axis, (3, 0.5, -1) gives 4 + 0 + 1 = 5.
// Staying squared lets the caller compare with c * c without a root.
double squaredDistanceToBox(const Vec3f& p, const Vec3f& lo, const Vec3f& hi)
{
    auto axis = [](float v, float a, float b) {
        const double d = v < a ? double(a) - v : (v > b ? double(v) - b : 0.0);
        return d * d;
    };
    return axis(p.x, lo.x, hi.x) + axis(p.y, lo.y, hi.y) + axis(p.z, lo.z, hi.z);
}

} // namespace

// The tables get their full size here and are then filled by index, never grown, so the add
// methods must test their limits before they write.
mwTerrainManager::mwTerrainManager(igVisualContext* context)
    : context_(context)
    , vertices_(kMaxVertices)
    , indices_(kMaxIndices)
    , fans_(kMaxFans)
    , meshes_(kMaxMeshes)
    , meshOrder_(kMaxMeshes)
{
}

mwTerrainManager::~mwTerrainManager()
{
    // Only this manager's own registration is withdrawn; another one registered in the meantime
    // stays.
    if (globeServices().terrain == this)
        globeServices().terrain = nullptr;
    if (vertexArray_ != nullptr)
        vertexArray_->release();
    if (indexArray_ != nullptr)
        indexArray_->release();
}

void mwTerrainManager::allocateBuffers()
{
    if (vertexArray_ != nullptr)
        vertexArray_->release();
    if (indexArray_ != nullptr)
        indexArray_->release();
    // Both members go null before anything is remade, so without a context no released pointer is
    // left for the destructor to release again.
    vertexArray_ = nullptr;
    indexArray_ = nullptr;
    if (context_ != nullptr) {
        vertexArray_ = igVertexArray::create();
        if (vertexArray_ != nullptr
            && vertexArray_->configureFromFieldMask(
                   kVertexFormat, kMaxVertices, IG_GFX_USAGE_FREQUENT_UPDATES, context_)
                < 0) {
            // A negative configure result drops the array and leaves null, which uploadArrays
            // skips. The tables in memory still fill as usual.
            vertexArray_->release();
            vertexArray_ = nullptr;
        }
        indexArray_ = igIndexArray::create();
        if (indexArray_ != nullptr
            && indexArray_->configure(kMaxIndices, IG_GFX_USAGE_FREQUENT_UPDATES, IG_GFX_INDEX_SIZE_16_BIT, context_)
                < 0) {
            indexArray_->release();
            indexArray_ = nullptr;
        }
    }
    beginFrame();
}

Vec3d mwTerrainManager::origin() const
{
    const GlobeSettings& settings = globeServices().settings;
    if (auto* origin = static_cast<const Vec3d*>(settings.pointer(settings.worldOrigin)))
        return *origin;
    return { 0, 0, 0 };
}

// Takes the clip cube's corners back to world space through the inverse of world times projection
// and lays a plane through three corners of each face. A missing matrix setting counts as
// identity.
void mwTerrainManager::buildFrustum()
{
    const GlobeSettings& settings = globeServices().settings;
    Matrix44d world, projection;
    world.makeTranslation(0, 0, 0);
    projection.makeTranslation(0, 0, 0);
    if (auto* m = static_cast<const Matrix44d*>(settings.pointer(settings.worldMatrixDP)))
        world = *m;
    if (auto* m = static_cast<const Matrix44d*>(settings.pointer(settings.perspMatrix)))
        projection = *m;
    viewProjection_.multiply(world, projection);

    // The count stays 0 until all six planes are made, so each early return leaves an empty set
    // and not a partial one.
    frustum_.count = 0;
    Matrix44d inverse;
    // A singular view (or one holding NaN) culls nothing rather than
    // culling by planes of a partial elimination.
    if (!inverse.setInverseByElimination(viewProjection_))
        return;
    for (int face = 0; face < 6; ++face) {
        Vec3d p[3];
        for (int k = 0; k < 3; ++k) {
            const double* c = kFaceCorners[face][k];
            const double* m = inverse.m;
            // The corner is the row vector (x, y, z, 1) times the inverse; dividing by w below
            // turns the result into a world point.
            const double x = c[0] * m[0] + c[1] * m[4] + c[2] * m[8] + m[12];
            const double y = c[0] * m[1] + c[1] * m[5] + c[2] * m[9] + m[13];
            const double z = c[0] * m[2] + c[1] * m[6] + c[2] * m[10] + m[14];
            const double w = c[0] * m[3] + c[1] * m[7] + c[2] * m[11] + m[15];
            // A w of 0 puts the corner at infinity, where no plane can be laid through it, so the
            // whole set is given up.
            if (w == 0.0 || !std::isfinite(w)) {
                frustum_.count = 0;
                return;
            }
            p[k] = { x / w, y / w, z / w };
        }
        // The plane's normal is u cross v, with both edges starting at p[1]. With identity
        // matrices the left face gives u = (0, 2, 0) and v = (0, 0, -2), so n = (-4, 0, 0), scaled
        // to (-1, 0, 0), and d = -1: the plane x = -1. The corner order is alike for all faces, so
        // the six normals agree on which side is inside.
        const Vec3d u { p[0].x - p[1].x, p[0].y - p[1].y, p[0].z - p[1].z };
        const Vec3d v { p[2].x - p[1].x, p[2].y - p[1].y, p[2].z - p[1].z };
        Vec3d n { u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x };
        const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // Written as a negated comparison so that NaN fails too, along with corners that coincide
        // or lie on one line.
        if (!(length > 0.0) || !std::isfinite(length)) {
            frustum_.count = 0;
            return;
        }
        n = { n.x / length, n.y / length, n.z / length };
        FrustumPlane& plane = frustum_.planes[face];
        plane.a = static_cast<float>(n.x);
        plane.b = static_cast<float>(n.y);
        plane.c = static_cast<float>(n.z);
        plane.d = static_cast<float>(-(n.x * p[1].x + n.y * p[1].y + n.z * p[1].z));
    }
    frustum_.count = 6;
}

// Runs from both beginFrame and drawFrame; the flag keeps one batch of refusals from being logged
// twice, and addTriangles lowers it again with each new refusal.
void mwTerrainManager::reportRefusals()
{
    if (refusalsReported_)
        return;
    refusalsReported_ = true;
    if (fansRefused_ > 0)
        logPrintf(gErrorChannel, u"mwTerrainManager::addTriangles(): Fan buffer full (%d fans dropped)\n",
            static_cast<int>(fansRefused_));
    if (verticesRefused_ > 0)
        logPrintf(gErrorChannel, u"mwTerrainManager::addTriangles(): Vertex buffer full (%d fans dropped)\n",
            static_cast<int>(verticesRefused_));
}

void mwTerrainManager::beginFrame(const double* centre)
{
    GlobeServices& services = globeServices();
    const GlobeSettings& settings = services.settings;
    // A synchronised frame starts complete; an earlier frame's miss must not
    // blank every later frame.
    if (services.synchronisedMode())
        services.synchronised.begin();
    // Must come before the counters are zeroed, or refusals since the last drawFrame would go
    // unlogged.
    reportRefusals();
    fansRefused_ = verticesRefused_ = 0;
    refusalsReported_ = true;

    buildFrustum();
    std::fill(std::begin(levelUsed_), std::end(levelUsed_), false);
    vertexCount_ = indexCount_ = fanCount_ = meshCount_ = 0;
    levelListCount_ = meshOrderCount_ = 0;

    const double lon = centre ? centre[0] : settings.number(settings.altFocusLon, 0.0);
    const double lat = centre ? centre[1] : settings.number(settings.altFocusLat, 0.0);
    // Maps globe units -1..1 to texture units 0..1: a longitude of 0.5 becomes 0.75.
    if (services.clipTexture != nullptr)
        services.clipTexture->setCentre(lon / 2 + 0.5, lat / 2 + 0.5);

    useTerrainTexture_ = settings.number(settings.legendTerrain, 1.0) > 0.0;
    // Turning the terrain legend off also turns the clip texture off, and drawFrame then takes the
    // untextured path.
    useClipTexture_ = settings.flag(settings.texturing, true) && useTerrainTexture_ && services.clipTexture != nullptr;
    currentTileLevel_ = kUntexturedLevel;
    const double offset = settings.number(settings.blendSubLevels, 0.0);
    // A NaN or infinite setting becomes 0, so it cannot spread into the level-of-detail arithmetic
    // that reads this offset.
    levelOfDetailOffset_ = std::isfinite(offset) ? static_cast<float>(offset) : 0.0f;
}

// Outside synchronised mode the result of the update is ignored. In synchronised mode a nonzero
// result marks the frame incomplete.
void mwTerrainManager::updateClipTexture()
{
    GlobeServices& services = globeServices();
    if (!useClipTexture_ || services.clipTexture == nullptr)
        return;
    if (!services.synchronisedMode()) {
        services.clipTexture->update(false);
        return;
    }
    // Once something has marked the frame incomplete, another update could not make it complete,
    // so it is skipped.
    if (services.synchronised.incomplete)
        return;
    if (services.clipTexture->update(true) != 0)
        services.synchronised.markIncomplete(static_cast<uint32_t>(globeFrame()));
}

// Sets the state for one tile: the level that addTriangles tags its fan with and the anchor that
// addTerrainMesh stores. Skipping this call would give a tile the values of the one before.
void mwTerrainManager::setTileLevel(double umin, double vmin, double umax, double vmax, const Vec3d& anchor)
{
    currentTileLevel_ = kUntexturedLevel;
    ClipTextureHook* clip = globeServices().clipTexture;
    // The clamp keeps the level a valid index into levelUsed_, whatever the hook answers.
    if (useClipTexture_ && clip != nullptr)
        currentTileLevel_ = std::clamp(clip->finestLevelFor(umin, vmin, umax, vmax), 0, kLevels - 1);
    currentAnchor_ = anchor;
}

// Appends one fan: its index run, its table entry and its nine vertices. A refused fan changes
// only the refusal counters and the report flag, since both limits are tested before anything is
// written.
void mwTerrainManager::addTriangles(int patternIndex, const TessellationContext& context)
{
    if (fanCount_ >= kMaxFans) {
        ++fansRefused_;
        refusalsReported_ = false;
        return;
    }
    const int8_t* pattern = fanPattern(patternIndex);
    if (vertexCount_ > kVertexLimit || indexCount_ > kIndexLimit) {
        ++verticesRefused_;
        refusalsReported_ = false;
        return;
    }
    // Marked only after the fan is accepted, so a refused fan cannot make drawFrame visit a level
    // for nothing.
    levelUsed_[currentTileLevel_] = true;
    const uint32_t first = vertexCount_;
    uint32_t count = 0;
    // Vertex 0 of the tile is the hub of the fan, and the pattern lists the rim up to its first
    // negative entry. Indices are absolute: for the second fan first is 9, so a pattern starting
    // 1, 2, 3 and then ending stores 9, 10, 11, 12, which draws two triangles.
    indices_[indexCount_ + count++] = static_cast<uint16_t>(first);
    for (int i = 0; i < kFanPatternLength && pattern[i] >= 0; ++i)
        indices_[indexCount_ + count++] = static_cast<uint16_t>(first + static_cast<uint32_t>(pattern[i]));
    fans_[fanCount_++] = { count, currentTileLevel_ };
    std::copy(context.vertices, context.vertices + kFanVertices, vertices_.begin() + first);
    // Advances by nine even if the pattern uses fewer vertices, because drawFans takes fan i's
    // vertices to start at 9 * i.
    vertexCount_ += kFanVertices;
    indexCount_ += count;
}

// Works out the level from the mesh's own box, not from setTileLevel, but takes the anchor from
// there. A null mesh or a full table adds nothing.
void mwTerrainManager::addTerrainMesh(
    mwTerrainMesh* mesh, double umin, double vmin, double umax, double vmax, uint32_t edgeMask)
{
    if (meshCount_ >= kMaxMeshes || mesh == nullptr)
        return;
    int level = kUntexturedLevel;
    ClipTextureHook* clip = globeServices().clipTexture;
    if (useClipTexture_ && clip != nullptr)
        level = std::clamp(clip->finestLevelFor(umin, vmin, umax, vmax), 0, kLevels - 1);
    levelUsed_[level] = true;
    meshes_[meshCount_++] = { level, mesh, edgeMask, currentAnchor_ };
}

// Copies only the filled part of the tables into the graphics arrays, splitting each vertex into a
// position and a texture coordinate. An array or pointer that could not be had is passed over.
void mwTerrainManager::uploadArrays()
{
    if (vertexArray_ != nullptr && vertexCount_ > 0) {
        igVec3f* positions = vertexArray_->getPositionPointer(0);
        igVec2f* texture = vertexArray_->getTextureCoordPointer(0, 0);
        for (uint32_t i = 0; i < vertexCount_; ++i) {
            const TileVertex& vertex = vertices_[i];
            if (positions != nullptr)
                positions[i] = { vertex.x, vertex.y, vertex.z };
            if (texture != nullptr)
                texture[i] = { vertex.u, vertex.v };
        }
    }
    if (indexArray_ != nullptr && indexCount_ > 0) {
        if (uint16_t* target = indexArray_->editIndices16(0, 0, indexCount_)) {
            std::copy(indices_.begin(), indices_.begin() + indexCount_, target);
            indexArray_->commitIndices16(0, 0, indexCount_, 0);
        }
    }
}

// Draws the fans of one level, or all of them for -1.
void mwTerrainManager::drawFans(int level)
{
    if (context_ == nullptr)
        return;
    context_->setVertexArray(vertexArray_);
    context_->setIndexArray(indexArray_);
    uint32_t first = 0;
    for (uint32_t i = 0; i < fanCount_; ++i) {
        const TerrainFan& fan = fans_[i];
        // A fan of n indices makes n - 2 triangles, so one with fewer than three has nothing to
        // draw.
        if (fan.indexCount > 2 && (level == -1 || fan.level == level))
            context_->drawIndexedRange(IG_GFX_DRAW_TRIANGLE_FAN, static_cast<int>(fan.indexCount - 2),
                static_cast<int>(first), static_cast<int>(kFanVertices * i),
                static_cast<int>(kFanVertices * i + kFanVertices));
        // Index runs differ in length and lie back to back, so skipped fans must advance the start
        // as well; otherwise later fans would draw their neighbours' indices.
        first += fan.indexCount;
    }
}

// The mesh's vertices are relative to its anchor, so the modelview matrix is moved by anchor minus
// world origin for this one draw and then popped.
void mwTerrainManager::drawMesh(const TerrainMeshEntry& entry, const Vec3d& origin)
{
    // Subtracting in double keeps the digits that two large, nearly equal coordinates would lose
    // as floats.
    const Vec3d offset { entry.anchor.x - origin.x, entry.anchor.y - origin.y, entry.anchor.z - origin.z };
    context_->pushMultMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, translation(offset));
    entry.mesh->draw(context_, 0.0f, static_cast<int>(entry.edgeMask));
    context_->popMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
}

// The base imagery is drawn opaque, so blending is off for the pass and then put back. Going level
// by level means one texture matrix per level instead of one per fan.
void mwTerrainManager::drawFansPerLevel()
{
    const bool blending = context_->getBlendingEnabled();
    context_->setBlendingEnabled(false);
    ClipTextureHook* clip = globeServices().clipTexture;
    for (uint32_t i = 0; i < levelListCount_; ++i) {
        if (clip != nullptr)
            clip->setLevelTextureMatrix(context_, levelList_[i]);
        drawFans(levelList_[i]);
    }
    context_->setBlendingEnabled(blending);
}

void mwTerrainManager::drawMeshesPerLevel()
{
    const bool blending = context_->getBlendingEnabled();
    context_->setBlendingEnabled(false);
    context_->setTextureEnabled(0, true);
    ClipTextureHook* clip = globeServices().clipTexture;
    const Vec3d here = origin();
    for (uint32_t i = 0; i < levelListCount_; ++i) {
        const int level = levelList_[i];
        if (clip != nullptr)
            clip->setLevelTextureMatrix(context_, level);
        // Meshes of other levels stay in the list, in order, for the next levels.
        uint32_t kept = 0;
        // Compacts the list in place; kept never passes k, so no unread entry is overwritten. With
        // mesh levels 3, 5, 3, 7 the pass for 3 leaves meshes 1 and 3, and the pass for 5 leaves
        // only mesh 3. The meshes_ table itself is untouched, because the overlays draw it again.
        for (uint32_t k = 0; k < meshOrderCount_; ++k) {
            const TerrainMeshEntry& entry = meshes_[meshOrder_[k]];
            if (entry.level == level)
                drawMesh(entry, here);
            else
                meshOrder_[kept++] = meshOrder_[k];
        }
        meshOrderCount_ = kept;
    }
    context_->setBlendingEnabled(blending);
}

// Ignores levels, for passes in which a single texture matrix, or no texture, serves all the
// geometry.
void mwTerrainManager::drawEverything(const Vec3d& here)
{
    drawFans(-1);
    for (uint32_t i = 0; i < meshCount_; ++i)
        drawMesh(meshes_[i], here);
}

void mwTerrainManager::drawUntextured()
{
    const bool texturing = context_->getTextureEnabled(0);
    context_->setTextureEnabled(0, false);
    drawEverything(origin());
    context_->setTextureEnabled(0, texturing);
}

// Draws the whole terrain again for each overlay that is enabled and loaded, blended by its
// transparency, so it must follow the base imagery.
void mwTerrainManager::drawOverlays()
{
    const Vec3d here = origin();
    for (mwOverlayTexture* overlay : overlayTextures()) {
        if (overlay == nullptr || !overlay->enabled || !overlay->loaded)
            continue;
        const bool texturing = context_->getTextureEnabled(0);
        context_->setTextureEnabled(0, true);
        context_->setColorf(1.0f, 1.0f, 1.0f, overlay->getTransparency());
        context_->setBlendingEnabled(true);
        context_->pushMatrix(IG_GFX_MATRIX_STACK_TEXTURE_0);
        igMatrix44f matrix;
        overlay->getTextureMatrix(1.0f, 0.5f, 0.0f, 0.25f, matrix);
        context_->loadMatrix(IG_GFX_MATRIX_STACK_TEXTURE_0, matrix);
        overlay->bindTexture(context_);
        drawEverything(here);
        // An overlay past the date line is drawn once more a full turn over.
        double shift = 0.0;
        // The shift is in texture units, where 1.0 is a full turn. For an overlay from 170 to 190
        // degrees, ground at -175 degrees has to sample the image at 185, which the first draw
        // cannot reach.
        if (overlay->eastDegrees > 180.0)
            shift = 1.0;
        else if (overlay->westDegrees < -180.0)
            shift = -1.0;
        if (shift != 0.0) {
            igMatrix44f shifted;
            shifted.multiply(translation({ shift, 0.0, 0.0 }), matrix);
            context_->loadMatrix(IG_GFX_MATRIX_STACK_TEXTURE_0, shifted);
            drawEverything(here);
        }
        context_->popMatrix(IG_GFX_MATRIX_STACK_TEXTURE_0);
        context_->setTextureEnabled(0, texturing);
    }
}

// Lists the used levels in ascending order, uploads the arrays and draws. The level and mesh lists
// are built even without a context; only the upload and the drawing are left out.
void mwTerrainManager::drawFrame()
{
    reportRefusals();
    levelListCount_ = 0;
    for (int level = 0; level < kLevels; ++level)
        if (levelUsed_[level])
            levelList_[levelListCount_++] = level;
    // The order list starts as every mesh in turn, and drawMeshesPerLevel uses it up level by
    // level.
    meshOrderCount_ = meshCount_;
    for (uint32_t i = 0; i < meshCount_; ++i)
        meshOrder_[i] = i;
    if (context_ == nullptr)
        return;
    uploadArrays();
    const uint32_t colour = context_->getColor();
    // White keeps the current colour from tinting the imagery; the caller's colour returns at the
    // end.
    context_->setColor(0xFFFFFFFF);
    if (useClipTexture_) {
        drawFansPerLevel();
        drawMeshesPerLevel();
        drawOverlays();
    } else {
        drawUntextured();
    }
    // Unbinds the fans' indices so that later drawing on this context does not pick them up.
    context_->setIndexArray(nullptr);
    context_->setColor(colour);
}

// Works in two steps: first against the streamed tree's elevation, then against each mesh of the
// table, which can only raise the point further. Returns true when the point had to move, with a
// negative change.
bool mwTerrainManager::clampToGround(const Vec3d& point, double clearance, double* altitudeChange)
{
    GlobeServices& services = globeServices();
    const double a = point.z;
    const double c = clearance;
    double altitude = a;
    if (services.streamedTree != nullptr) {
        double difference = 0.0;
        // Probes at the lowest allowed point, clearance below the asked one. At altitude 10 with
        // clearance 2 over ground at 11, the probe at 8 gives a difference of -3, and 10 + 3 = 13
        // is the ground plus the clearance. When the tree demands no raise, a probe below zero
        // still lifts the point to the clearance itself.
        const Vec3d probe { point.x, point.y, a - c };
        if (services.streamedTree->getElevation(probe, &difference, nullptr, globeFrame() - 1) && difference < 0.0)
            altitude = a - difference;
        else if (a - c < 0.0)
            altitude = c;
    } else if (a - c < 0.0) {
        altitude = c;
    }
    for (uint32_t i = 0; i < meshCount_; ++i) {
        const TerrainMeshEntry& entry = meshes_[i];
        double minX, minY, minZ, maxX, maxY, maxZ;
        entry.mesh->getBounds(minX, minY, minZ, maxX, maxY, maxZ);
        // Cheap test in altitude first: a point whose clearance ends above the mesh's top cannot
        // touch it.
        if (!(altitude - c <= maxZ) || entry.mesh->boxEmpty())
            continue;
        // Rebuilt for each mesh because an earlier one may have raised the altitude, and because
        // the box and the triangles are Cartesian.
        Vec3d here { point.x, point.y, altitude };
        geoToCartesian(here);
        const Vec3f p { float(here.x), float(here.y), float(here.z) };
        if (squaredDistanceToBox(p, entry.mesh->boxMin(), entry.mesh->boxMax()) > c * c)
            continue;
        // The box test used world coordinates, but the triangles are relative to the anchor, so
        // the point is moved there in double first.
        const Vec3f local { float(here.x - entry.anchor.x), float(here.y - entry.anchor.y),
            float(here.z - entry.anchor.z) };
        Vec3f nearest, normal;
        const double d = std::sqrt(entry.mesh->closestPoint(local, nearest, normal));
        // Raises by the shortfall: with clearance 2 and a nearest surface at 0.5, the altitude
        // grows by 1.5.
        if (d < c)
            altitude += c - d;
    }
    const double change = a - altitude;
    if (altitudeChange != nullptr)
        *altitudeChange = change;
    return change < 0.0;
}

// Tests each mesh of the table and keeps the nearest hit. A zero-length or non-finite direction
// returns false before hit is written; tileCentre is written only on a hit.
bool mwTerrainManager::pick(const Vec3d& start, const Vec3d& end, Vec3d* hit, Vec3d* tileCentre)
{
    Vec3d direction { end.x - start.x, end.y - start.y, end.z - start.z };
    const double length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    if (!(length > 0.0) || !std::isfinite(length))
        return false;
    // With a unit direction the distances are true lengths, so those from different meshes can be
    // compared.
    direction = { direction.x / length, direction.y / length, direction.z / length };
    const Vec3f rayDirection { float(direction.x), float(direction.y), float(direction.z) };
    const Vec3f rayStart { float(start.x), float(start.y), float(start.z) };
    double best = kNoHitDistance;
    bool any = false;
    if (hit != nullptr)
        *hit = kNoHitPoint;
    for (uint32_t i = 0; i < meshCount_; ++i) {
        const TerrainMeshEntry& entry = meshes_[i];
        float boxDistance = 0;
        // A box entered no nearer than the best hit cannot hold a nearer one, which saves testing
        // its triangles.
        if (!entry.mesh->intersectBounds(rayStart, rayDirection, boxDistance) || !(boxDistance < best))
            continue;
        // Moving the start by the anchor leaves direction and distance as they are; only the hit
        // point needs the anchor added back.
        const Vec3f local { float(start.x - entry.anchor.x), float(start.y - entry.anchor.y),
            float(start.z - entry.anchor.z) };
        float distance = 0;
        Vec3f at;
        if (!entry.mesh->intersectRay(local, rayDirection, distance, &at) || !(distance < best))
            continue;
        best = distance;
        any = true;
        if (hit != nullptr)
            *hit = { at.x + entry.anchor.x, at.y + entry.anchor.y, at.z + entry.anchor.z };
        if (tileCentre != nullptr) {
            double minX, minY, minZ, maxX, maxY, maxZ;
            entry.mesh->getBounds(minX, minY, minZ, maxX, maxY, maxZ);
            *tileCentre = { (minX + maxX) / 2, (minY + maxY) / 2, 0.0 };
        }
    }
    return any;
}

// The elevation query answers the point's altitude minus the ground's: at altitude 5 over ground
// at 3 it gives 2, and 5 - 2 = 3; under ground at 8 it gives -3, and 5 + 3 = 8.
double mwTerrainManager::terrainHeightAt(const Vec3d& point)
{
    mwQuadTree* tree = globeServices().streamedTree;
    if (tree == nullptr)
        return point.z;
    double difference = 0.0;
    // Needed beside the difference, since 0 can mean either no ground found or a point exactly on
    // it.
    bool found = false;
    tree->getElevation(point, &difference, nullptr, -1, &found);
    // Above or below, a covered point answers the ground's height.
    return found ? point.z - difference : point.z;
}

void flushUnpinnedTerrain(NodeCache& cache)
{
    // Comes before the flush, which may free the packets that own these meshes. Until new meshes
    // are added, pick finds nothing and clampToGround has only the streamed tree to go by.
    if (mwTerrainManager* terrain = globeServices().terrain)
        terrain->forgetMeshes();
    cache.flushUnpinned();
}
