// The registry as the program stands it up for a fuzz input: built-in tables,
// the settings schema over empty install and user folders (so no file of the
// machine, nor one an earlier input saved, leaks into a run), and the frame
// counter running. Reading every value
// after a frame has passed is what the program does each frame; it is what
// makes the operators that a text bound actually run.
#pragma once

#include "common/base/Utf8.h"
#include "common/registry/Arena.h"
#include "common/registry/RegistryLog.h"
#include "common/registry/SettingsSchema.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

class RegistryUnderTest {
public:
    RegistryUnderTest()
    {
        setRegistryLogSink(dropMessage, nullptr);
        const std::u16string folder = emptyFolder();
        // A fresh run starts its stamps from the same frame, so an input replays alike.
        changeCounter = 1;
        arena.initTables();
        arena.setFolders(folder, folder);
        block = std::make_unique<mwRoot>();
        buildSettingsSchema(block.get());
    }
    // The block goes before the arena whose tables its values use.
    ~RegistryUnderTest() { block.reset(); }

    mwValue* root() { return arena.root; }

    // Ends the frame, then reads every value of the tree through its getter.
    void nextFrameReadingAll()
    {
        ++changeCounter;
        readAll(arena.root, 0);
    }

    // Marks every value changed, as setters all over the tree would.
    void changeAll() { changeAll(arena.root, 0); }

    mwArena arena;

private:
    // Deeper than any text may nest (the trusted reader stops at 256).
    static constexpr int kMaxWalkDepth = 300;

    static void dropMessage(RegistryChannel, std::u16string_view, void*) { }

    // One 0700 folder for the life of the process, emptied for every run (the
    // schema saves files there, which the next run must not read) and removed
    // at exit.
    static std::u16string emptyFolder()
    {
        static std::string path;
        static const std::u16string folder = [] {
            const char* base = std::getenv("TMPDIR");
            path = std::string(base && *base ? base : "/tmp") + "/registry_fuzz.XXXXXX";
            if (mkdtemp(path.data()) == nullptr)
                std::abort();
            std::atexit([] { std::filesystem::remove_all(path); });
            // The machine's own registry file stays out of the run as well.
            setenv("OV3D_MACHINE_REGISTRY", (path + "/machine-registry").c_str(), 1);
            return fromUtf8(path);
        }();
        for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(path))
            std::filesystem::remove_all(entry.path());
        return folder;
    }

    static void readAll(mwValue* value, int depth)
    {
        if (value == nullptr || depth > kMaxWalkDepth)
            return;
        value->refresh();
        for (int32_t i = 0; i < value->childCount(); ++i)
            readAll(value->childAt(i), depth + 1);
    }

    static void changeAll(mwValue* value, int depth)
    {
        if (value == nullptr || depth > kMaxWalkDepth)
            return;
        if (!value->isStruct())
            value->notifyChanged();
        for (int32_t i = 0; i < value->childCount(); ++i)
            changeAll(value->childAt(i), depth + 1);
    }

    std::unique_ptr<mwRoot> block;
};
