// What the control tests stand on: the whole settings tree (schema
// defaults), a few extra settings of every kind under root.test, the widget
// classes registered with the drawable factory, the navigation's drawable
// services (the real GUI pointer tracker on a fake clock) and a capture of
// the console and error lines.
#pragma once

#include "common/dbase/DrawableServices.h"
#include "common/dbase/DrawableText.h"
#include "common/registry/RegistryLog.h"
#include "common/registry/Value.h"
#include "features/gui/Frame.h"
#include "features/gui/Scales.h"
#include "navigation/InputSettings.h"
#include "navigation/MouseNavigation.h"
#include "navigation/PointerTracker.h"
#include "support/frames/NavigationWorld.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class GuiSettings {
public:
    void setUpSettings()
    {
        setRegistryLogSink(&GuiSettings::capture, this);
        world = std::make_unique<NavigationWorld>();
        setInputSettingsRoot(world->root());
        DrawableServices services;
        fillDrawableServices(services);
        setDrawableServices(services);
        resetMouseNavigation();
        guiPointerTracker().seconds = [this] { return world->now; };
        clearDrawableFactories();
        EXPECT_TRUE(registerWidgetClasses());

        mwValue* test = mwValue::create(gStructType, u"test", world->root(), nullptr);
        count = mwValue::create(gIntType, u"count", test, nullptr);
        count->addMeta(makeIntRange(0, 10));
        level = mwValue::create(gDoubleType, u"level", test, nullptr);
        level->addMeta(makeDoubleRange(0, 10));
        share = mwValue::create(gFloatType, u"share", test, nullptr);
        share->addMeta(makeFloatRange(0, 10));
        flag = mwValue::create(gBoolType, u"flag", test, nullptr);
        text = mwValue::create(gStringType, u"text", test, nullptr);
        text->setString(u"hello");
        choice = mwValue::create(gIntType, u"choice", test, nullptr);
        choice->addIntConstant(u"near", 1);
        choice->addIntConstant(u"middle", 2);
        choice->addIntConstant(u"far", 3);
        flat = mwValue::create(gDoubleType, u"flat", test, nullptr);
        flat->addMeta(makeDoubleRange(5, 5));
        frame(1000);
        lines.clear(); // what building the tree said
    }

    void tearDownSettings()
    {
        clearDrawableFactories();
        resetMouseNavigation();
        guiPointerTracker() = PointerTracker {};
        setDrawableServices(DrawableServices {});
        setInputSettingsRoot(nullptr);
        world.reset();
        setRegistryLogSink(nullptr, nullptr);
    }

    // A new main-loop pass: the change counter advances to n.
    static void frame(uint32_t n) { changeCounter.store(n); }
    static uint32_t now() { return changeCounter.load(); }

    mwValue* at(const char16_t* path) { return world->root()->find(path); }

    // A tracker record whose local point is (x, y).
    PointerTracker* pointerAt(double x, double y)
    {
        record.local = { x, y, 0.0 };
        return &record;
    }

    std::unique_ptr<mwDrawable> readText(std::u16string_view source)
    {
        DrawableReader reader(source);
        return std::unique_ptr<mwDrawable>(readDrawable(reader));
    }

    std::vector<std::u16string> takeLines(RegistryChannel channel = RegistryChannel::StandardOutput)
    {
        std::vector<std::u16string> taken;
        for (auto& [from, line] : lines) {
            if (from == channel)
                taken.push_back(line);
        }
        lines.clear();
        return taken;
    }

    std::unique_ptr<NavigationWorld> world;
    mwValue* count = nullptr; // int 0..10
    mwValue* level = nullptr; // double 0..10
    mwValue* share = nullptr; // float 0..10
    mwValue* flag = nullptr;
    mwValue* text = nullptr;
    mwValue* choice = nullptr; // int with near 1, middle 2, far 3
    mwValue* flat = nullptr; // double 5..5
    PointerTracker record;
    std::vector<std::pair<RegistryChannel, std::u16string>> lines;

private:
    static void capture(RegistryChannel channel, std::u16string_view line, void* context)
    {
        static_cast<GuiSettings*>(context)->lines.emplace_back(channel, std::u16string(line));
    }
};

class GuiWorld : public ::testing::Test, public GuiSettings {
protected:
    void SetUp() override { setUpSettings(); }
    void TearDown() override { tearDownSettings(); }
};
