// A registry with a bare root holding the settings drawables read, the kit
// core for vertex arrays, fakes for the services above (elevation, pointer
// tracker, hovered slot, clock) and a capture of the standard-output lines.
// Test classes stand behind two tags: "<mwButton>" a plain drawable and
// "<mwFrame>" a transformable.
#pragma once

#include "common/dbase/Drawable.h"
#include "common/dbase/DrawableServices.h"
#include "common/dbase/DrawableText.h"
#include "common/dbase/Transformable.h"
#include "common/registry/Arena.h"
#include "common/registry/DrawableMeta.h"
#include "common/registry/RegistryLog.h"
#include "common/registry/Type.h"
#include "common/registry/Value.h"
#include "kit/core/igCore.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class TestButton : public mwDrawable {
public:
    const char16_t* getClassName() const override { return u"mwButton"; }
};

class TestFrame : public mwTransformable {
public:
    const char16_t* getClassName() const override { return u"mwFrame"; }
};

struct Hit {
    mwDrawable* drawable;
    Vec3d point;
};

class DrawableFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        coreStartup();
        setRegistryLogSink(&DrawableFixture::capture, this);
        arena = std::make_unique<mwArena>();
        arena->initTables();
        root = arena->makeBareRoot();
        terrainStreaming = makeValue(u"export.legend.terrainStreaming", gBoolType);
        maxPerFrame = makeValue(u"vectors.maxDrawablesUpdatedPerFrame", gIntType);
        maxPerFrame->setInt(25);
        printing = makeValue(u"printing.onGoing", gBoolType);
        freeRun = makeValue(u"state.freeRun", gBoolType);

        current = this;
        DrawableServices services;
        bindDrawableSettings(services, root);
        services.getElevation = [](const Vec3d& p) { return Vec3d { p.x, p.y, current->elevation }; };
        services.recordHit = [](PointerTracker*, mwDrawable* drawable, const Vec3d& point) {
            current->hits.push_back({ drawable, point });
        };
        services.pointerPoint = [](PointerTracker*) { return current->pointer; };
        services.clearHoveredDrawable = [](mwDrawable* drawable) { current->cleared.push_back(drawable); };
        services.seconds = [] { return current->clock; };
        setDrawableServices(services);

        clearDrawableFactories();
        registerDrawableFactory(u"<mwButton>", []() -> mwDrawable* { return new TestButton; });
        registerDrawableFactory(u"<mwFrame>", []() -> mwDrawable* { return new TestFrame; });
    }

    void TearDown() override
    {
        clearDrawableFactories();
        setDrawableServices(DrawableServices {});
        arena.reset();
        setRegistryLogSink(nullptr, nullptr);
        coreShutdown();
        current = nullptr;
    }

    // A value at a dotted path under root, making the structs on the way.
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

    // The standard-output lines since the last call, forgotten.
    std::vector<std::u16string> takeLines()
    {
        std::vector<std::u16string> taken;
        taken.swap(lines);
        return taken;
    }

    // A tree read from text through readDrawable.
    std::unique_ptr<mwDrawable> readText(std::u16string_view text)
    {
        DrawableReader reader(text);
        return std::unique_ptr<mwDrawable>(readDrawable(reader));
    }

    std::unique_ptr<mwArena> arena;
    mwValue* root = nullptr;
    mwValue* terrainStreaming = nullptr;
    mwValue* maxPerFrame = nullptr;
    mwValue* printing = nullptr;
    mwValue* freeRun = nullptr;
    double elevation = 0.001;
    double clock = 100.0;
    Vec3d pointer;
    std::vector<Hit> hits;
    std::vector<mwDrawable*> cleared;
    std::vector<std::u16string> lines;
    // The tracker is opaque to drawables: any non-null address stands for one.
    PointerTracker* tracker = reinterpret_cast<PointerTracker*>(this);

    static inline DrawableFixture* current = nullptr;

private:
    static void capture(RegistryChannel channel, std::u16string_view text, void* context)
    {
        if (channel == RegistryChannel::StandardOutput)
            static_cast<DrawableFixture*>(context)->lines.emplace_back(text);
    }
};
