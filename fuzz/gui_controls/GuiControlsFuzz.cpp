// Feeds arbitrary bytes to the GUI tree reader as UTF-8 text with the real
// control and frame classes over the whole settings tree, then lays the
// tree out, hovers, presses, drags and releases its controls through the GUI
// pointer tracker, writes it and reads what it wrote again.
#include "common/base/Utf8.h"
#include "common/dbase/DrawableServices.h"
#include "common/dbase/DrawableText.h"
#include "common/registry/Arena.h"
#include "common/registry/RegistryLog.h"
#include "common/registry/SettingsSchema.h"
#include "common/shell/FrameGlobals.h"
#include "features/gui/Frame.h"
#include "kit/core/KitStartup.h"
#include "navigation/InputSettings.h"
#include "navigation/MouseNavigation.h"
#include "navigation/PointerTracker.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

void dropMessages(RegistryChannel, std::u16string_view, void*) { }

// The kit, the settings tree with its schema defaults and the widget
// classes, made once for the whole run.
struct World {
    World()
    {
        setRegistryLogSink(dropMessages, nullptr);
        arena.initTables();
        arena.setFolders(u"/nonexistent", u"/nonexistent");
        buildSettingsSchema(&block);
        setInputSettingsRoot(arena.root);
        DrawableServices services;
        fillDrawableServices(services);
        setDrawableServices(services);
        registerWidgetClasses();
        guiPointerTracker().seconds = [] { return 0.0; };
        frameStep = 1.0 / 60.0;
    }
    KitCoreStartup kit;
    mwArena arena;
    mwRoot block;
};

void pointer(mwDrawable* root, double x, double y, const char16_t* button)
{
    PointerTracker& tracker = guiPointerTracker();
    tracker.pick(x, y, root);
    if (button != nullptr)
        writeBool(button, true);
    tracker.dispatch(x, y);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    const std::u16string text = fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    DrawableReader reader(text);
    std::unique_ptr<mwDrawable> tree(readDrawable(reader));
    if (!tree)
        return 0;
    changeCounter.fetch_add(1);
    tree->update(2);
    BoxQuery box;
    tree->getBounds(&box);
    setGuiRoot(tree.get());
    // Hover, press, hold and drag, release over a few points of the tree.
    for (double x : { -0.9, -0.3, 0.0, 0.4, 0.95 }) {
        pointer(tree.get(), x, 0.1, nullptr);
        pointer(tree.get(), x, 0.1, u"mouse.trigger");
        writeBool(u"mouse.left", true);
        pointer(tree.get(), x + 0.05, -0.2, nullptr);
        writeBool(u"mouse.left", false);
        pointer(tree.get(), x, 0.1, u"mouse.release");
    }
    tree->needsRedraw();
    tree->draw(nullptr, 1.0f, 1);
    std::u16string written;
    tree->write(written, 0);
    setGuiRoot(nullptr);
    tree.reset();
    DrawableReader again(written);
    std::unique_ptr<mwDrawable> copy(readDrawable(again));
    return 0;
}
