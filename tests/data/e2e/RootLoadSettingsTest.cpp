/*
 * Checks how the root load settings are read from the settings tree: first the values found before
 * the test sets any, then what out-of-range numbers become.
 */
#include "data/DatabaseRootLoadSettings.h"

#include "common/settings/SettingsFixture.h"

#include <climits>

namespace {

class RootLoadSettingsTest : public SettingsTest { };

TEST_F(RootLoadSettingsTest, DefaultsAndBoundsFromTheServerGroup)
{
    mwRoot& root = build();
    DatabaseRootLoadSettings settings = readDatabaseRootLoadSettings(root);
    EXPECT_EQ(settings.maxRootVersion, 4);
    EXPECT_EQ(settings.minRootVersion, 2);
    EXPECT_EQ(settings.retries, 2u);

    struct Row {
        int32_t max, min, retries;
        int32_t wantMax, wantMin;
        uint32_t wantRetries;
    };
    // Each setting is bounded by itself. The second row turns a maximum of -3 into 0 yet leaves
    // the minimum at 7, so a minimum above the maximum is passed on as it is; the third row comes
    // through unchanged.
    for (const Row& row : { Row { INT_MAX, INT_MIN, INT_MAX, kMaxRootVersion, 0, kMaxRootRetries },
             Row { -3, 7, -1, 0, 7, 0u }, Row { 9, 5, 3, 9, 5, 3u } }) {
        root.server.maxRootVersion.setInt(row.max);
        root.server.minRootVersion.setInt(row.min);
        root.server.retries.setInt(row.retries);
        settings = readDatabaseRootLoadSettings(root);
        EXPECT_EQ(settings.maxRootVersion, row.wantMax) << row.max;
        EXPECT_EQ(settings.minRootVersion, row.wantMin) << row.min;
        EXPECT_EQ(settings.retries, row.wantRetries) << row.retries;
    }
}

} // namespace
