// The pump's wake-up cost and its idle cost. A worker posts a value change
// (as the fetcher and the HTTP threads do) and the main thread's blocked
// Run(0) returns; that round trip is measured beside a bare eventfd-and-poll
// round trip between the same two threads, and should stay within twice it.
// A Run blocked with nothing to do should cost under 1% of a core.
#include "common/base/Utf8.h"
#include "common/registry/Arena.h"
#include "common/registry/ChangeQueue.h"
#include "common/registry/SettingsSchema.h"
#include "common/registry/Value.h"
#include "platform/waker/Waker.h"
#include "platform/win/Message.h"
#include "ui/UiApplication.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A settings tree over empty folders, the main-thread waker attached, and
// an application object without a window: Run serves the thread's queue.
struct PumpWorld {
    PumpWorld()
    {
        char pattern[] = "/tmp/app_pump.XXXXXX";
        top = mkdtemp(pattern);
        std::filesystem::create_directories(top / "i");
        std::filesystem::create_directories(top / "u");
        arena = std::make_unique<mwArena>();
        arena->initTables();
        arena->setFolders(fromUtf8((top / "i").string()), fromUtf8((top / "u").string()));
        block = std::make_unique<mwRoot>();
        buildSettingsSchema(block.get());
        settings = bindPumpSettings(arena->root);
        mainThreadId.store(1);
        win::attachWaker(&mainThreadWaker());
        application = std::make_unique<UiApplication>(settings, UiApplicationHooks {});
    }
    ~PumpWorld()
    {
        application.reset();
        win::attachWaker(nullptr);
        mainThreadId.store(0);
        block.reset();
        arena.reset();
        std::filesystem::remove_all(top);
    }
    void idle()
    {
        settings.freeRun->setBool(false);
        settings.draw->setBool(false);
    }

    std::filesystem::path top;
    std::unique_ptr<mwArena> arena;
    std::unique_ptr<mwRoot> block;
    PumpSettings settings;
    std::unique_ptr<UiApplication> application;
};

// Waits for the next "go" on an eventfd.
void await(int descriptor)
{
    pollfd wait { descriptor, POLLIN, 0 };
    while (poll(&wait, 1, -1) < 0) { }
    uint64_t count;
    [[maybe_unused]] ssize_t got = read(descriptor, &count, sizeof count);
}

void signal(int descriptor)
{
    uint64_t one = 1;
    [[maybe_unused]] ssize_t put = write(descriptor, &one, sizeof one);
}

void BM_BareEventfdRoundTrip(benchmark::State& state)
{
    int go = eventfd(0, EFD_CLOEXEC);
    int done = eventfd(0, EFD_CLOEXEC);
    std::atomic<bool> stop { false };
    std::thread worker([&] {
        for (;;) {
            await(go);
            if (stop.load())
                return;
            signal(done);
        }
    });
    for (auto _ : state) {
        signal(go);
        await(done);
    }
    stop.store(true);
    signal(go);
    worker.join();
    close(go);
    close(done);
}
BENCHMARK(BM_BareEventfdRoundTrip)->UseRealTime();

void BM_WorkerChangeWakesRun(benchmark::State& state)
{
    PumpWorld world;
    mwChangeQueue queue;
    mwValue& target = *world.settings.queuedCount;
    int go = eventfd(0, EFD_CLOEXEC);
    std::atomic<bool> stop { false };
    std::thread worker([&] {
        int32_t n = 0;
        for (;;) {
            await(go);
            if (stop.load())
                return;
            queue.postSet(target, ++n);
        }
    });
    world.idle();
    for (auto _ : state) {
        signal(go);
        world.application->Run(0);
        queue.dispatch();
        world.idle();
    }
    stop.store(true);
    signal(go);
    worker.join();
    close(go);
}
BENCHMARK(BM_WorkerChangeWakesRun)->UseRealTime();

// Both round trips in the same run, alternating in batches so that both
// see the same machine load; reports the ratio of their medians.
void BM_WakeAgainstBareRoundTrip(benchmark::State& state)
{
    constexpr int kBatch = 200;
    PumpWorld world;
    mwChangeQueue queue;
    mwValue& target = *world.settings.queuedCount;
    int go = eventfd(0, EFD_CLOEXEC);
    int done = eventfd(0, EFD_CLOEXEC);
    std::atomic<int> mode { 0 }; // 0 bare, 1 change post, 2 stop
    std::thread worker([&] {
        int32_t n = 0;
        for (;;) {
            await(go);
            int what = mode.load();
            if (what == 2)
                return;
            if (what == 0)
                signal(done);
            else
                queue.postSet(target, ++n);
        }
    });
    std::vector<double> bare;
    std::vector<double> pump;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        mode.store(0);
        for (int i = 0; i < kBatch; ++i) {
            auto start = Clock::now();
            signal(go);
            await(done);
            bare.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
        mode.store(1);
        world.idle();
        for (int i = 0; i < kBatch; ++i) {
            auto start = Clock::now();
            signal(go);
            world.application->Run(0);
            pump.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            queue.dispatch();
            world.idle();
        }
    }
    mode.store(2);
    signal(go);
    worker.join();
    close(go);
    close(done);
    auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    double bareMedian = median(bare);
    double pumpMedian = median(pump);
    state.counters["bare_us"] = bareMedian * 1e6;
    state.counters["pump_us"] = pumpMedian * 1e6;
    state.counters["ratio"] = pumpMedian / bareMedian;
    if (pumpMedian > 2 * bareMedian)
        state.SkipWithError("waking Run took more than twice a bare eventfd round trip");
}
BENCHMARK(BM_WakeAgainstBareRoundTrip)->Iterations(10)->UseRealTime();

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// One Run(0) that blocks for the given milliseconds before a worker wakes
// it; reports the main thread's CPU time as a share of the wall time.
void BM_BlockedRunCpuShare(benchmark::State& state)
{
    PumpWorld world;
    const auto blocked = std::chrono::milliseconds(state.range(0));
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        world.idle();
        auto start = std::chrono::steady_clock::now();
        double cpuStart = threadCpuSeconds();
        std::thread waker([blocked] {
            std::this_thread::sleep_for(blocked);
            mainThreadWaker().wake();
        });
        world.application->Run(0);
        cpu += threadCpuSeconds() - cpuStart;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        waker.join();
    }
    double share = wall > 0 ? cpu / wall : 0;
    state.counters["cpu_share_percent"] = share * 100.0;
    if (share >= 0.01)
        state.SkipWithError("a blocked Run used 1% of a core or more");
}
BENCHMARK(BM_BlockedRunCpuShare)->Arg(200)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
