// igImage: a rectangle of pixels in one of the kit's pixel formats, with the
// numbers that describe its memory (row length, size, bits per channel).
// Rows are stored bottom row first, as OpenGL takes texture rows.
//
// An image either owns its pixel buffer (_localImage, 128-byte aligned from
// the image's pool, freed when replaced or destroyed) or borrows one lent by
// adoptPixels, which must outlive the image's use of it. Every operation that
// takes a width, height or buffer from a caller checks it: sizes are capped
// (igImageLimits), regions are clipped or refused, and compressed formats are
// never touched by the CPU pixel routines. Images belong to one thread.
#pragma once

#include "kit/core/igClass.h"
#include "kit/graphics/igImageFormat.h"

#include <cstddef>
#include <cstdint>

class igClut;
class igFile;

class igImage : public igObject {
    IG_DECLARE_CLASS(igImage)

    // Owned pixel blocks start on this boundary, for the widest vector moves
    // and DMA uploads.
    static constexpr uint16_t kPixelAlignment = 128;

    // ---- Virtual operations ----

    // Becomes a copy of source's description; deep also copies pixels and
    // colour table. With source == this and deep, takes a private copy of
    // borrowed pixels.
    virtual void copy(igImage* source, bool deep);
    // Becomes the width x height rectangle of source at (x, y). False, and
    // unchanged, when the rectangle is empty or does not lie inside source.
    virtual bool extractRegion(igImage* source, int32_t x, int32_t y, int32_t width, int32_t height);
    // Nearest-neighbour scaling of source (null: this image).
    virtual bool resize(int32_t newWidth, int32_t newHeight, igImage* source = nullptr);
    // Half size: averages, or point-samples colour-index images.
    virtual bool halve(igImage* source = nullptr);
    // Borrows pixels (not owned). False, changing nothing, when byteCount is
    // smaller than the image's size for its format, width and height.
    virtual bool adoptPixels(void* pixels, size_t byteCount);
    virtual void setWidth(uint32_t width);
    virtual void setHeight(uint32_t height);
    virtual void setFormat(int32_t format);
    // An owned buffer of the image's size; null when the size is refused.
    virtual void* allocatePixels();
    virtual void setOrder(int32_t order);
    virtual bool setImage(const void* pixels, int32_t format, int32_t order, uint32_t width, uint32_t height);
    // Switches the pixels between the OpenGL and DX channel orders.
    virtual bool swapOrder();
    virtual void setComponents(uint32_t count);
    // Copies one pixel to (x, y); its byte count, 0 outside the image.
    virtual uint32_t setPixel(uint32_t x, uint32_t y, const void* pixel);
    virtual bool halveWithSampling(igImage* source, bool pointSample);
    virtual bool readHeaderHook(void*) { return false; }
    // Fills the image from an image file (igImageLoad.cpp). False, the image
    // left without pixels, when the file cannot be read as an image.
    virtual bool load(const char* fileName)
    {
        (void)fileName;
        return false;
    }
    // The reader chosen by the name's extension (no raw magic matched).
    virtual bool loadByExtension(const char* fileName)
    {
        (void)fileName;
        return false;
    }
    virtual bool convertSpecial(int32_t format, igImage* source);
    virtual void adjustRowBytes(int32_t* rowBytes) { (void)rowBytes; }
    virtual bool toggleOrder() = 0;

    // ---- Non-virtual operations ----

    // Pastes source with its lower-left pixel at (x, y); the part outside this
    // image is clipped away.
    bool insertImage(igImage* source, int32_t x, int32_t y);
    // Converts source (null or this: in place) into format.
    bool convert(int32_t format, igImage* source = nullptr);
    bool canConvert(int32_t format) const;
    // Address of pixel (x, y) for whole-byte formats; null outside the image.
    uint8_t* getPixelAddress(uint32_t x, uint32_t y) const;
    bool setPixels(const void* pixels, int32_t format, uint32_t width, uint32_t height);
    bool setPixelsNoHook(const void* pixels, int32_t format, uint32_t width, uint32_t height);
    // Brings size, row length, components and bits in line with format,
    // width and height. False when the size is refused: the image then has
    // size and row length 0.
    bool recompute();
    // After a binary read: re-lays rows stored with another row length, and
    // drops a pixel block too small for the stored rows.
    void fixRowStride();
    void setName(const char* name);
    void setClut(igClut* clut);
    void freePixels();
    // Frees an owned pixel buffer (forgets a borrowed one); the name stays.
    void dropPixels() { installPixels(nullptr); }
    // Bytes of one pixel for addressing (the sum of the channel bits / 8).
    uint32_t bytesPerPixel() const;
    // Whether the pixels hold every row that the format, width and height
    // describe, laid out as they say: what the pixel routines may rely on.
    bool hasPixelRows() const;
    // The two raw kit image formats, read from just behind the magic. Both
    // close file and drop the reference they were given.
    bool readRawImage(igFile* file);
    bool readRawImage2(igFile* file);

    static bool computeSizes(int32_t format, uint32_t width, uint32_t height, igImageSizes* sizes);
    static igChannelBits computeChannelBits(int32_t format);
    static bool isClutFormat(int32_t format);
    static bool isPackedFormat(int32_t format);
    static bool isCompressedFormat(int32_t format);
    static int32_t expandedFormat(int32_t format);
    static int32_t formatFromComponents(int32_t components);

    void userDestruct() override { freePixels(); }

    uint32_t _px = 0;
    uint32_t _py = 0;
    uint32_t _pz = 0;
    uint32_t _ps = 1;
    uint32_t _order = IG_GFX_IMAGE_ORDER_OGL;
    uint32_t _bitsRed = 0;
    uint32_t _bitsGrn = 0;
    uint32_t _bitsBlu = 0;
    uint32_t _bitsAlpha = 0;
    int32_t _pfmt = IG_GFX_TEXTURE_FORMAT_INVALID;
    int32_t _imageSize = -2;
    uint8_t* _pImage = nullptr;
    char* _pName = nullptr;
    bool _localImage = false;
    uint32_t _bitsInt = 0;
    igClut* _pClut = nullptr;
    uint32_t _bitsIdx = 0;
    int32_t _bytesPerRow = -1;
    bool _compressed = false;

protected:
    // The PNG reader fills any image in place.
    friend class igFileImagePng;

    // Replaces the pixel buffer (freeing an owned one) with block, owned.
    void installPixels(uint8_t* block);
    uint8_t* allocateBlock(size_t size);
    // A new block of the image's pool holding a copy of size bytes.
    uint8_t* duplicateBlock(const uint8_t* pixels, int32_t size);
    void storeChannelBits(const igChannelBits& bits);
    // Gives this image a deep copy of source's colour table (or none).
    void copyClutOf(igImage* source);
};

class igMemoryImage : public igImage {
    IG_DECLARE_CLASS(igMemoryImage)
};

class igFileImage : public igImage {
    IG_DECLARE_CLASS(igFileImage)
};

// The concrete image: what creating an igImage by type gives.
class igOglImage : public igMemoryImage {
    IG_DECLARE_CLASS(igOglImage)

    // The DDS surface description without its magic.
    static constexpr int kDdsHeaderSize = 124;

    bool convertSpecial(int32_t format, igImage* source) override;
    bool toggleOrder() override;
    bool load(const char* fileName) override;
    bool loadByExtension(const char* fileName) override;
    void onPostRead() override { afterRead(); }
    void userHook(void*) override { normalizeOrder(); }
    void onLoaded(igMetaObject*) override { fixDefaultOrder(); }

    void afterRead();
    void normalizeOrder();
    void fixDefaultOrder();
    void fillDdsHeader(uint32_t width, uint32_t height, int32_t format);
    // The DXT1/3/5 reader (igImageDds.cpp), the BMP and TIFF reader
    // (igImageFreeImage.cpp) and the JPEG reader it hands JPEG files to
    // (igImageJpeg.cpp).
    bool loadDds(const char* fileName);
    bool loadWithFreeImage(const char* fileName);
    bool loadJpeg(const char* fileName);

    uint8_t _ddsHeader[kDdsHeaderSize] = {};
};
