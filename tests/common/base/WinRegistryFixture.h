// Points both hives at files of a scratch folder and starts with an empty key
// cache, so every test sees only its own stores.
#pragma once

#include "common/base/WinRegistry.h"

#include "platform/registry/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>

inline constexpr const char16_t* kKey = u"SOFTWARE\\Quorvex\\Test";

class WinRegistryTest : public ::testing::Test {
protected:
    WinRegistryTest() { regCloseKeys(); }
    ~WinRegistryTest() override { regCloseKeys(); }

    std::string userStorePath() const { return folder_ / "config/Quorvex/Ostravelian 3D Pelorn/user-registry"; }

    testsupport::ScratchFolder folder_;
    testsupport::ScopedEnv config_ { "XDG_CONFIG_HOME", folder_ / "config" };
    testsupport::ScopedEnv machine_ { "OV3D_MACHINE_REGISTRY", folder_ / "machine-registry" };
};
