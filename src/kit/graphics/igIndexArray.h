// Index arrays: the vertex indices of indexed primitives, 16 or 32 bits wide,
// tightly packed in CPU memory. Renderers and worker threads configure and
// fill them; nothing here calls OpenGL. At draw time the visual context reads
// _indexData with the width _dataSize names (16-bit for
// IG_GFX_INDEX_SIZE_16_BIT, 32-bit otherwise) and hands it to the draw call.
//
// Creating igIndexArray gives an igOglIndexArray, written as igIndexArray.
// Index numbers are the caller's to keep below _numIndices (asserted in debug
// builds). An array belongs to one thread at a time.
#pragma once

#include "kit/core/igClass.h"
#include "kit/graphics/igVertexFormat.h" // usage flags

#include <cstddef>
#include <cstdint>

class igMemoryPool;
class igVisualContext;

inline constexpr uint32_t IG_GFX_INDEX_SIZE_16_BIT = 0;
inline constexpr uint32_t IG_GFX_INDEX_SIZE_32_BIT = 1;

class igIndexArray : public igObject {
    IG_DECLARE_CLASS(igIndexArray)

    // Sets count, width and usage and allocates the (uncleared) data; the
    // bytes allocated. 0, with nothing changed, when the array already has
    // data, or when the bytes would not fit the result or memory runs out.
    // The context is not used.
    virtual int configure(uint32_t count, uint32_t usage, uint32_t width, igVisualContext* context) = 0;
    // New count and width, keeping the first indices converted to the new
    // width (32 to 16 keeps the low 16 bits); the result of configuring the
    // new data (0: the array is unchanged).
    virtual int resize(uint32_t count, uint32_t usage, uint32_t width, igVisualContext* context) = 0;
    virtual uint16_t* editIndices16(uint32_t flags, uint32_t first, uint32_t count) = 0;
    virtual uint32_t* editIndices32(uint32_t flags, uint32_t first, uint32_t count) = 0;
    virtual void commitIndices16(uint32_t flags, uint32_t first, uint32_t count, uint32_t extra) = 0;
    virtual void commitIndices32(uint32_t flags, uint32_t first, uint32_t count, uint32_t extra) = 0;
    virtual void setIndex16(uint32_t index, uint32_t value) = 0;
    virtual void setIndex32(uint32_t index, uint32_t value) = 0;
    virtual uint16_t getIndex16(uint32_t index) = 0;
    virtual uint32_t getIndex32(uint32_t index) = 0;

    bool hasSixteenBitIndices() const { return _dataSize == IG_GFX_INDEX_SIZE_16_BIT; }
    size_t getIndexBytes() const { return hasSixteenBitIndices() ? sizeof(uint16_t) : sizeof(uint32_t); }

    uint8_t* _indexData = nullptr;
    uint32_t _numIndices = 0;
    uint32_t _dataSize = IG_GFX_INDEX_SIZE_16_BIT;
    uint32_t _usageFlags = 0;
    igMemoryPool* _memPool = nullptr; // serves _indexData (counted)

protected:
    // Called by resize before it starts and once it has finished; the
    // back end may drop what it built from the old data.
    virtual void onResizeBegin() { }
    virtual void onResizeEnd() { }
};

class igOglIndexArray : public igIndexArray {
    IG_DECLARE_CLASS(igOglIndexArray)

    int configure(uint32_t count, uint32_t usage, uint32_t width, igVisualContext* context) override;
    int resize(uint32_t count, uint32_t usage, uint32_t width, igVisualContext* context) override;
    uint16_t* editIndices16(uint32_t flags, uint32_t first, uint32_t count) override;
    uint32_t* editIndices32(uint32_t flags, uint32_t first, uint32_t count) override;
    void commitIndices16(uint32_t, uint32_t, uint32_t, uint32_t) override { }
    void commitIndices32(uint32_t, uint32_t, uint32_t, uint32_t) override { }
    void setIndex16(uint32_t index, uint32_t value) override;
    void setIndex32(uint32_t index, uint32_t value) override;
    uint16_t getIndex16(uint32_t index) override;
    uint32_t getIndex32(uint32_t index) override;

    // After a scene file is read: data shorter than the count and width need
    // is freed and the array emptied (reported as a warning).
    void onLoaded(igMetaObject* storedMeta) override;
};
