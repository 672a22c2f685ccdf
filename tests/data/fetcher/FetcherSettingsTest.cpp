/*
 * Writes values into the fixture's settings tree, takes a snapshot with readFetcherSettings and
 * checks the fields it carries, including the response time-out's fallback.
 */
#include "data/FetcherSettings.h"

#include "common/settings/SettingsFixture.h"

#include <cmath>

namespace {

class FetcherSettingsTest : public SettingsTest { };

TEST_F(FetcherSettingsTest, SnapshotReadsTheLoaderTheServerAndTheMachine)
{
    mwRoot& root = build();
    root.netLoader.enableNetwork.setBool(false);
    root.netLoader.maxActiveNet.setInt(3);
    root.server.host.setString(u"stream.example");
    root.server.port.setInt(8080);
    root.server.cookieName.setString(u"a");
    root.server.cookieValue1.setString(u"2");
    root.server.timeout.setDouble(2.5);
    root.machineCapability.numProcessors.setInt(8);
    root.qffdbUseDiskCache.setBool(false);

    const FetcherSettings settings = readFetcherSettings(root);
    EXPECT_FALSE(settings.enableNetwork);
    EXPECT_EQ(settings.maxActiveNet, 3);
    EXPECT_EQ(settings.host, u"stream.example");
    EXPECT_EQ(settings.port, 8080);
    EXPECT_EQ(settings.cookieName, u"a");
    // Only cookieValue1 was set, so an empty cookieValue shows that the two settings are not mixed
    // up.
    EXPECT_EQ(settings.cookieValue, u"");
    EXPECT_EQ(settings.cookieValue1, u"2");
    EXPECT_DOUBLE_EQ(settings.responseTimeout, 2.5);
    EXPECT_EQ(settings.numProcessors, 8);
    // With 8 processors the budget must equal mpLoadTimeLimit, read from the same snapshot so that
    // no figure is fixed here.
    EXPECT_DOUBLE_EQ(settings.passBudget(), settings.mpLoadTimeLimit);
    EXPECT_FALSE(settings.qffdbUseDiskCache);
    // This test sets neither rate nor numServers: 10 and 2 are what the tree gives when they are
    // left alone.
    EXPECT_EQ(settings.rate, 10);
    EXPECT_EQ(settings.numServers, 2);
}

TEST_F(FetcherSettingsTest, UnusableTimeOutKeepsTheStandardOne)
{
    mwRoot& root = build();
    // NaN needs its own case: it compares false with everything, so a plain "timeout <= 0" check
    // would let it through.
    for (double timeout : { 0.0, -1.0, std::nan("") }) {
        root.server.timeout.setDouble(timeout);
        EXPECT_DOUBLE_EQ(readFetcherSettings(root).responseTimeout, FetcherSettings().responseTimeout) << timeout;
    }
}

} // namespace
