// What the frame driver's tests stand on: the settings tree with its
// defaults, the kit with the OpenGL visual context over the recording GL, the
// error log captured in a file, and PNG bytes made on the spot.
#pragma once

#include "common/base/Log.h"
#include "common/base/Utf8.h"
#include "kit/core/igCore.h"
#include "support/frames/NavigationWorld.h"
#include "support/gl/RecordingGlApi.h"
#include "win32OGL/igOglVisualContext.h"

#include <gtest/gtest.h>
#include <png.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// A PNG of the given layout (PNG_FORMAT_GRAY, _GA, _RGB, _RGBA) whose bytes
// are the pixels given, rows top first.
inline std::vector<uint8_t> encodePng(int width, int height, uint32_t format, const std::vector<uint8_t>& pixels)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = format;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr))
        return {};
    std::vector<uint8_t> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr))
        return {};
    bytes.resize(size);
    return bytes;
}

// A width x height RGBA PNG of one colour.
inline std::vector<uint8_t> solidPng(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    std::vector<uint8_t> pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), { r, g, b, a });
    return encodePng(width, height, PNG_FORMAT_RGBA, pixels);
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

inline size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The draws among calls, "mode vertices" each, whether the context drew from
// arrays or vertex by vertex.
inline std::vector<std::string> drawsOf(const std::vector<GlCall>& calls)
{
    std::vector<std::string> draws;
    int vertices = -1;
    std::string mode;
    for (const GlCall& call : calls) {
        if (call.entry == GlEntry::DrawArrays) {
            draws.push_back(call.args[0] + " " + call.args[2]);
        } else if (call.entry == GlEntry::Begin) {
            mode = call.args[0];
            vertices = 0;
        } else if (call.entry == GlEntry::End && vertices >= 0) {
            draws.push_back(mode + " " + std::to_string(vertices));
            vertices = -1;
        } else if (vertices >= 0 && std::string(call.name()).rfind("glVertex", 0) == 0) {
            ++vertices;
        } else if (vertices >= 0 && call.entry == GlEntry::ArrayElement) {
            ++vertices;
        }
    }
    return draws;
}

class FrameFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        coreStartup();
        igOglVisualContext::getClassMeta();
        gl = std::make_unique<RecordingGlApi>();
        context = static_cast<igOglVisualContext*>(igVisualContext::create(nullptr));
        ASSERT_NE(context, nullptr);
        errorLog = world.folder.string() + "/errors.log";
        const std::u16string path = fromUtf8(errorLog);
        openLogChannels(path.c_str(), true, nullptr, false);
    }

    void TearDown() override
    {
        closeLogChannels();
        if (context != nullptr)
            context->release();
        context = nullptr;
        gl.reset();
        coreShutdown();
    }

    std::string errors() { return readText(errorLog); }

    std::vector<std::string> takeCalls()
    {
        std::vector<std::string> texts = gl->callTexts();
        gl->clearCalls();
        return texts;
    }

    NavigationWorld world;
    std::unique_ptr<RecordingGlApi> gl;
    igOglVisualContext* context = nullptr;
    std::string errorLog;
};
