// Strip-length arrays: the vertex counts of the strips of a multi-strip
// primitive, 32-bit unsigned values in CPU memory. Scene files supply them;
// the visual context reads _lengthData when it draws strips. Nothing here
// calls OpenGL. Unlike an index array, a strip-length array may be configured
// again; the lengths it keeps stay.
//
// Creating igPrimLengthArray gives an igPrimLengthArray1_1. Strip numbers are
// the caller's to keep below _numStrips (asserted in debug builds).
#pragma once

#include "kit/core/igClass.h"

#include <cstdint>

class igVisualContext;

class igPrimLengthArray : public igObject {
    IG_DECLARE_CLASS(igPrimLengthArray)

    // count strips, keeping the first lengths; the bytes the lengths take.
    // 0 strips frees the data. Memory refused: 0, the array unchanged.
    virtual int configure(uint32_t count, uint32_t dataSize, igVisualContext* context) = 0;
    virtual uint32_t* editLengths(uint32_t flags, uint32_t first, uint32_t count) = 0;
    virtual void commitLengths(uint32_t flags, uint32_t first, uint32_t count, uint32_t extra) = 0;
    virtual void setLength(uint32_t strip, uint32_t length) = 0;
    virtual uint32_t getLength(uint32_t strip) = 0;

    uint32_t* _lengthData = nullptr;
    uint32_t _numStrips = 0;
    uint32_t _dataSize = 32; // stored, not otherwise used
};

class igPrimLengthArray1_1 : public igPrimLengthArray {
    IG_DECLARE_CLASS(igPrimLengthArray1_1)

    int configure(uint32_t count, uint32_t dataSize, igVisualContext* context) override;
    uint32_t* editLengths(uint32_t flags, uint32_t first, uint32_t count) override;
    void commitLengths(uint32_t, uint32_t, uint32_t, uint32_t) override { }
    void setLength(uint32_t strip, uint32_t length) override;
    uint32_t getLength(uint32_t strip) override;

    // After a scene file is read: lengths shorter than _numStrips are freed
    // and the array emptied (reported as a warning).
    void onLoaded(igMetaObject* storedMeta) override;
};
