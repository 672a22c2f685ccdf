// A registered, active heap pool at primary position 0, current and with pool
// codes switched on, as the kit's start-up leaves it.
#pragma once

#include "kit/core/igMallocMemoryPool.h"

#include <gtest/gtest.h>

class PoolFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        igMemoryPool::createRegistries();
        pool.activate();
        ASSERT_EQ(igMemoryPool::registerPool(&pool), kSuccess);
        igMemoryPool::setCurrentPool(&pool);
        igMemoryPool::setBootstrapped(true);
    }
    void TearDown() override { igMemoryPool::destroyRegistries(); }

    igMallocMemoryPool pool;
};
