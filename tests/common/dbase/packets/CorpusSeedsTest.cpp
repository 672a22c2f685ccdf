// The pictures of the image fuzz target's seed corpus are valid files, so the
// fuzzer starts from inside each decoder rather than from its first refusal.
#include "PacketsTestSupport.h"

#include "common/dbase/ImageDecoding.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Walks the seed folder and hands each picture to the decoder its extension names, expecting
// success from all of them. Files with other extensions are passed over.
TEST(CorpusSeeds, EveryPictureDecodes)
{
    const std::filesystem::path folder = std::filesystem::path(OV3D_SOURCE_DIR) / "fuzz/image_decode/corpus";
    int pictures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        const Bytes data = readSourceFile("fuzz/image_decode/corpus/" + name);
        const std::string extension = entry.path().extension().string();
        uint8_t* pixels = nullptr;
        int width = 0, height = 0, layout = 0;
        Status status = kErrInvalidArgument;
        if (extension == ".png")
            status = decodePngImage(data.data(), data.size(), nullptr, &pixels, &width, &height, &layout, false);
        else if (extension == ".bmp")
            status = decodeBmpImage(data.data(), data.size(), &pixels, &width, &height, &layout);
        else if (extension == ".jpg")
            status = decodeJpegImage(data.data(), data.size(), nullptr, &pixels, &width, &height, 0, false, false);
        else
            continue;
        // Only files that reached a decoder are counted, so a folder holding nothing but other
        // files fails the final check instead of passing with no work done.
        ++pictures;
        EXPECT_EQ(status, kStatusSuccess) << name;
        // The null allocator matches the one given to the PNG and JPEG decoders; a buffer has to
        // go back the way it was obtained.
        releaseDecodedBuffer(pixels, nullptr);
    }
    EXPECT_GT(pictures, 0) << "the corpus is missing: run fuzz/image_decode/make_corpus.py";
}

} // namespace
