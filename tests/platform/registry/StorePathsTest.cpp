/*
 * Checks where the store's files are looked for, given the environment. Variables are changed
 * through scoped guards, which put the old values back and so keep the cases independent.
 */
#include "platform/registry/StorePaths.h"
#include "platform/registry/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace platform;
using testsupport::ScopedEnv;

TEST(StorePaths, XdgFoldersFollowTheVariablesAndFallBackToHome)
{
    // A null pointer unsets the variable, while "" leaves it set but empty; both fall back to
    // HOME.
    struct Case {
        const char* configVariable;
        const char* cacheVariable;
        const char* expectedConfig;
        const char* expectedCache;
    };
    const Case cases[] = {
        { "/x/config", "/x/cache", "/x/config", "/x/cache" }, { nullptr, nullptr, "/home/u/.config", "/home/u/.cache" },
        { "", "", "/home/u/.config", "/home/u/.cache" },
        { "relative/config", "relative", "/home/u/.config", "/home/u/.cache" }, // relative values are ignored
    };
    ScopedEnv home("HOME", "/home/u");
    for (const Case& c : cases) {
        // Restored at the end of each pass, before the next case sets its own values.
        ScopedEnv config("XDG_CONFIG_HOME", c.configVariable);
        ScopedEnv cache("XDG_CACHE_HOME", c.cacheVariable);
        EXPECT_EQ(xdgConfigHome(), c.expectedConfig);
        EXPECT_EQ(xdgCacheHome(), c.expectedCache);
    }
    ScopedEnv config("XDG_CONFIG_HOME", "/x/config");
    EXPECT_EQ(userRegistryPath("Ostravelian 3D Pelorn"), "/x/config/Quorvex/Ostravelian 3D Pelorn/user-registry");
}

TEST(StorePaths, MachineRegistryComesFromTheVariableOrBesideTheExecutable)
{
    {
        ScopedEnv machine("OV3D_MACHINE_REGISTRY", "/etc/ov3d/machine-registry");
        EXPECT_EQ(machineRegistryPath(), "/etc/ov3d/machine-registry");
    }
    // Cleared explicitly, in case the surrounding environment defines it.
    ScopedEnv machine("OV3D_MACHINE_REGISTRY", nullptr);
    std::string beside = std::string(OV3D_BINARY_DIR) + "/tests/platform/registry/machine-registry";
    // Compares resolved paths, since the same place may be spelled differently; weakly_canonical
    // also accepts a path that does not exist.
    EXPECT_EQ(std::filesystem::weakly_canonical(machineRegistryPath()), std::filesystem::weakly_canonical(beside));
}
