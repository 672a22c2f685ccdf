// The glyph cache and the labels over a real visual context that talks to the
// recording GL table, a registry root with the settings they read, and a fake
// glyph font whose characters have widths and images the test chooses.
#pragma once

#include "common/base/TaggedMemory.h"
#include "common/dbase/GlyphCache.h"
#include "common/dbase/LabelServices.h"
#include "common/registry/Arena.h"
#include "common/registry/Type.h"
#include "common/registry/Value.h"
#include "common/shell/FrameGlobals.h"
#include "kit/core/igCore.h"
#include "support/gl/RecordingGlApi.h"
#include "win32OGL/igOglVisualContext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// A character of the fake font: its widths in cell pixels and its cell width.
struct FakeCharacter {
    // The outer two figures are the bearings and the middle one the ink. Negative bearings make
    // neighbours overlap: -3 + 20 - 1 leaves 16 pixels for 20 pixels of ink.
    font::GlyphWidths widths { -3, 20, -1 };
    int cellWidth = 24;
};

// Both calls log the character before they can refuse it, so the logs count failed attempts too. A
// result of 1 is a failure and leaves the output as it was.
class FakeGlyphFont : public font::GlyphFont {
public:
    int measure(char32_t character, font::GlyphWidths& out) override
    {
        measured.push_back(character);
        if (unmeasurable.count(character))
            return 1;
        out = characterOf(character).widths;
        return 0;
    }
    int render(char32_t character, font::GlyphCell& cell) override
    {
        rendered.push_back(character);
        if (unrenderable.count(character))
            return 1;
        cell.width = characterOf(character).cellWidth;
        // The loops below write only rows 8 to 47 and the columns inside the cell's width, so
        // whatever the buffers held elsewhere has to be cleared first.
        std::memset(cell.body, 0, sizeof cell.body);
        std::memset(cell.coverage, 0, sizeof cell.coverage);
        // A solid body with a halo two pixels wide around it.
        for (int row = 8; row < 48; ++row)
            for (int column = 0; column < cell.width && column < font::kCellWidth; ++column) {
                // At the default width of 24 the body fills columns 2 to 21, which are the 20
                // pixels of ink, and rows 10 to 45. A cell of 4 columns or fewer is all halo.
                const bool body = row >= 10 && row < 46 && column >= 2 && column + 2 < cell.width;
                // Rows are kCellWidth apart however narrow the character is.
                cell.coverage[row * font::kCellWidth + column] = 255;
                cell.body[row * font::kCellWidth + column] = body ? 255 : 0;
            }
        return 0;
    }
    std::string faceFile(char32_t) override { return {}; }

    // A lookup that adds no entry: characters the test did not describe get the default widths.
    FakeCharacter characterOf(char32_t character) const
    {
        auto found = characters.find(character);
        return found == characters.end() ? FakeCharacter {} : found->second;
    }

    std::map<char32_t, FakeCharacter> characters;
    std::set<char32_t> unmeasurable, unrenderable;
    std::vector<char32_t> measured, rendered;
};

// An image allocator that can be told to fail.
class FailingAllocator : public Allocator {
public:
    void* allocate(size_t size) override
    {
        if (failing)
            return nullptr;
        // Plain operator new throws when memory runs out, so a null result comes only from the
        // failing flag.
        return ::operator new(size);
    }
    void free(void* block) override { ::operator delete(block); }
    bool failing = false;
};

class LabelFixture : public ::testing::Test {
protected:
    // The recording GL is in place before the context is created, and the settings exist before
    // the services are bound to their root.
    void SetUp() override
    {
        coreStartup();
        igOglVisualContext::getClassMeta();
        gl = std::make_unique<RecordingGlApi>();
        context = igVisualContext::create(nullptr);
        arena = std::make_unique<mwArena>();
        arena->initTables();
        root = arena->makeBareRoot();
        modelDraw = makeValue(u"model.draw", gBoolType);
        sizeX = makeValue(u"view.sizex", gIntType);
        sizeX->setInt(1000);
        sizeY = makeValue(u"view.sizey", gIntType);
        sizeY->setInt(1000);
        LabelServices services;
        bindLabelSettings(services, root);
        services.sceneOrigin = [] { return Vec3d { 0, 0, 0 }; };
        setLabelServices(services);
        // Seconds a frame, fixed so that fades give exact numbers: at 2 a second a label gains 0.1
        // a frame. Tests may change it; it is set again here for each test.
        frameStep = 0.05;
    }

    // Users go before what they use: the cache before its context, the services before the arena
    // whose values they were bound to, the context before the GL table. A derived fixture must
    // drop its own users of the cache before calling this.
    void TearDown() override
    {
        cache.reset();
        setLabelServices(LabelServices {});
        arena.reset();
        if (context)
            context->release();
        gl.reset();
        coreShutdown();
    }

    // A cache over the fixture's context with the fake font behind every font record.
    GlyphCache& makeCache(uint32_t pageWidth = 256, uint32_t pageHeight = 256, uint32_t pages = 1)
    {
        // The new cache is built before the old one is destroyed. References from an earlier call
        // are then dead.
        cache = std::make_unique<GlyphCache>(
            context, pageWidth, pageHeight, pages,
            [this](const GlyphFontRecord&) -> std::unique_ptr<font::GlyphFont> {
                auto font = std::make_unique<FakeGlyphFont>();
                // Copied when the font is made: later changes to the fixture's sets do not reach
                // it, but can be made through fakes.
                font->characters = characters;
                font->unmeasurable = unmeasurable;
                fakes.push_back(font.get());
                return font;
            },
            &images);
        return *cache;
    }

    // One main-loop pass of the cache: begin, the caller's requests, end.
    template <typename Requests> void frame(Requests requests)
    {
        // An ASSERT that fails inside the requests returns from them only, so the frame is still
        // ended.
        cache->beginFrame();
        requests();
        cache->endFrame();
    }

    // Creates a value at a dotted path. For "view.sizex" the first pass makes the struct "view"
    // and the second the leaf; "view.sizey" then finds "view" and adds to it. The leaf is created
    // without a lookup, so a path should be given once.
    mwValue* makeValue(std::u16string path, mwType* type)
    {
        mwValue* parent = root;
        size_t start = 0;
        for (;;) {
            const size_t dot = path.find(u'.', start);
            const std::u16string part = path.substr(start, dot == std::u16string::npos ? dot : dot - start);
            if (dot == std::u16string::npos)
                return mwValue::create(type, part.c_str(), parent, nullptr);
            mwValue* next = parent->find(part);
            parent = next != nullptr ? next : mwValue::create(gStructType, part.c_str(), parent, nullptr);
            start = dot + 1;
        }
    }

    std::unique_ptr<RecordingGlApi> gl;
    // Holds a reference that TearDown releases by hand, unlike the owners around it.
    igVisualContext* context = nullptr;
    std::unique_ptr<mwArena> arena;
    mwValue* root = nullptr;
    mwValue* modelDraw = nullptr;
    mwValue* sizeX = nullptr;
    mwValue* sizeY = nullptr;
    FailingAllocator images;
    std::map<char32_t, FakeCharacter> characters;
    std::set<char32_t> unmeasurable;
    // In order of creation, not owned: the fonts were handed to the cache, and entries from a
    // replaced cache stay in the list.
    std::vector<FakeGlyphFont*> fakes;
    // Declared last so that it is destroyed first, ahead of the allocator whose address it was
    // given.
    std::unique_ptr<GlyphCache> cache;
};
