// The tracking timer's chain over the program's settings and a UI object
// that keeps the timers it is asked for: armed at start only when tracking
// is on and a GPS answered, never faster than a tenth of a second, armed
// again after each poll until tracking is turned off, cancelled at shutdown.
#include "app/GpsReceiver.h"
#include "app/UiFacade.h"
#include "app/spine/AppFixture.h"
#include "platform/serial/PseudoTerminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

struct TimerRequest {
    std::u16string name;
    uint32_t delay;
    NamedTimerCallback callback;
    void* value;
};

class TimerApplication final : public UiApplicationInterface {
public:
    TimerApplication(std::vector<TimerRequest>& armed, std::vector<std::u16string>& cancelled)
        : armed_(armed)
        , cancelled_(cancelled)
    {
    }
    bool Init() override { return true; }
    bool Create(std::u16string_view, int, int, int, int, int) override { return true; }
    int Run(int) override { return 0; }
    bool SetTimer(std::u16string_view name, uint32_t delay, NamedTimerCallback callback, void* value) override
    {
        armed_.push_back({ std::u16string(name), delay, callback, value });
        return true;
    }
    bool CancelTimer(std::u16string_view name) override
    {
        cancelled_.emplace_back(name);
        return true;
    }
    bool SetInputListener(InputListener*) override { return true; }
    InputListener* GetInputListener() override { return nullptr; }
    win::HWND GetMainWindow() override { return nullptr; }
    igVisualContext* GetVisualContext() override { return nullptr; }
    bool SetResourceModule(std::u16string_view) override { return false; }
    UiMainFrameSide* GetMainFrame() override { return nullptr; }

private:
    std::vector<TimerRequest>& armed_;
    std::vector<std::u16string>& cancelled_;
};

class GpsTrackingTimer : public AppTest {
protected:
    GpsTrackingTimer()
    {
        build();
        destroyUiApplication();
        setUiApplicationFactory([this] { return std::make_unique<TimerApplication>(armed, cancelled); });
        createUiApplication();
    }
    ~GpsTrackingTimer() override
    {
        stopGpsTracking();
        destroyUiApplication();
        setUiFactories({});
    }
    // The timer went off.
    void fire()
    {
        ASSERT_FALSE(armed.empty());
        armed.back().callback(armed.back().name, armed.back().value);
    }

    PseudoTerminal gps;
    testsupport::ScopedEnv device_ { "OV3D_GPS_DEVICE", gps.device() };
    std::vector<TimerRequest> armed;
    std::vector<std::u16string> cancelled;
};

TEST_F(GpsTrackingTimer, PollsWhileTrackingIsOnAndNeverFasterThanATenthOfASecond)
{
    ASSERT_TRUE(gps.ok());
    value(u"gps.enable")->setBool(true);
    value(u"gps.pollInterval")->setFloat(-1.0f);
    startGpsTracking(arena->root);
    ASSERT_NE(gpsReceiver(), nullptr);
    EXPECT_TRUE(gpsReceiver()->active);
    ASSERT_EQ(armed.size(), 1u);
    EXPECT_EQ(armed[0].name, u"GPSTracking");
    EXPECT_EQ(armed[0].delay, 100u);

    // A poll with nothing received, then one with a fix (no cameras here to
    // fly): each arms the next at the interval as it stands then.
    value(u"gps.pollInterval")->setFloat(0.25f);
    fire();
    ASSERT_EQ(armed.size(), 2u);
    EXPECT_EQ(armed[1].delay, 250u);
    const std::string fix = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
    ASSERT_TRUE(gps.write(fix));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (gpsReceiver()->reader().getInfo(11) < static_cast<int>(fix.size())) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the reader took nothing";
        std::this_thread::yield();
    }
    value(u"gps.pollInterval")->setFloat(0.0001f);
    fire();
    EXPECT_EQ(gpsReceiver()->latitude, 2887038);
    ASSERT_EQ(armed.size(), 3u);
    EXPECT_EQ(armed[2].delay, 100u);

    // Turned off: the chain ends at the next poll.
    value(u"gps.enable")->setBool(false);
    fire();
    EXPECT_EQ(armed.size(), 3u);
    stopGpsTracking();
    EXPECT_EQ(gpsReceiver(), nullptr);
    ASSERT_EQ(cancelled.size(), 1u);
    EXPECT_EQ(cancelled[0], u"GPSTracking");
}

TEST_F(GpsTrackingTimer, TheTimerIsArmedOnlyForAnAnsweringGpsWithTrackingOn)
{
    ASSERT_TRUE(gps.ok());
    // Off: the port is opened all the same, nothing polls it.
    startGpsTracking(arena->root);
    ASSERT_NE(gpsReceiver(), nullptr);
    EXPECT_TRUE(gpsReceiver()->active);
    EXPECT_TRUE(armed.empty());
    stopGpsTracking();
    // No GPS: inactive, no timer, one error line.
    testsupport::ScopedEnv missing("OV3D_GPS_DEVICE", "/nonexistent/gps");
    value(u"gps.enable")->setBool(true);
    startGpsTracking(arena->root);
    ASSERT_NE(gpsReceiver(), nullptr);
    EXPECT_FALSE(gpsReceiver()->active);
    EXPECT_TRUE(armed.empty());
}

} // namespace
