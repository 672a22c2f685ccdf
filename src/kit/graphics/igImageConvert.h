// igImageConvert: the table of row routines every pixel conversion draws on,
// and the in-place channel reorders between the OpenGL and the DX order.
//
// A row routine converts count pixels from source to destination. Routines
// that shrink pixels (or keep their size) may run with destination ==
// source; those that grow them may not. The extra pointer is the source's
// igClut for the X_8 routine and a pointer to one alpha byte (null: opaque)
// for the routines that add alpha to RGB_888_24 data; the others ignore it.
// Converter objects hold no state: any thread may use its own.
#pragma once

#include "kit/core/igClass.h"

#include <cstdint>

using igRowConverter = void (*)(uint8_t* destination, const uint8_t* source, uint32_t count, void* extra);

class igImageUtils : public igObject {
    IG_DECLARE_CLASS(igImageUtils)
};

class igImageLoader : public igImageUtils {
    IG_DECLARE_CLASS(igImageLoader)
};

class igImageConvert : public igImageUtils {
    IG_DECLARE_CLASS(igImageConvert)

    // The unpacking (to the expanded format) or packing routine of a packed
    // format; null for the formats without one. The order is not consulted.
    virtual igRowConverter getRowConverter(int32_t order, int32_t format, bool unpack) = 0;
    // The routine from source to target format; null for a pair without one.
    virtual igRowConverter getConverter(
        int32_t order, int32_t sourceFormat, int32_t targetFormat, uint32_t width, uint32_t height)
        = 0;

    // In-place reorders; count is in pixels, words or bytes as named, and
    // order points at the image's order before it is toggled.
    virtual void reorderRGBA8888(void* pixels, uint32_t pixelCount, const uint32_t* order) = 0;
    virtual void reorderRGB888(void* row, uint32_t pixelCount, const uint32_t* order) = 0;
    virtual void reorderRGBA5551(void* pixels, uint32_t wordCount, const uint32_t* order) = 0;
    virtual void reorderRGBA4444(void* pixels, uint32_t wordCount, const uint32_t* order) = 0;
    virtual void reorderRGB565(void*, uint32_t, const uint32_t*) { }
    virtual void reorderRGB332(void*, uint32_t, const uint32_t*) { }
    virtual void reorderLA88(void*, uint32_t, const uint32_t*) { }
    virtual void reorderRGBA2222(void*, uint32_t, const uint32_t*) { }
    virtual void reorderLA44(void* pixels, uint32_t byteCount, const uint32_t* order) = 0;
    virtual void reorderRGBA3328(void*, uint32_t, const uint32_t*) { }
};

// The concrete converter table: what creating an igImageConvert gives.
class igOglImageConvert : public igImageConvert {
    IG_DECLARE_CLASS(igOglImageConvert)

    igRowConverter getRowConverter(int32_t order, int32_t format, bool unpack) override;
    igRowConverter getConverter(
        int32_t order, int32_t sourceFormat, int32_t targetFormat, uint32_t width, uint32_t height) override;
    void reorderRGBA8888(void* pixels, uint32_t pixelCount, const uint32_t* order) override;
    void reorderRGB888(void* row, uint32_t pixelCount, const uint32_t* order) override;
    void reorderRGBA5551(void* pixels, uint32_t wordCount, const uint32_t* order) override;
    void reorderRGBA4444(void* pixels, uint32_t wordCount, const uint32_t* order) override;
    void reorderLA44(void* pixels, uint32_t byteCount, const uint32_t* order) override;
};
