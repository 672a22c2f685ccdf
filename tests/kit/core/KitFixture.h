// Starts the kit core for each test and shuts it down after, so every test
// also checks that the class system comes up again in the same process.
#pragma once

#include "kit/core/igCore.h"

#include <gtest/gtest.h>

class KitFixture : public ::testing::Test {
protected:
    void SetUp() override { coreStartup(); }
    void TearDown() override { coreShutdown(); }
};
