// Start-up cost of the settings: building the whole default tree and reading
// a "myplaces.ini" of 10,000 places should take under 50 ms together.
#include "common/base/Utf8.h"
#include "common/registry/Arena.h"
#include "common/registry/RegistryLog.h"
#include "common/registry/SettingsSchema.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

void quiet(RegistryChannel, std::u16string_view, void*) { }

// Install and user folders with a place template and the places file.
struct PlaceFolders {
    explicit PlaceFolders(int places)
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/settings_bench.XXXXXX";
        // mkdtemp writes the final name over the X's in pattern, so it needs a writable buffer.
        top = mkdtemp(pattern.data());
        std::filesystem::create_directories(top / "install");
        std::filesystem::create_directories(top / "user");
        std::ofstream(top / "install" / "templates.ini")
            << "<mwTemplate> [<mwPlace>] {\n <mwString> [label] \"\"\n <mwLongitude> [lon] 0\n"
               " <mwLatitude> [lat] 0\n <mwAltitude> [alt] 0\n}\n";
        // Closed when the constructor returns, so the whole file is on disk before the benchmark
        // reads it.
        std::ofstream file(top / "user" / "myplaces.ini");
        file << "<mwStruct> [myPlaces] {\n";
        // Longitude runs from -1 to just under 1 and latitude from -0.5 to just under 0.5. Place
        // 270 gets 270 / 180 - 1 = 0.5 and 90 / 180 - 0.5 = 0.
        for (int i = 0; i < places; ++i)
            file << " <mwPlace> [place" << i << "] { <mwString> [label] \"Place number " << i
                 << "\" <mwLongitude> [lon] " << (i % 360) / 180.0 - 1 << " <mwLatitude> [lat] "
                 << (i % 180) / 180.0 - 0.5 << " <mwAltitude> [alt] 0.001 }\n";
        file << "}\n";
    }
    ~PlaceFolders() { std::filesystem::remove_all(top); }

    std::filesystem::path top;
};

void BuildDefaultTreeAndReadPlaces(benchmark::State& state)
{
    setRegistryLogSink(quiet, nullptr);
    // Written once, outside the loop, so only reading the files is timed.
    const PlaceFolders folders(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        mwArena arena;
        arena.initTables();
        // The folders are set before the tree is built, so that the template and the places file
        // can be found.
        arena.setFolders(fromUtf8((folders.top / "install").string()), fromUtf8((folders.top / "user").string()));
        auto block = std::make_unique<mwRoot>();
        buildSettingsSchema(block.get());
        benchmark::DoNotOptimize(block->export_.places.myPlaces.self.childCount());
        // The tree goes before the arena it was built over, which is destroyed at the end of the
        // pass.
        block.reset();
    }
    setRegistryLogSink(nullptr, nullptr);
}
// With 0 places the run shows the default tree alone; the difference between the two runs is the
// cost of 10,000 places.
BENCHMARK(BuildDefaultTreeAndReadPlaces)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
