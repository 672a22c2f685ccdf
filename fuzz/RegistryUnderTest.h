// The registry as the program stands it up for a fuzz input: built-in tables,
// the settings schema and the frame counter running. The schema's install and
// user folders, the per-user configuration folder and the machine registry
// all lie below /dev/null, which is no folder: no file of the machine leaks
// into a run, and the files the schema saves (places, requested options) and
// any folder made for them fail at once instead of being written and synced.
// The registry is built once a process and put back to a checkpoint taken
// right after the build before every input, so an input starts from what a
// fresh build makes and nothing of the input before. Reading every value
// after a frame has passed is what the program does each frame; it is what
// makes the operators that a text bound actually run.
#pragma once

#include "common/registry/Arena.h"
#include "common/registry/Checkpoint.h"
#include "common/registry/RegistryLog.h"
#include "common/registry/SettingsSchema.h"

#include <cstdlib>
#include <memory>
#include <string_view>

class RegistryUnderTest {
public:
    RegistryUnderTest()
        : arena(built().arena())
    {
    }
    // Back to the checkpoint within the input's own run: libFuzzer counts an
    // input whose allocations outlive it as a possible leak and runs it again.
    ~RegistryUnderTest() { built().reset(); }

    mwValue* root() { return arena.root; }

    // Ends the frame, then reads every value of the tree through its getter.
    void nextFrameReadingAll()
    {
        ++changeCounter;
        readAll(arena.root, 0);
    }

    // Marks every value changed, as setters all over the tree would.
    void changeAll() { changeAll(arena.root, 0); }

    mwArena& arena;

private:
    // The process's registry, and the checkpoint each input starts from.
    class Built {
    public:
        Built()
        {
            setRegistryLogSink(dropMessage, nullptr);
            setenv("XDG_CONFIG_HOME", "/dev/null/registry-fuzz/config", 1);
            setenv("OV3D_MACHINE_REGISTRY", "/dev/null/registry-fuzz/machine-registry", 1);
            build();
        }
        // The checkpoint and the block go before the arena whose tables they use.
        ~Built() { tearDown(); }

        mwArena& arena() { return *ownedArena; }

        // Puts the arena back as the build left it.
        void reset()
        {
            if (!checkpoint->restore()) {
                // The input freed a record the checkpoint holds: build anew.
                tearDown();
                build();
            }
        }

    private:
        void build()
        {
            // Every build starts its stamps from the same frame, so an input replays alike.
            changeCounter = 1;
            ownedArena = std::make_unique<mwArena>();
            ownedArena->initTables();
            ownedArena->setFolders(kNowhere, kNowhere);
            block = std::make_unique<mwRoot>();
            buildSettingsSchema(block.get());
            checkpoint = std::make_unique<mwCheckpoint>(*ownedArena);
        }
        void tearDown()
        {
            checkpoint.reset();
            block.reset();
            ownedArena.reset();
        }

        std::unique_ptr<mwArena> ownedArena;
        std::unique_ptr<mwRoot> block;
        std::unique_ptr<mwCheckpoint> checkpoint;
    };

    static Built& built()
    {
        static Built registry;
        return registry;
    }

    static constexpr char16_t kNowhere[] = u"/dev/null/registry-fuzz";

    static void dropMessage(RegistryChannel, std::u16string_view, void*) { }

    // Deeper than any text may nest (the trusted reader stops at 256).
    static constexpr int kMaxWalkDepth = 300;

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
};
