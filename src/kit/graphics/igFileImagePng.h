// igFileImagePng: an image that reads itself from a PNG file through libpng.
// igImage::load creates one for ".png" names and copies the result.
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
    bool loadByExtension(const char*) override { return false; }
    bool toggleOrder() override { return false; }

    igFile* _file = nullptr; // open only while a load runs
};
