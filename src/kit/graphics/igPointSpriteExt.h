// Point sprites drawn as camera-facing quads: each sprite owns six vertices
// (two triangles) of a vertex array, whose positions drawSprites rewrites
// from the sprite's centre and size for the current matrices. In eye mode a
// sprite's size is in eye-space units and shrinks with distance; in pixel
// mode it is in window pixels at any depth. Works only through the visual
// context's public operations. Main thread only.
//
// Corners of sprite i, vertices 6i .. 6i+5: top-left, bottom-left,
// top-right, bottom-right, top-right, bottom-left. Corner 0 of the texture
// coordinates is the top-left vertex, corner 1 the bottom-right one.
#pragma once

#include "kit/core/igContextExt.h"
#include "kit/core/igMath.h"

#include <vector>

class igVertexArray;
class igVisualContext;
struct igVec2f;

enum : int { IG_GFX_SPRITE_SIZE_EYE = 0, IG_GFX_SPRITE_SIZE_PIXELS = 1 };

class igPointSpriteExt : public igContextExt {
    IG_DECLARE_CLASS(igPointSpriteExt)

    void attach(igContext* context) override;
    // Saves the model-view (and in pixel mode the projection) matrix and sets
    // up the sprite matrices; sprites are drawn from the context's current
    // vertex array until endSprites.
    void beginSprites();
    void endSprites();
    // Draws count sprites from first; nothing for a range outside the set.
    void drawSprites(int count, int first);
    void setSpriteSize(float size) { _spriteSize = size; }
    void setSpriteSizeSpace(int space) { _spriteSizeSpace = space; }
    // Makes array hold count sprites of format (given one texture-coordinate
    // set when it has none); the bytes allocated, or -1 when the array
    // refuses.
    int configure(igVertexArray* array, uint32_t format, int count, uint32_t usage);
    void setSpritePosition(int sprite, const igVec3f& centre);
    void getSpritePosition(int sprite, igVec3f* centre);
    void setSpriteColorf(int sprite, float red, float green, float blue, float alpha);
    void setSpriteColor(int sprite, uint32_t color);
    void getSpriteColorf(int sprite, igVec4f* color);
    uint32_t getSpriteColor(int sprite);
    void setSpriteTexCoord(int corner, int sprite, float u, float v);
    igVec2f* getSpriteTexCoordPointer(int corner, int sprite);
    void getSpriteTexCoord(int corner, int sprite, igVec2f* coordinate);
    bool reservedQuery(int) { return false; }

    void userDestruct() override;

    igVisualContext* _context = nullptr; // not counted
    igVertexArray* _vertexArray = nullptr; // counted
    float _spriteSize = 1.0f;
    bool _inSpriteMode = false;
    int32_t _spriteSizeSpace = IG_GFX_SPRITE_SIZE_EYE;
    igMatrix44f _previousModelview = igMatrix44fIdentity;
    igMatrix44f _previousProjection = igMatrix44fIdentity;
    igMatrix44f _orthoMatrix = igMatrix44fIdentity;
    igMatrix44f _modelviewMatrix = igMatrix44fIdentity;
    igMatrix44f _modelviewMatrixFrustum = igMatrix44fIdentity;
    int32_t _currentWindowWidth = 0;
    int32_t _currentWindowHeight = 0;
    float _frustumLeft = 0, _frustumRight = 0, _frustumBottom = 0, _frustumTop = 0, _frustumNear = 0, _frustumFar = 0;
    // The sprite centres, one per sprite of the configured set.
    std::vector<igVec3f> _centres;

private:
    void updatePixelMatrices();
    bool holds(int sprite) const;
    bool hasCentre(int sprite) const;
    void setArray(igVertexArray* array);
};
