// The resource manager with 20,000 directories known by name (as many as
// the external names a long session of scene files leaves behind): adding
// them all, then looking each up. A lookup must not grow with the count.
#include "kit/core/igCore.h"
#include "kit/core/igResourceManager.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int kDirectories = 20000;

void BM_KnowAndFindDirectoriesByName(benchmark::State& state)
{
    coreStartup();
    std::vector<std::string> names;
    for (int i = 0; i < kDirectories; ++i)
        names.push_back("external" + std::to_string(i) + ".igb");
    for (auto _ : state) {
        igResource* manager = igResource::create();
        for (const std::string& name : names) {
            igDirectory* directory = igDirectory::create();
            directory->setName(name.c_str());
            manager->addDirectory(directory);
            directory->release();
        }
        for (const std::string& name : names) {
            igDirectory* found = manager->findDirectory(name.c_str());
            benchmark::DoNotOptimize(found);
            found->release();
        }
        manager->release();
    }
    state.SetItemsProcessed(state.iterations() * kDirectories);
    coreShutdown();
}
BENCHMARK(BM_KnowAndFindDirectoriesByName)->Unit(benchmark::kMillisecond);

} // namespace
