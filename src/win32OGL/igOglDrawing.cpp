// Drawing from the current vertex, index and strip-length arrays, display
// lists, pixel copies and software vertex blending into a new array.
//
// A draw hands the component arrays to OpenGL as client arrays without
// copying them (or, on a driver without vertex arrays, sends each vertex).
// OpenGL trusts the counts it is given, so every draw first checks its range
// against the arrays: positions in the index array against its count, index
// values against the vertex count, strip lengths against the strip-length
// array. A range that does not fit draws nothing and records
// INVALID_PARAMETER.
//
// While a display list is recorded each draw is compiled into one or more
// OpenGL lists ("segments"): client-array state is not compiled by OpenGL, so
// each texture unit's array switch closes the segment, is sent, and a new
// segment opens. Main thread only.
#include "win32OGL/igOglVisualContext.h"

#include "kit/core/igDataList.h"
#include "kit/graphics/igIndexArray.h"
#include "kit/graphics/igPrimLengthArray.h"
#include "kit/graphics/igVertexArray.h"
#include "platform/gl/GlApi.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace {

constexpr const char* kDrawingLogModule = "win32OGL/drawing";

namespace slot = kit::vertexslot;

// OpenGL mode of a primitive type and the vertices n primitives take.
struct PrimitiveShape {
    GLenum mode;
    // The arithmetic is 64-bit so that huge counts reach the range check unwrapped: 2147483647
    // triangles give 6442450941 vertices. A strip of 5 triangles takes 1 * 5 + 2 = 7.
    int64_t perPrimitive; // vertices = perPrimitive * n + extra
    int64_t extra;
};

// Indexed by IG_GFX_DRAW_*.
constexpr PrimitiveShape kPrimitiveShapes[] = {
    { GL_POINTS, 1, 0 }, // POINTS
    { GL_LINES, 2, 0 }, // LINES
    { GL_LINE_STRIP, 1, 1 }, // LINE_STRIP
    { GL_TRIANGLES, 3, 0 }, // TRIANGLES
    { GL_TRIANGLE_STRIP, 1, 2 }, // TRIANGLE_STRIP
    { GL_TRIANGLE_FAN, 1, 2 }, // TRIANGLE_FAN
};

// Indexed by IG_GFX_DRAW_MULTIPLE_*.
constexpr GLenum kStripModes[] = { GL_LINE_STRIP, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN };

// The cast is unchecked, so T must match the slot: igVec3f for positions and normals, uint32_t for
// colours, igVec2f for texture coordinates. Callers test the result for null.
template <class T> const T* component(igVertexArray* array, int index)
{
    return static_cast<const T*>(array->getComponentData(index));
}

// The vertex number of position i of the index array.
uint32_t indexAt(const igIndexArray& indices, int64_t i)
{
    // There is no bounds check here. Both draw paths rely on drawRangeFits having walked the same
    // positions first.
    if (indices.hasSixteenBitIndices())
        return reinterpret_cast<const uint16_t*>(indices._indexData)[i];
    return reinterpret_cast<const uint32_t*>(indices._indexData)[i];
}

// The OpenGL internal format a copy into a texture of the given format makes;
// 0 for a format a copy cannot fill.
GLint copyInternalFormat(int format)
{
    switch (format) {
    case IG_GFX_TEXTURE_FORMAT_L_8:
        return GL_LUMINANCE;
    case IG_GFX_TEXTURE_FORMAT_A_8:
        return GL_ALPHA;
    case IG_GFX_TEXTURE_FORMAT_LA_44_8:
    case IG_GFX_TEXTURE_FORMAT_LA_88_16:
        return GL_LUMINANCE_ALPHA;
    case IG_GFX_TEXTURE_FORMAT_RGB_332_8:
    case IG_GFX_TEXTURE_FORMAT_RGB_888_24:
    case IG_GFX_TEXTURE_FORMAT_RGB_565_16:
        return GL_RGB;
    case IG_GFX_TEXTURE_FORMAT_RGBA_2222_8:
    case IG_GFX_TEXTURE_FORMAT_RGBA_8888_32:
    case IG_GFX_TEXTURE_FORMAT_RGBA_5551_16:
    case IG_GFX_TEXTURE_FORMAT_RGBA_4444_16:
    case IG_GFX_TEXTURE_FORMAT_RGBA_3328_16:
        return GL_RGBA;
    default:
        // Zero is no usable internal format, so copyIntoBoundTexture takes it as a refusal.
        return 0;
    }
}

bool copiesFromBuffer(const igOglTextureRecord& texture)
{
    // CopyTexImage2D replaces the whole level, so only textures meant to be filled from a buffer
    // may be its target.
    return texture.source == IG_GFX_TEXTURE_SOURCE_BUFFER || texture.source == IG_GFX_TEXTURE_SOURCE_BUFFER_REF;
}

igOglVertexArray1_1* blendableArray(igVertexArray* array)
{
    if (array == nullptr || !array->isOfType(igOglVertexArray1_1::getClassMeta()))
        return nullptr;
    return static_cast<igOglVertexArray1_1*>(array);
}

} // namespace

// ---- draw calls

void igOglVisualContext::drawPrimitives(int type, int primitiveCount, int first)
{
    // An unknown type or an empty count is ignored without recording an error, unlike an unknown
    // type in drawStrips.
    if (type < 0 || type >= static_cast<int>(std::size(kPrimitiveShapes)) || primitiveCount <= 0)
        return;
    const PrimitiveShape& shape = kPrimitiveShapes[type];
    int64_t count = shape.perPrimitive * primitiveCount + shape.extra;
    // Checked before the segment opens, so a refused draw adds no empty list to a recording.
    if (!drawRangeFits(count, first))
        return;
    // The order nests: the segment opens before the blend changes the matrix stack and closes
    // after the stack is restored, so what those steps send falls inside the recorded segments.
    openSegment();
    bool blended = beginSoftwareBlend();
    drawRange(shape.mode, count, first, blended);
    endSoftwareBlend(blended);
    closeSegment();
}

void igOglVisualContext::drawIndexedRange(int type, int primitiveCount, int first, int, int)
{
    // The two unnamed arguments are not used; drawRangeFits reads the actual indices instead of
    // relying on a stated vertex range.
    drawPrimitives(type, primitiveCount, first);
}

void igOglVisualContext::drawPrimitivesUnindexed(int type, int primitiveCount, int first)
{
    // Set aside without touching its count: it comes back unchanged.
    igIndexArray* aside = std::exchange(_pIndexArray, nullptr);
    // With the index pointer null, the range check compares against the vertex count and the draw
    // takes its vertices in sequence.
    drawPrimitives(type, primitiveCount, first);
    _pIndexArray = aside;
}

void igOglVisualContext::drawStrips(int type, int stripCount, int firstVertex, int firstLengthIndex)
{
    if (type < 0 || type >= static_cast<int>(std::size(kStripModes))) {
        setLastError(IG_GFX_ERROR_CODE_INVALID_PARAMETER, kDrawingLogModule, __LINE__);
        return;
    }
    if (stripCount <= 0)
        return;
    const igPrimLengthArray* lengths = _pStripLengthArray;
    // The sum is widened to 64 bits so that a large start plus a large count cannot wrap and pass
    // the test.
    if (lengths == nullptr || lengths->_lengthData == nullptr || firstLengthIndex < 0
        || static_cast<int64_t>(firstLengthIndex) + stripCount > lengths->_numStrips) {
        setLastError(IG_GFX_ERROR_CODE_INVALID_PARAMETER, kDrawingLogModule, __LINE__);
        return;
    }
    // The strips follow each other: all of them must fit before any is drawn.
    int64_t total = 0;
    // Stopping once the total passes INT_MAX does not change the verdict, since drawRangeFits
    // refuses any such count.
    for (int i = 0; i < stripCount && total <= INT_MAX; ++i)
        total += lengths->_lengthData[firstLengthIndex + i];
    if (!drawRangeFits(total, firstVertex))
        return;
    GLenum mode = kStripModes[type];
    openSegment();
    // One blend serves all the strips, as they share the same vertex array.
    bool blended = beginSoftwareBlend();
    // Strips are consecutive: with firstVertex 10 and lengths 4, 3 and 5 they cover 10-13, 14-16
    // and 17-21. With an index array bound these are positions in it, not vertex numbers. A strip
    // of length 0 is skipped by drawRange.
    int64_t vertex = firstVertex;
    for (int i = 0; i < stripCount; ++i) {
        uint32_t length = lengths->_lengthData[firstLengthIndex + i];
        drawRange(mode, length, vertex, blended);
        vertex += length;
    }
    endSoftwareBlend(blended);
    closeSegment();
}

void igOglVisualContext::finish()
{
    if (GlApi* gl = api())
        gl->Finish();
}

bool igOglVisualContext::drawRangeFits(int64_t count, int64_t first)
{
    igVertexArray* vertices = _pVertexArray;
    // Nothing to draw from is not an error of the range.
    if (vertices == nullptr || count <= 0)
        return false;
    // OpenGL takes int counts and offsets.
    bool fits = first >= 0 && first + count <= INT_MAX;
    if (fits && _pIndexArray != nullptr) {
        const igIndexArray& indices = *_pIndexArray;
        // The index data must be known to cover the range before the loop below reads it.
        fits = indices._indexData != nullptr && first + count <= indices._numIndices;
        // This reads every index of the draw, so its cost grows with the count. With 100 vertices
        // the highest index allowed is 99; a single larger one stops the whole draw.
        for (int64_t i = first; fits && i < first + count; ++i)
            fits = indexAt(indices, i) < vertices->_numVerts;
    } else if (fits) {
        // With 100 vertices, 10 from position 90 just fit, while 12 would end at 102 and are
        // refused.
        fits = first + count <= vertices->_numVerts;
    }
    if (!fits)
        setLastError(IG_GFX_ERROR_CODE_INVALID_PARAMETER, kDrawingLogModule, __LINE__);
    return fits;
}

void igOglVisualContext::drawRange(GLenum mode, int64_t count, int64_t first, bool blended)
{
    if (api() == nullptr || count <= 0)
        return;
    // The narrowing casts lose nothing: drawRangeFits has limited first + count to INT_MAX, and
    // each strip lies within the total it checked.
    if (_bVertexArraySupport)
        drawWithArrays(mode, static_cast<int>(count), static_cast<int>(first), blended);
    else
        drawImmediate(mode, static_cast<int>(count), static_cast<int>(first), blended);
}

void igOglVisualContext::setClientArray(GLenum array, bool on, bool& sent, bool always)
{
    // `sent` mirrors what OpenGL was last told, so a matching switch is skipped unless forced or
    // recording. Switches of the position, normal and colour arrays must go through here, or the
    // mirror goes stale and a needed call is dropped.
    if (!always && !_bCompilingDL && sent == on)
        return;
    GlApi* gl = api();
    on ? gl->EnableClientState(array) : gl->DisableClientState(array);
    sent = on;
}

void igOglVisualContext::drawWithArrays(GLenum mode, int count, int first, bool blended)
{
    GlApi* gl = api();
    igVertexArray* array = _pVertexArray;
    // A component is drawn only if the array's format has it and the context's mask lets it
    // through.
    igVertexFormat fields = { _vMask & array->getVertexFormat()->word };
    // Indexed draws address vertices through the indices: pointers at 0.
    int vertex = _pIndexArray != nullptr ? 0 : first;
    // The cast is valid because `blended` is true only after beginSoftwareBlend has checked this
    // array's type.
    auto* oglArray = blended ? static_cast<igOglVertexArray1_1*>(array) : nullptr;

    // The stored positions are the fallback when the blend has left no blended ones; normals
    // follow the same rule.
    const igVec3f* positions = component<igVec3f>(array, slot::kPosition);
    if (oglArray != nullptr && oglArray->_blendedPositions != nullptr)
        positions = oglArray->_blendedPositions;
    bool positionOn = fields.hasPosition() && positions != nullptr;
    if (positionOn)
        gl->VertexPointer(3, GL_FLOAT, 0, positions + vertex);
    setClientArray(GL_VERTEX_ARRAY, positionOn, _iVAEnabled, false);

    const igVec3f* normals = component<igVec3f>(array, slot::kNormal);
    if (oglArray != nullptr && oglArray->_blendedNormals != nullptr)
        normals = oglArray->_blendedNormals;
    bool normalOn = fields.hasNormal() && normals != nullptr;
    if (normalOn)
        gl->NormalPointer(GL_FLOAT, 0, normals + vertex);
    setClientArray(GL_NORMAL_ARRAY, normalOn, _iNAEnabled, false);

    const uint32_t* colors = component<uint32_t>(array, slot::kColor);
    bool colorOn = fields.hasColor() && colors != nullptr;
    // A driver work-around: some drivers light wrongly with a colour array
    // unless the colour feeds the material.
    bool noColorArray = colorOn && _no_VA_color && _bLightingEnabled
        && _currentMaterial.colorMaterialMode == IG_GFX_MATERIAL_COMPONENT_NONE;
    if (noColorArray) {
        // Forced, so the disable is sent even when the mirror already says off.
        setClientArray(GL_COLOR_ARRAY, false, _iCAEnabled, true);
    } else {
        if (colorOn)
            gl->ColorPointer(4, GL_UNSIGNED_BYTE, 0, colors + vertex);
        setClientArray(GL_COLOR_ARRAY, colorOn, _iCAEnabled, false);
    }

    // Without glClientActiveTextureARB only unit 0 has an array: switching
    // "unit 1" would switch unit 0's again.
    int units = gl->ClientActiveTextureARB != nullptr ? std::min<int>(kDrawnUnits, _iNumTexStages) : 1;
    uint32_t sets = fields.getTextureCoordCount();
    for (int unit = 0; unit < units; ++unit) {
        // closeSegment clears _bCompilingDL, so the flag is saved first; otherwise the segment
        // would not be reopened below. Recording with two units makes three lists: one closed
        // before each unit's switch, and the last holding the draw itself.
        bool recording = _bCompilingDL;
        if (recording)
            closeSegment();
        if (gl->ClientActiveTextureARB != nullptr)
            gl->ClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
        // Units and coordinate sets are separate numbers: unit 1 may read set 0. A set the array
        // lacks gives null, which turns the unit's array off.
        int set = _texStageCoordIndex[unit];
        const igVec2f* coords = set >= 0 && static_cast<uint32_t>(set) < sets
            ? component<igVec2f>(array, slot::kTextureCoord + set)
            : nullptr;
        if (coords != nullptr && _texStageCoordSource[unit] == IG_GFX_TEXTURE_COORD_SOURCE_VERTEX) {
            gl->EnableClientState(GL_TEXTURE_COORD_ARRAY);
            gl->TexCoordPointer(2, GL_FLOAT, 0, coords + vertex);
        } else {
            // No mirror is kept for these arrays, so off is sent each time; a pointer left enabled
            // by an earlier draw would otherwise still be read.
            gl->DisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        if (recording)
            openSegment();
    }

    if (_pIndexArray == nullptr) {
        // The pointers already start at `first`, so the start here is 0. Passing it again would
        // count it twice: first 30 would begin at vertex 60.
        gl->DrawArrays(mode, 0, count);
    } else if (_pIndexArray->hasSixteenBitIndices()) {
        // Here `first` moves the index pointer instead, counted in indices of the array's own
        // width rather than in bytes.
        gl->DrawElements(
            mode, count, GL_UNSIGNED_SHORT, reinterpret_cast<const uint16_t*>(_pIndexArray->_indexData) + first);
    } else {
        gl->DrawElements(
            mode, count, GL_UNSIGNED_INT, reinterpret_cast<const uint32_t*>(_pIndexArray->_indexData) + first);
    }
}

void igOglVisualContext::drawImmediate(GLenum mode, int count, int first, bool blended)
{
    GlApi* gl = api();
    igVertexArray* array = _pVertexArray;
    igVertexFormat fields = { _vMask & array->getVertexFormat()->word };
    auto* oglArray = blended ? static_cast<igOglVertexArray1_1*>(array) : nullptr;

    const igVec3f* positions = fields.hasPosition() ? component<igVec3f>(array, slot::kPosition) : nullptr;
    if (positions != nullptr && oglArray != nullptr && oglArray->_blendedPositions != nullptr)
        positions = oglArray->_blendedPositions;
    const igVec3f* normals = fields.hasNormal() ? component<igVec3f>(array, slot::kNormal) : nullptr;
    if (normals != nullptr && oglArray != nullptr && oglArray->_blendedNormals != nullptr)
        normals = oglArray->_blendedNormals;
    const uint32_t* colors = fields.hasColor() ? component<uint32_t>(array, slot::kColor) : nullptr;

    // Coordinates per unit; units past 0 need glMultiTexCoord2fvARB.
    const igVec2f* coords[kDrawnUnits] = {};
    uint32_t sets = fields.getTextureCoordCount();
    for (int unit = 0; unit < kDrawnUnits; ++unit) {
        int set = _texStageCoordIndex[unit];
        // While recording, coordinates of disabled stages are kept too, so the list holds them
        // whichever stages are on when it is called.
        bool wanted = unit < _iNumTexStages && (_texStageEnable[unit] || _bCompilingDL);
        bool sendable = unit == 0 || gl->MultiTexCoord2fvARB != nullptr;
        if (wanted && sendable && static_cast<uint32_t>(unit) < sets && set >= 0 && static_cast<uint32_t>(set) < sets)
            coords[unit] = component<igVec2f>(array, slot::kTextureCoord + set);
    }

    // Few OpenGL calls are legal between Begin and End, so all pointers are settled before this.
    gl->Begin(mode);
    for (int i = 0; i < count; ++i) {
        // Turns a position in the draw into a vertex number; every component of the vertex is then
        // read at that same number.
        int64_t vertex = _pIndexArray != nullptr ? indexAt(*_pIndexArray, first + i) : first + i;
        if (normals != nullptr)
            gl->Normal3fv(&normals[vertex].x);
        if (colors != nullptr)
            gl->Color4ubv(reinterpret_cast<const GLubyte*>(colors + vertex));
        if (coords[0] != nullptr)
            gl->TexCoord2fv(&coords[0][vertex].x);
        for (int unit = 1; unit < kDrawnUnits; ++unit) {
            if (coords[unit] != nullptr)
                gl->MultiTexCoord2fvARB(GL_TEXTURE0_ARB + unit, &coords[unit][vertex].x);
        }
        // The position goes last because this call emits the vertex with whatever normal, colour
        // and coordinates are current.
        if (positions != nullptr)
            gl->Vertex3fv(&positions[vertex].x);
    }
    gl->End();
}

bool igOglVisualContext::beginSoftwareBlend()
{
    igOglVertexArray1_1* array = _vtxBlendEnable ? blendableArray(_pVertexArray) : nullptr;
    // Returning false means the matrix stack was not touched. The result must go to
    // endSoftwareBlend, which pops only after a push.
    if (array == nullptr || array->_vertexFormat.getBlendWeightCount() == 0)
        return false;
    // The blend matrices carry the whole object-to-eye transform.
    pushMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
    // Leaving the old modelview in place would transform the blended vertices a second time.
    loadMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, igMatrix44fIdentity);
    array->blendVertices(_blendIndex, _blendMatricesCount, _blendMatrices, _inverseTranspose);
    return true;
}

void igOglVisualContext::endSoftwareBlend(bool blended)
{
    if (blended)
        popMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
}

// ---- display lists

int igOglVisualContext::createDisplayList()
{
    // A display list here is a growing list of OpenGL names, one per segment, and starts out
    // empty. The caller gets a handle to it, or -1 when no memory is left.
    igIntList* names = igIntList::createInPool(getMemoryPool());
    if (names == nullptr)
        return -1;
    return _displayLists.take(names);
}

void igOglVisualContext::destroyDisplayList(int list)
{
    igIntList** names = _displayLists.find(list);
    if (names == nullptr)
        return;
    if (GlApi* gl = api()) {
        // Each segment's name came from its own GenLists call, so the names need not be
        // consecutive and are deleted one at a time.
        for (int32_t i = 0; i < (*names)->getCount(); ++i)
            gl->DeleteLists(static_cast<GLuint>((*names)->get(i)), 1);
    }
    (*names)->release();
    _displayLists.release(list);
    // A later createDisplayList may hand the handle out again: draws must
    // not land in that list.
    if (_currentDListHandle == list)
        _currentDListHandle = -1;
}

void igOglVisualContext::beginDisplayList(int list)
{
    // A dead handle leaves the current recording target as it was. Beginning a list that already
    // has segments adds to them, since nothing here empties it.
    if (_displayLists.isLive(list))
        _currentDListHandle = list;
}

bool igOglVisualContext::endDisplayList()
{
    // There is no OpenGL list to close, because each draw closes its own last segment.
    _currentDListHandle = -1;
    return true;
}

void igOglVisualContext::callDisplayList(int list)
{
    igIntList** names = _displayLists.find(list);
    GlApi* gl = api();
    if (names == nullptr || gl == nullptr)
        return;
    // Segments run in the order they were recorded, which keeps the draws in sequence.
    for (int32_t i = 0; i < (*names)->getCount(); ++i)
        gl->CallList(static_cast<GLuint>((*names)->get(i)));
}

void igOglVisualContext::releaseDisplayLists()
{
    std::vector<int> live;
    // The handles are gathered first because destroyDisplayList gives up table entries, which must
    // not happen during the walk.
    _displayLists.forEachLive([&live](int handle, igIntList*) { live.push_back(handle); });
    for (int handle : live)
        destroyDisplayList(handle);
}

void igOglVisualContext::openSegment()
{
    // Outside a recording the handle is -1 and no list is found, so the draw functions can call
    // this unconditionally.
    igIntList** names = _displayLists.find(_currentDListHandle);
    GlApi* gl = api();
    if (names == nullptr || gl == nullptr)
        return;
    GLuint name = gl->GenLists(1);
    // GenLists returns 0 on failure. _bCompilingDL then stays false, so closeSegment sends no
    // unmatched EndList.
    if (name == 0)
        return;
    (*names)->append(static_cast<int32_t>(name));
    // GL_COMPILE records without executing, so the draw appears only when the list is called.
    gl->NewList(name, GL_COMPILE);
    _bCompilingDL = true;
}

void igOglVisualContext::closeSegment()
{
    if (!_bCompilingDL)
        return;
    if (GlApi* gl = api())
        gl->EndList();
    _bCompilingDL = false;
}

// ---- pixel copies

bool igOglVisualContext::rectangleFits(int destination, int x, int y, int width, int height)
{
    // In a destination 640 wide, a copy 100 wide may start at x 540 at most. An unknown
    // destination or an empty rectangle does not fit.
    const igOglRenderDestination* record = _renderDestinations.find(destination);
    // Written so that no sum can overflow.
    return record != nullptr && x >= 0 && y >= 0 && width > 0 && height > 0 && x <= record->width - width
        && y <= record->height - height;
}

bool igOglVisualContext::copyIntoBoundTexture(int texture, GLint internalFormat, int x, int y, int width, int height)
{
    const igOglTextureRecord* record = _textures.find(texture);
    if (record == nullptr || !copiesFromBuffer(*record) || internalFormat == 0)
        return false;
    // The copy goes to whatever texture is bound on the active unit; the handle only serves the
    // checks above. Callers must have bound that texture and made sure that a dispatch table is
    // current.
    api()->CopyTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLenum>(internalFormat), x, y, width, height, 0);
    return true;
}

bool igOglVisualContext::copyToTexture(int destination, int texture, int x, int y, int width, int height)
{
    GlApi* gl = api();
    const igOglTextureRecord* record = _textures.find(texture);
    if (gl == nullptr || record == nullptr || !rectangleFits(destination, x, y, width, height))
        return false;
    gl->ReadBuffer(GL_BACK);
    // Remembered so that unit 0 can get its texture back after the copy.
    int previous = _iCurrentTex[0];
    if (!bindTexture(texture, 0))
        return false;
    if (!copyIntoBoundTexture(texture, copyInternalFormat(record->format), x, y, width, height))
        return false;
    gl->DrawBuffer(GL_BACK);
    // Binding back is skipped when the target was already bound, or when the earlier handle no
    // longer names a live texture.
    if (previous != texture && _textures.isLive(previous))
        bindTexture(previous, 0);
    return gl->GetError() == GL_NO_ERROR;
}

bool igOglVisualContext::copyPixels(
    int source, int x, int y, int width, int height, int target, int targetX, int targetY)
{
    GlApi* gl = api();
    const igOglRenderDestination* targetRecord = _renderDestinations.find(target);
    if (gl == nullptr || targetRecord == nullptr || !rectangleFits(source, x, y, width, height))
        return false;
    gl->ReadBuffer(GL_BACK);
    bool copied = true;
    if (targetRecord->type == IG_GFX_RENDERDESTINATION_TEXTURE) {
        // The copy writes to the active unit's texture, so unit 0 must be active to match the
        // handle read from _iCurrentTex[0].
        selectUnit(0);
        int texture = _iCurrentTex[0];
        const igOglTextureRecord* bound = _textures.find(texture);
        // Only the formats from L_8 to RGBA_8888_32 take a copy here.
        GLint internalFormat = bound != nullptr && bound->format >= IG_GFX_TEXTURE_FORMAT_L_8
                && bound->format <= IG_GFX_TEXTURE_FORMAT_RGBA_8888_32
            ? copyInternalFormat(bound->format)
            : 0;
        // This replaces the texture's whole level with the rectangle, so targetX and targetY play
        // no part in this branch.
        copied = copyIntoBoundTexture(texture, internalFormat, x, y, width, height);
    } else {
        gl->DrawBuffer(GL_BACK);
        // The raster position passes through the current matrices, so the target coordinates are
        // pixels only if those matrices map units to pixels.
        gl->RasterPos2i(targetX, targetY);
        gl->CopyPixels(x, y, width, height, GL_COLOR);
    }
    gl->DrawBuffer(GL_BACK);
    // GetError is asked first, so a pending error is fetched even when the copy was refused.
    return gl->GetError() == GL_NO_ERROR && copied;
}

// ---- software blending into a new array

igVertexArray* igOglVisualContext::createBlendedVertexArray(igVertexArray* array)
{
    igOglVertexArray1_1* source = blendableArray(array);
    if (source == nullptr)
        return nullptr;
    igVertexFormat format = source->_vertexFormat;
    uint32_t weights = format.getBlendWeightCount();
    uint32_t indices = format.getBlendIndexCount();
    // The new array holds finished vertices, so its format drops the weight and index counts;
    // otherwise a later draw could blend them again.
    format.word &= ~((igVertexFormat::kCountMask << igVertexFormat::kBlendWeightShift)
        | (igVertexFormat::kCountMask << igVertexFormat::kBlendIndexShift));
    igVertexArray* blended = igVertexArray::createInPool(getMemoryPool());
    if (blended == nullptr)
        return nullptr;
    uint32_t count = source->_numVerts;
    // If the array cannot be set up it is released here, and the caller gets null rather than a
    // half-made array.
    if (blended->configure(&format, count, source->_usageFlags, this) < 0) {
        blended->release();
        return nullptr;
    }
    const float* sourceWeights = source->_blendWeights;
    const uint8_t* sourceIndices = source->_blendIndices;
    // Without weights, indices or matrices the vertices are copied unblended instead of the call
    // failing.
    bool canBlend = sourceWeights != nullptr && sourceIndices != nullptr && _blendMatrices != nullptr;
    // The blend checks an index only against _blendMatricesCount, so there must be at least as
    // many inverse transposes; with fewer, normals are copied unblended.
    bool canBlendNormals = canBlend && _inverseTranspose != nullptr
        && _inverseTransposeCount >= static_cast<uint32_t>(_blendMatricesCount);

    // p + sum of w (M p - p): the part of the vertex no weight moves stays.
    auto blend = [&](uint32_t vertex, igVec3f value, const igMatrix44f* matrices, bool direction) {
        // Say x is 10, and weights 0.25 and 0.5 go to matrices that move it to 14 and 6: 10 + 0.25
        // * 4 + 0.5 * -4 = 9. The unassigned 0.25 holds its share at 10.
        igVec3f sum = value;
        for (uint32_t k = 0; k < weights && k < indices; ++k) {
            // Weights lie vertex by vertex: with two per vertex, the second weight of vertex 3 is
            // entry 3 * 2 + 1 = 7.
            float weight = sourceWeights[vertex * weights + k];
            int index = sourceIndices[vertex * indices + k];
            // Written as a negation so that a NaN weight is skipped too. An index without a matrix
            // is also skipped, which leaves its share of the vertex unmoved.
            if (!(weight > 0) || index >= _blendMatricesCount)
                continue;
            igVec3f moved;
            if (direction)
                moved.transformVector(value, matrices[index]);
            else
                moved.transformPoint(value, matrices[index]);
            sum.x += weight * (moved.x - value.x);
            sum.y += weight * (moved.y - value.y);
            sum.z += weight * (moved.z - value.z);
        }
        return sum;
    };

    for (uint32_t vertex = 0; vertex < count; ++vertex) {
        if (format.hasColor())
            blended->setPackedColor(vertex, source->getPackedColor(vertex));
        for (uint32_t set = 0; set < format.getTextureCoordCount(); ++set) {
            igVec2f coord;
            source->getTextureCoord(set, vertex, coord);
            blended->setTextureCoord(set, vertex, coord);
        }
        igVec3f value;
        if (format.hasPosition()) {
            source->getPosition(vertex, value);
            blended->setPosition(vertex, canBlend ? blend(vertex, value, _blendMatrices, false) : value);
        }
        if (format.hasNormal()) {
            source->getNormal(vertex, value);
            igVec3f normal = canBlendNormals ? blend(vertex, value, _inverseTranspose, true) : value;
            float squared = normal.x * normal.x + normal.y * normal.y + normal.z * normal.z;
            // Blending shortens normals: equal halves of (1,0,0) and (0,1,0) give (0.5,0.5,0),
            // about 0.71 long, which is scaled back to 1. A zero normal has no direction and is
            // kept, avoiding a division by zero. Normals that were not blended are scaled as well.
            if (squared > 0) {
                float scale = 1.0f / std::sqrt(squared);
                normal = { normal.x * scale, normal.y * scale, normal.z * scale };
            }
            blended->setNormal(vertex, normal);
        }
    }
    return blended;
}
