// Interning 100,000 distinct names into a fresh string pool, in sorted and in
// shuffled order (the sorted table moves entries on every insertion), and
// looking all of them up again.
#include "kit/core/igMallocMemoryPool.h"
#include "kit/core/igStringPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds one list of distinct names and times interning it in two ways: into a string pool made
// afresh in each iteration, and into one pool filled before the timed loop, where each intern
// meets a name already entered.
constexpr int kNames = 100000;

std::vector<std::string> makeNames(bool shuffled)
{
    std::vector<std::string> names;
    names.reserve(kNames);
    // Counting from 1000000 gives every number seven digits, so generation order is also text
    // order; with plain numbers "igName10" would sort before "igName9".
    for (int i = 0; i < kNames; ++i)
        names.push_back("igName" + std::to_string(1000000 + i));
    if (shuffled)
        std::shuffle(names.begin(), names.end(), std::mt19937(42));
    return names;
}

void BM_InternDistinctNames(benchmark::State& state)
{
    const std::vector<std::string> names = makeNames(state.range(0) != 0);
    igMallocMemoryPool pool;
    pool.activate();
    for (auto _ : state) {
        // The pool is built and destroyed inside the timed loop, so both costs count towards the
        // result.
        igStringPool strings(&pool);
        for (const std::string& name : names)
            benchmark::DoNotOptimize(strings.intern(name.c_str()));
    }
    state.SetItemsProcessed(state.iterations() * kNames);
}

void BM_InternExistingNames(benchmark::State& state)
{
    const std::vector<std::string> names = makeNames(true);
    igMallocMemoryPool pool;
    pool.activate();
    igStringPool strings(&pool);
    for (const std::string& name : names)
        strings.intern(name.c_str());
    for (auto _ : state) {
        // Each timed intern is paired with a release; the results of the untimed fill above are
        // never released.
        for (const std::string& name : names)
            igStringPool::release(strings.intern(name.c_str()));
    }
    state.SetItemsProcessed(state.iterations() * kNames);
}

} // namespace

BENCHMARK(BM_InternDistinctNames)->ArgName("shuffled")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InternExistingNames)->Unit(benchmark::kMillisecond);
