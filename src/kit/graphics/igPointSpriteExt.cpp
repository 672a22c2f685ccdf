/*
 * Expands sprite centres into two-triangle quads on the CPU and has the context draw them. A
 * caller sizes an array with configure, fills in centres, colours and coordinates, then brackets
 * drawSprites between beginSprites and endSprites. Centres live in _centres, while colours,
 * coordinates and the computed corner positions live in the held vertex array, so the vertex
 * accessors first ask holds about the sprite. beginSprites holds whatever array is current on the
 * context, which must be the configured one for the centres to match it, and endSprites lets it
 * go.
 */
#include "kit/graphics/igPointSpriteExt.h"

#include "kit/core/KitFields.h"
#include "kit/graphics/igVertexArray.h"
#include "kit/graphics/igVisualContext.h"

namespace {

// Two separate triangles, (0, 1, 2) and (3, 4, 5), both wound counter-clockwise. A new corner
// order in kCorner also needs new vertex numbers in setSpriteTexCoord and
// getSpriteTexCoordPointer.
constexpr int kVerticesPerSprite = 6;
// Offsets of the six corners from the centre, in units of the half-extents.
constexpr float kCorner[kVerticesPerSprite][2] = { { -1, 1 }, { -1, -1 }, { 1, 1 }, { 1, -1 }, { 1, 1 }, { -1, -1 } };

void declarePointSpriteFields()
{
    using C = igPointSpriteExt;
    igMetaObject* cls = C::_Meta;
    // The counted flags follow the ownership: attach stores the context without a reference, while
    // setArray takes and drops one for the array.
    kit::appendObjectRef(cls, "_context", IG_OFFSET(C, _context), igVisualContext::getClassMeta(),
        { .construct = false, .counted = false, .stored = false });
    kit::appendObjectRef(cls, "_vertexArray", IG_OFFSET(C, _vertexArray), igVertexArray::getClassMeta(),
        { .construct = false, .counted = true, .stored = false });
    // The bits of 1.0f, matching the member's initialiser.
    kit::appendField<igFloatMetaField>(cls, "_spriteSize", IG_OFFSET(C, _spriteSize))->setDefault32(0x3F800000u);
    kit::appendField<igBoolMetaField>(cls, "_inSpriteMode", IG_OFFSET(C, _inSpriteMode));
    kit::appendField<igEnumMetaField>(cls, "_spriteSizeSpace", IG_OFFSET(C, _spriteSizeSpace));
    kit::appendField<igIntMetaField>(cls, "_currentWindowWidth", IG_OFFSET(C, _currentWindowWidth));
    kit::appendField<igIntMetaField>(cls, "_currentWindowHeight", IG_OFFSET(C, _currentWindowHeight));
}

} // namespace

IG_DEFINE_CLASS(igPointSpriteExt, igContextExt, false, &declarePointSpriteFields, nullptr, nullptr)

void igPointSpriteExt::attach(igContext* context)
{
    // The isVisualContext test makes the downcast valid. With another kind of context _context is
    // null, and beginSprites, endSprites and drawSprites return at once.
    _context = context != nullptr && context->isVisualContext() ? static_cast<igVisualContext*>(context) : nullptr;
}

void igPointSpriteExt::userDestruct()
{
    // Gives back the counted reference before the base class's own teardown.
    setArray(nullptr);
    igContextExt::userDestruct();
}

void igPointSpriteExt::setArray(igVertexArray* array)
{
    // The new reference is taken before the old one is dropped, so passing the array already held
    // cannot free it in between.
    if (array != nullptr)
        array->addRef();
    if (_vertexArray != nullptr)
        _vertexArray->release();
    _vertexArray = array;
}

bool igPointSpriteExt::holds(int sprite) const
{
    // Centres and vertices must both cover the sprite, because the held array may differ from the
    // one configured. Sprite 2 needs 3 * 6 = 18 vertices. The product is 64-bit, so a high sprite
    // number cannot wrap into range.
    return _vertexArray != nullptr && sprite >= 0 && static_cast<size_t>(sprite) < _centres.size()
        && static_cast<int64_t>(sprite + 1) * kVerticesPerSprite <= _vertexArray->_numVerts;
}

int igPointSpriteExt::configure(igVertexArray* array, uint32_t format, int count, uint32_t usage)
{
    if (array == nullptr || count < 0)
        return -1;
    // The array stays held after the return, so colours and coordinates can be set before
    // beginSprites.
    setArray(array);
    igVertexFormat vertexFormat { format };
    const bool addedCoordinates = vertexFormat.getTextureCoordCount() == 0;
    if (addedCoordinates)
        vertexFormat.setTextureCoordCount(1);
    const int bytes
        = array->configure(&vertexFormat, static_cast<uint32_t>(count) * kVerticesPerSprite, usage, nullptr);
    if (bytes < 0)
        return -1;
    // Must precede the coordinate loop, since setSpriteTexCoord goes through holds, which checks
    // the size of _centres. Earlier centres are lost: the new ones start at the origin.
    _centres.assign(static_cast<size_t>(count), igVec3fZero);
    if (addedCoordinates) {
        for (int sprite = 0; sprite < count; ++sprite) {
            // Spreads the whole texture over the sprite. When the caller's format already had
            // coordinates, filling them is left to the caller.
            setSpriteTexCoord(0, sprite, 0, 0);
            setSpriteTexCoord(1, sprite, 1, 1);
        }
    }
    return bytes + static_cast<int>(_centres.size() * sizeof(igVec3f));
}

// Centres belong to the extension: they stay settable between frames, while
// no array is held.
bool igPointSpriteExt::hasCentre(int sprite) const
{
    return sprite >= 0 && static_cast<size_t>(sprite) < _centres.size();
}

void igPointSpriteExt::setSpritePosition(int sprite, const igVec3f& centre)
{
    if (hasCentre(sprite))
        _centres[static_cast<size_t>(sprite)] = centre;
}

void igPointSpriteExt::getSpritePosition(int sprite, igVec3f* centre)
{
    if (centre != nullptr)
        *centre = hasCentre(sprite) ? _centres[static_cast<size_t>(sprite)] : igVec3fZero;
}

void igPointSpriteExt::setSpriteColorf(int sprite, float red, float green, float blue, float alpha)
{
    // A sprite out of range or a format without colour makes the call do nothing.
    if (!holds(sprite) || !_vertexArray->getVertexFormat()->hasColor())
        return;
    for (int v = 0; v < kVerticesPerSprite; ++v)
        _vertexArray->setColor(static_cast<uint32_t>(sprite * kVerticesPerSprite + v), { red, green, blue, alpha });
}

void igPointSpriteExt::setSpriteColor(int sprite, uint32_t color)
{
    if (!holds(sprite) || !_vertexArray->getVertexFormat()->hasColor())
        return;
    for (int v = 0; v < kVerticesPerSprite; ++v)
        _vertexArray->setPackedColor(static_cast<uint32_t>(sprite * kVerticesPerSprite + v), color);
}

void igPointSpriteExt::getSpriteColorf(int sprite, igVec4f* color)
{
    if (color == nullptr)
        return;
    *color = { 0, 0, 0, 0 };
    // The setters give all six vertices one colour, so the first stands for the sprite.
    if (holds(sprite) && _vertexArray->getVertexFormat()->hasColor())
        _vertexArray->getColor(static_cast<uint32_t>(sprite * kVerticesPerSprite), *color);
}

uint32_t igPointSpriteExt::getSpriteColor(int sprite)
{
    if (!holds(sprite) || !_vertexArray->getVertexFormat()->hasColor())
        return 0;
    return _vertexArray->getPackedColor(static_cast<uint32_t>(sprite * kVerticesPerSprite));
}

// The two corners write different components of the shared vertices, so their calls may come in
// either order. For corner 0 of sprite 1 the base is 6: vertex 6 gets (u, v), 7 and 11 get x = u,
// and 8 and 10 get y = v.
void igPointSpriteExt::setSpriteTexCoord(int corner, int sprite, float u, float v)
{
    if (!holds(sprite) || (corner != 0 && corner != 1) || _vertexArray->getVertexFormat()->getTextureCoordCount() == 0)
        return;
    const uint32_t base = static_cast<uint32_t>(sprite * kVerticesPerSprite);
    const auto at = [this, base](int vertex) { return _vertexArray->getTextureCoordPointer(0, base + vertex); };
    // Corner 0 (a, b) and corner 1 (c, d) make top-left (a, b), bottom-left
    // (a, d), top-right (c, b) and bottom-right (c, d).
    *at(corner == 0 ? 0 : 3) = { u, v };
    for (int vertex : { 1, 5 }) { // bottom-left
        if (corner == 0)
            at(vertex)->x = u;
        else
            at(vertex)->y = v;
    }
    for (int vertex : { 2, 4 }) { // top-right
        if (corner == 0)
            at(vertex)->y = v;
        else
            at(vertex)->x = u;
    }
}

// The pointer reaches just the vertex that the corner sets outright, 0 or 3 of the six. Writing
// through it leaves the four shared vertices as they are; setSpriteTexCoord updates those too.
igVec2f* igPointSpriteExt::getSpriteTexCoordPointer(int corner, int sprite)
{
    if (!holds(sprite) || (corner != 0 && corner != 1) || _vertexArray->getVertexFormat()->getTextureCoordCount() == 0)
        return nullptr;
    return _vertexArray->getTextureCoordPointer(
        0, static_cast<uint32_t>(sprite * kVerticesPerSprite + (corner == 0 ? 0 : 3)));
}

void igPointSpriteExt::getSpriteTexCoord(int corner, int sprite, igVec2f* coordinate)
{
    igVec2f* stored = getSpriteTexCoordPointer(corner, sprite);
    if (coordinate != nullptr)
        *coordinate = stored != nullptr ? *stored : igVec2f { 0, 0 };
}

// Needs _previousModelview and _previousProjection already saved by beginSprites. The resulting
// _modelviewMatrix takes a centre to window pixels times w, and drawSprites divides by w.
void igPointSpriteExt::updatePixelMatrices()
{
    int width = 0, height = 0;
    _context->getRenderDestinationSize(_context->getCurrentRenderDestination(), &width, &height);
    if (width != _currentWindowWidth || height != _currentWindowHeight) {
        _currentWindowWidth = width;
        _currentWindowHeight = height;
        _previousProjection.getFrustum(
            _frustumLeft, _frustumRight, _frustumBottom, _frustumTop, _frustumNear, _frustumFar);
        const float halfWidth = 0.5f * static_cast<float>(width), halfHeight = 0.5f * static_cast<float>(height);
        // One unit is one pixel with the origin mid-window: at width 640, x runs from -320 to 320.
        _orthoMatrix.makeOrthographic(-halfWidth, halfWidth, -halfHeight, halfHeight, _frustumNear, _frustumFar);
        const float l = _frustumLeft, r = _frustumRight, b = _frustumBottom, t = _frustumTop, n = _frustumNear;
        // A frustum of no width (no perspective projection to read) leaves
        // the matrix as it was rather than dividing by zero.
        if (r != l && t != b) {
            _modelviewMatrixFrustum = igMatrix44fZero;
            _modelviewMatrixFrustum[0] = 2 * n / (r - l);
            _modelviewMatrixFrustum[5] = 2 * n / (t - b);
            _modelviewMatrixFrustum[8] = (r + l) / (r - l);
            _modelviewMatrixFrustum[9] = (t + b) / (t - b);
            // Makes w = -z, the distance ahead of the eye. The z this matrix yields goes unused,
            // as drawSprites takes the depth from w.
            _modelviewMatrixFrustum[11] = -1;
            _modelviewMatrixFrustum[14] = -1;
            // For a symmetric frustum with r = n = 1 and a window 640 wide, element 0 becomes 320.
            // A centre at eye x = 0.5, z = -2 then gives x = 160 and w = 2, which is 80 pixels
            // right of the middle.
            _modelviewMatrixFrustum.postScale({ halfWidth, halfHeight, 1 });
        }
    }
    _modelviewMatrix.multiply(_previousModelview, _modelviewMatrixFrustum);
}

// Pair each call with endSprites before the next, or the saved matrices are overwritten.
// _spriteSizeSpace must not change in between, because drawSprites and endSprites test it again.
void igPointSpriteExt::beginSprites()
{
    if (_context == nullptr)
        return;
    _inSpriteMode = true;
    setArray(_context->getVertexArray());
    _context->getMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, &_previousModelview);
    // drawSprites transforms the centres itself, so any other model-view here would transform the
    // positions twice.
    _context->loadMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, igMatrix44fIdentity);
    if (_spriteSizeSpace == IG_GFX_SPRITE_SIZE_PIXELS) {
        // Saved before updatePixelMatrices, which reads the frustum from it.
        _context->getMatrix(IG_GFX_MATRIX_STACK_PROJECTION, &_previousProjection);
        updatePixelMatrices();
        _context->loadMatrix(IG_GFX_MATRIX_STACK_PROJECTION, _orthoMatrix);
    } else {
        _modelviewMatrix = _previousModelview;
    }
}

void igPointSpriteExt::endSprites()
{
    if (_context == nullptr || !_inSpriteMode)
        return;
    _inSpriteMode = false;
    _context->loadMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, _previousModelview);
    if (_spriteSizeSpace == IG_GFX_SPRITE_SIZE_PIXELS)
        _context->loadMatrix(IG_GFX_MATRIX_STACK_PROJECTION, _previousProjection);
    // From here colours and coordinates are out of reach until configure or beginSprites holds an
    // array again.
    setArray(nullptr);
}

void igPointSpriteExt::drawSprites(int count, int first)
{
    // Testing the first and last sprite is enough, since holds accepts an unbroken range from 0.
    if (_context == nullptr || !_inSpriteMode || count <= 0 || first < 0 || !holds(first) || !holds(first + count - 1))
        return;
    const uint32_t sizeMode = _vertexArray->getVertexFormat()->getPointSpriteMode();
    for (int sprite = first; sprite < first + count; ++sprite) {
        const igVec3f& centre = _centres[static_cast<size_t>(sprite)];
        igVec3f at;
        if (_spriteSizeSpace == IG_GFX_SPRITE_SIZE_PIXELS) {
            igVec4f clip;
            clip.transformPoint(centre, _modelviewMatrix);
            // Behind the eye (w at or below 0) the sprite has no place on
            // the window.
            if (!(clip.w > 0))
                clip = { 0, 0, 0, 1 };
            // -w is the eye-space z again, the depth the orthographic projection works on.
            at = { clip.x / clip.w, clip.y / clip.w, -clip.w };
        } else {
            at.transformPoint(centre, _modelviewMatrix);
        }
        const uint32_t base = static_cast<uint32_t>(sprite * kVerticesPerSprite);
        float half[2] = { 0.5f * _spriteSize, 0.5f * _spriteSize };
        // A size mode in the format overrides _spriteSize: 2 reads a separate width and height,
        // another non-zero value one size for both. The sprite's first vertex supplies them.
        if (sizeMode != 0) {
            if (sizeMode == 2) {
                float size[2] = {};
                _vertexArray->getPointSpriteSizeXY(base, size);
                half[0] = 0.5f * size[0];
                half[1] = 0.5f * size[1];
            } else {
                half[0] = half[1] = 0.5f * _vertexArray->getPointSpriteSize(base);
            }
        }
        for (int v = 0; v < kVerticesPerSprite; ++v)
            _vertexArray->setPosition(base + static_cast<uint32_t>(v),
                { at.x + kCorner[v][0] * half[0], at.y + kCorner[v][1] * half[1], at.z });
    }
    // The count is in triangles and the start in vertices: 3 sprites from sprite 2 are 6 triangles
    // from vertex 12.
    _context->drawPrimitives(IG_GFX_DRAW_TRIANGLES, 2 * count, kVerticesPerSprite * first);
}
