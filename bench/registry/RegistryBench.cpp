// Registry costs: a plain getter should be one stamp compare (a couple of
// nanoseconds), reading text should run at 50 MB/s or more, and interning
// many similar names should stay linear.
#include "common/base/Utf8.h"
#include "common/registry/Arena.h"
#include "common/registry/ChangeQueue.h"
#include "common/registry/ReadPolicy.h"
#include "common/registry/RegistryLog.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// Drops each message, so that log output does not weigh on the timings.
void quiet(RegistryChannel, std::u16string_view, void*) { }

struct Registry {
    Registry()
    {
        setRegistryLogSink(quiet, nullptr);
        arena.initTables();
        root = arena.makeBareRoot();
    }
    mwArena arena;
    mwValue* root;
};

void GetterNotStale(benchmark::State& state)
{
    Registry registry;
    mwValue* value = mwValue::create(gIntType, u"sizex", registry.root, nullptr);
    value->setInt(640);
    // One read before the loop keeps any work done only on a first read out of the timing.
    value->getInt();
    for (auto _ : state)
        benchmark::DoNotOptimize(value->getInt());
}
BENCHMARK(GetterNotStale);

void GetterThroughOperator(benchmark::State& state)
{
    Registry registry;
    mwValue* a = mwValue::create(gDoubleType, u"a", registry.root, nullptr);
    mwValue::create(gDoubleType, u"b", registry.root, nullptr);
    // Made after a and b, since its expression names them both.
    mwValue* sum = mwValue::create(gDoubleType, u"sum", registry.root, u"+<d> .a .b");
    const bool changing = state.range(0) != 0;
    double x = 0;
    for (auto _ : state) {
        if (changing) {
            // The counter moves on before the store, so a is set under a count later than that of
            // sum's last read. The growing x also makes each stored value differ from the one
            // before.
            ++changeCounter;
            a->setDouble(++x);
        }
        benchmark::DoNotOptimize(sum->getDouble());
    }
    state.SetLabel(changing ? "operand set every read" : "inputs unchanged");
}
BENCHMARK(GetterThroughOperator)->Arg(0)->Arg(1);

// Does nothing, so the benchmark times the queue and not the watcher.
int ignoreEvent(const mwValue*, void*)
{
    return 0;
}

void SetAndNotifyOneWatcher(benchmark::State& state)
{
    Registry registry;
    mwChangeQueue queue;
    mwValue* value = mwValue::create(gIntType, u"watched", registry.root, nullptr);
    value->addWatch(&queue, ignoreEvent, nullptr);
    int32_t i = 0;
    for (auto _ : state) {
        value->setInt(++i);
        // One pass in 256 pays for a dispatch, so the reported time per set includes a 256th of
        // it.
        if ((i & 255) == 0)
            queue.dispatch(); // the main loop drains once per frame
    }
    // Delivers what the last partial batch left: after 1,000 sets, the 232 made since the dispatch
    // at 768.
    queue.dispatch();
}
BENCHMARK(SetAndNotifyOneWatcher);

// About 1 MB of settings-like text: structs of a dozen typed values.
std::string settingsText()
{
    mwArena arena;
    arena.initTables();
    mwValue* file = mwValue::create(gStructType, u"file", nullptr, nullptr);
    int n = 0;
    std::u16string text;
    // Counts UTF-16 units and stops after the place that crosses 1,048,576, so the text ends on a
    // whole struct.
    while (text.size() < (1u << 20)) {
        const std::u16string name = u"Place " + fromUtf8(std::to_string(++n));
        mwValue* place = mwValue::create(gStructType, name.c_str(), file, nullptr);
        mwValue::create(gStringType, u"name", place, nullptr)->storeString(name + u" on the \"map\"");
        mwValue::create(gDoubleType, u"latitude", place, nullptr)->setDouble(n * 0.000123);
        mwValue::create(gDoubleType, u"longitude", place, nullptr)->setDouble(-n * 0.000321);
        mwValue::create(gDoubleType, u"range", place, nullptr)->setDouble(1500.25);
        mwValue::create(gFloatType, u"tilt", place, nullptr)->setFloat(12.5f);
        mwValue::create(gIntType, u"level", place, nullptr)->setInt(n % 20);
        mwValue::create(gBoolType, u"visible", place, nullptr)->setBool(n & 1);
        mwValue::create(gUintType, u"color", place, nullptr)->setUint(0xff00ff00u + n);
        mwValue::create(gStringType, u"description", place, nullptr)->storeString(u"A short description of the place");
        // Appends to text, which is what lets the loop end. The place is then destroyed, so the
        // tree holds one place at a time.
        place->writeText(text, true, 0);
        place->destroy();
    }
    return toUtf8(text);
}

void ReadOneMegabyte(benchmark::State& state)
{
    // Set here as well as in Registry, because settingsText logs under whichever sink is in place
    // before the first Registry exists.
    setRegistryLogSink(quiet, nullptr);
    const std::string bytes = settingsText();
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh registry for each pass, so the text is read into an empty root and not over the
        // values of the last pass. Making and destroying it are both untimed.
        auto registry = std::make_unique<Registry>();
        state.ResumeTiming();
        registry->root->readText(bytes, mwReadPolicy::trustedFile());
        state.PauseTiming();
        registry.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(ReadOneMegabyte)->Unit(benchmark::kMillisecond);

void InternSimilarNames(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::vector<std::u16string> names;
    // The names share a stem and differ only in their closing digits, which tests how well the
    // table spreads near-equal keys.
    for (int i = 1; i <= count; ++i)
        names.push_back(u"Place " + fromUtf8(std::to_string(i)));
    for (auto _ : state) {
        // A new table each pass makes every intern a first insertion; its setup and teardown are
        // timed too.
        mwNameTable table;
        // The same argument for all three counts, so only the number of names varies. Linear cost
        // then shows as a steady rate of items per second.
        table.init(10007);
        for (const auto& name : names)
            benchmark::DoNotOptimize(table.intern(name));
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(InternSimilarNames)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace
