// igFileImagePng: an image that reads itself from a PNG file through libpng.
// readInto reads a PNG into any image, rows straight into its pixel block;
// igImage::load uses it for ".png" names.
//
// A corrupt file fails the load and leaves the image without pixels; the
// process goes on. libpng's memory comes from the image's own pool, found
// through the read structure (no global), so loads on different threads do
// not meet; one image is read by one thread at a time.
#pragma once

#include "kit/graphics/igImage.h"

class igFile;

class igFileImagePng : public igFileImage {
    IG_DECLARE_CLASS(igFileImagePng)

    bool load(const char* fileName) override;
    // Reads the PNG file into image (its pixels, format and colour table);
    // false, the image left without pixels, when the file is no PNG it reads.
    static bool readInto(igImage* image, const char* fileName);
    bool loadByExtension(const char*) override { return false; }
    bool toggleOrder() override { return false; }

    igFile* _file = nullptr; // kept for reflection; the reader holds its file itself
};
