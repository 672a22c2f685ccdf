// Foundation benchmarks. Goals: an uncontended Lock lock/unlock pair within
// 1.5x of an uncontended std::mutex pair measured in the same run (and no
// system call on that path); the contended figures, HashTable::find on 65,536
// entries and one log line to a file are tracked for regressions.
#include "common/base/HashTable.h"
#include "common/base/Lock.h"
#include "common/base/Log.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// glibc lets a mutex skip its atomic operations while the process has only
// ever had one thread. The system always runs several, so the comparison is
// made in that state: one thread is started (and ended) before any benchmark.
const bool processIsMultiThreaded = [] {
    std::thread([] {}).join();
    return true;
}();

void BM_LockUncontended(benchmark::State& state)
{
    Lock lock;
    for (auto _ : state) {
        lock.lock();
        lock.unlock();
    }
}
BENCHMARK(BM_LockUncontended);

void BM_StdMutexUncontended(benchmark::State& state)
{
    std::mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        mutex.unlock();
    }
}
BENCHMARK(BM_StdMutexUncontended);

std::mutex sharedMutex;
int64_t sharedCounter = 0;

// The argument is the spin count; each thread of a run builds nothing of its
// own, so the lock is made once per spin count.
Lock* contendedLock(int32_t spin)
{
    static Lock withoutSpin(0);
    static Lock withSpin(4000);
    return spin == 0 ? &withoutSpin : &withSpin;
}

void BM_LockContended(benchmark::State& state)
{
    Lock& sharedLock = *contendedLock(int32_t(state.range(0)));
    for (auto _ : state) {
        sharedLock.lock();
        benchmark::DoNotOptimize(++sharedCounter);
        sharedLock.unlock();
    }
}
BENCHMARK(BM_LockContended)->Arg(0)->Arg(4000)->ArgName("spin")->Threads(4)->UseRealTime();

void BM_StdMutexContended(benchmark::State& state)
{
    for (auto _ : state) {
        sharedMutex.lock();
        benchmark::DoNotOptimize(++sharedCounter);
        sharedMutex.unlock();
    }
}
BENCHMARK(BM_StdMutexContended)->Threads(4)->UseRealTime();

// Items keyed by a 32-bit number carried in the key pointer.
struct Entry {
    uint32_t key;
};

class EntryTable : public HashTable {
public:
    explicit EntryTable(uint32_t hint)
        : HashTable(hint)
    {
    }
    static const void* keyFor(uint32_t key) { return reinterpret_cast<const void*>(uintptr_t(key)); }
    static uint32_t hashOf(uint32_t key) { return key * 2654435761u; }

protected:
    uint32_t hash(const void* key) const override { return hashOf(uint32_t(reinterpret_cast<uintptr_t>(key))); }
    const void* keyOf(const void* item) const override { return keyFor(static_cast<const Entry*>(item)->key); }
    bool equals(const void* keyA, const void* keyB) const override { return keyA == keyB; }
};

void BM_HashTableFind65536(benchmark::State& state)
{
    constexpr uint32_t kEntries = 65536;
    std::vector<Entry> entries(kEntries);
    EntryTable table(kEntries);
    for (uint32_t index = 0; index < kEntries; ++index) {
        entries[index].key = index * 7 + 1;
        table.insert(EntryTable::hashOf(entries[index].key), &entries[index]);
    }
    uint32_t index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.find(EntryTable::keyFor(entries[index].key)));
        index = (index + 4099) & (kEntries - 1); // strides across buckets
    }
}
BENCHMARK(BM_HashTableFind65536);

void BM_LogLineToFile(benchmark::State& state)
{
    const std::string path = "/tmp/ov3d_bench_log.txt";
    const std::u16string widePath(path.begin(), path.end());
    // Opening announces the channels on standard output; keep the report clean.
    std::fflush(stdout);
    const int savedStdout = dup(STDOUT_FILENO);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);
    openLogChannels(nullptr, false, widePath.c_str(), state.range(0) != 0);
    std::fflush(stdout);
    dup2(savedStdout, STDOUT_FILENO);
    close(savedStdout);
    close(devNull);
    int line = 0;
    for (auto _ : state) {
        logPrintf(gNoticeChannel, u"Fetcher::run: packet %d of %s done in %.3f s\n", ++line, u"imagery", 0.125);
    }
    closeLogChannels();
    std::remove(path.c_str());
}
BENCHMARK(BM_LogLineToFile)->Arg(0)->Arg(1)->ArgName("unbuffered");

} // namespace
