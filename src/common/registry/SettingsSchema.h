// The settings schema: mwRoot, the block of every setting and piece of shared
// run-time state, and buildSettingsSchema, which defines each of its values
// in one fixed order and then reads the settings files into the tree.
//
// Order of influence on a value: schema default, then "templates.ini",
// "options.ini", "myoptions.ini", "local.ini", "myplaces.ini" and
// "recentplaces.ini", then the command line, then the running system.
//
// The running system reaches values as members (block->view.sizex), the text
// readers by dotted path from "root". Main thread only.
#pragma once

#include "common/base/Status.h"
#include "common/registry/SettingsTables.h"
#include "common/registry/Value.h"

#include <memory>
#include <vector>

class BoxQuery;
class mwArena;
struct Matrix44d;
struct Vec3d;

#define SETTINGS_MEMBER_OPEN(member, name)                                                                             \
    struct {                                                                                                           \
        mwValue self;
#define SETTINGS_MEMBER_KEY(member, name, key) mwValue member;
#define SETTINGS_MEMBER_CLOSE(member)                                                                                  \
    }                                                                                                                  \
    member;

// The value records of the block, in the order of definition. Nothing but
// value records may stand here: the builder walks them as one array.
struct mwRootValues {
    mwValue self; // the struct "root"
    SETTINGS_TREE(SETTINGS_MEMBER_OPEN, SETTINGS_MEMBER_KEY, SETTINGS_MEMBER_CLOSE)
    mwValue templates;
    mwValue userRequest; // defined after the options files are read
};

#undef SETTINGS_MEMBER_OPEN
#undef SETTINGS_MEMBER_KEY
#undef SETTINGS_MEMBER_CLOSE

// The block and the objects its pointer keys own. It must be destroyed
// before the arena whose tables its values use.
struct mwRoot : mwRootValues {
    mwRoot();
    ~mwRoot();
    mwRoot(const mwRoot&) = delete;
    mwRoot& operator=(const mwRoot&) = delete;

    std::vector<std::unique_ptr<Matrix44d>> matrices;
    std::vector<std::unique_ptr<Vec3d[]>> vectors;
    std::vector<std::unique_ptr<BoxQuery>> boxes;
};

// Defines the tree in the current arena, makes its template types and reads
// the settings files from the arena's install and user folders. The block
// becomes the arena's root. Called once per arena.
void buildSettingsSchema(mwRoot* block);

// The startArena step that builds the process's block (set with
// setArenaSteps); an arena without folders of its own reads from
// getInstallRoot and getUserFolder.
void runSettingsSchema(mwArena& arena);

// A ranged int clamped into its "min" to "max" range. Stores are not clamped
// (a settings file may hold any number), so code that indexes an array or
// shifts by a setting reads it through this.
int32_t getIntInRange(mwValue& value);
