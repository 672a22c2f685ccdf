// An overlay's world: a real visual context over the recording GL, a scratch
// folder for picture and descriptor files, and an overlay list of the
// program's capacity, freed after every case.
#pragma once

#include "TestPictures.h"
#include "common/dbase/LabelServices.h"
#include "common/dbase/OverlayTexture.h"
#include "kit/core/igCore.h"
#include "kit/graphics/igImage.h"
#include "support/gl/RecordingGlApi.h"
#include "win32OGL/igOglVisualContext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

class OverlayFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        coreStartup();
        igOglVisualContext::getClassMeta();
        gl = std::make_unique<RecordingGlApi>();
        context = igVisualContext::create(nullptr);
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/overlays.XXXXXX";
        folder = mkdtemp(pattern.data());
        initOverlayList(1);
    }
    void TearDown() override
    {
        freeOverlayList();
        setLabelServices(LabelServices {});
        if (context)
            context->release();
        gl.reset();
        coreShutdown();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::filesystem::path file(const std::string& name, const std::string& bytes)
    {
        const std::filesystem::path path = folder / name;
        testpictures::writeFile(path, bytes);
        return path;
    }
    // The overlay's texel at (x, y) of the padded image (row 0 at the bottom).
    static const uint8_t* texel(const mwOverlayTexture& overlay, uint32_t x, uint32_t y)
    {
        return overlay.image()->getPixelAddress(x, y);
    }

    std::unique_ptr<RecordingGlApi> gl;
    igVisualContext* context = nullptr;
    std::filesystem::path folder;
};
