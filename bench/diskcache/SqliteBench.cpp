// The hit and miss workloads of DiskCacheBench.cpp against SQLite in WAL mode
// with synchronous=NORMAL: one row a blob, one transaction a store.
#ifdef OV3D_BENCH_SQLITE
#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>

using namespace dcbench;

namespace {

// Times primary-key lookups and insert-then-delete writes on SQLite databases that are built on
// first use and shared by later calls with the same size and fill. sqliteStore creates the table,
// prepares the three statements that the benchmarks reuse, and loads the rows numbered 0 to stored
// - 1. sqliteMiss moves that range upwards by deleting old rows, whereas sqliteHit draws from the
// whole of it, so the hits are registered first.
struct SqliteStore {
    std::unique_ptr<Scratch> directory;
    sqlite3* db = nullptr;
    sqlite3_stmt* select = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* remove = nullptr;
    uint32_t stored = 0;
};

SqliteStore& sqliteStore(uint32_t size, bool full)
{
    static std::map<std::pair<uint32_t, bool>, SqliteStore> stores;
    SqliteStore& store = stores[{ size, full }];
    if (store.db)
        return store;
    store.directory = std::make_unique<Scratch>("sqlite");
    sqlite3_open(store.directory->file("cache.db").c_str(), &store.db);
    sqlite3_exec(store.db,
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
        "CREATE TABLE entries (key INTEGER PRIMARY KEY, data BLOB);",
        nullptr, nullptr, nullptr);
    // Preparing compiles against the schema, so the table has to exist by now.
    sqlite3_prepare_v2(store.db, "SELECT data FROM entries WHERE key = ?", -1, &store.select, nullptr);
    sqlite3_prepare_v2(store.db, "INSERT INTO entries (key, data) VALUES (?, ?)", -1, &store.insert, nullptr);
    sqlite3_prepare_v2(store.db, "DELETE FROM entries WHERE key = ?", -1, &store.remove, nullptr);
    Payload payload(size);
    uint32_t count = entriesFor(size, full);
    // One explicit transaction spans the whole fill; without it every insert would commit
    // separately.
    sqlite3_exec(store.db, "BEGIN", nullptr, nullptr, nullptr);
    for (uint32_t n = 0; n < count; ++n) {
        sqlite3_bind_int64(store.insert, 1, int64_t(keyOf(n)));
        // SQLITE_STATIC makes SQLite keep the pointer instead of copying, so payload must outlive
        // the step. A reset does not clear the binding, which is why every use of insert binds its
        // own payload before stepping.
        sqlite3_bind_blob(store.insert, 2, payload.buffer.data, int(size), SQLITE_STATIC);
        sqlite3_step(store.insert);
        sqlite3_reset(store.insert);
    }
    sqlite3_exec(store.db, "COMMIT", nullptr, nullptr, nullptr);
    store.stored = count;
    return store;
}

void sqliteHit(benchmark::State& state)
{
    uint32_t size = uint32_t(state.range(0));
    SqliteStore& store = sqliteStore(size, state.range(1) != 0);
    AlignedBuffer buffer(size + 4096);
    Random random(7);
    for (auto _ : state) {
        uint32_t n = uint32_t(random.next() % store.stored);
        sqlite3_bind_int64(store.select, 1, int64_t(keyOf(n)));
        if (sqlite3_step(store.select) == SQLITE_ROW) {
            int bytes = sqlite3_column_bytes(store.select, 0);
            // The blob pointer belongs to the statement and is lost at the reset, so the copy
            // comes first.
            std::memcpy(buffer.data, sqlite3_column_blob(store.select, 0), size_t(bytes));
        }
        // Ends the read and makes the statement ready for the next bind, which SQLite refuses on a
        // statement still in progress.
        sqlite3_reset(store.select);
        benchmark::DoNotOptimize(buffer.data[0]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}

void sqliteMiss(benchmark::State& state)
{
    uint32_t size = uint32_t(state.range(0));
    bool full = state.range(1) != 0;
    SqliteStore& store = sqliteStore(size, full);
    Payload payload(size);
    for (auto _ : state) {
        // Numbers are never reused: a plain INSERT fails on a key that is already present.
        uint32_t n = store.stored++;
        sqlite3_bind_int64(store.insert, 1, int64_t(keyOf(n)));
        sqlite3_bind_blob(store.insert, 2, payload.buffer.data, int(size), SQLITE_STATIC);
        // No BEGIN is open here, so the insert commits within this step and the delete below
        // commits by itself.
        if (sqlite3_step(store.insert) != SQLITE_DONE)
            state.SkipWithError("insert failed");
        sqlite3_reset(store.insert);
        // Bounded like the cache: drop the oldest for every new one.
        sqlite3_bind_int64(store.remove, 1, int64_t(keyOf(n - entriesFor(size, full))));
        sqlite3_step(store.remove);
        sqlite3_reset(store.remove);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}

} // namespace

BENCHMARK(sqliteHit)->Apply(sizeAndFillArguments);
BENCHMARK(sqliteMiss)->Apply(sizeAndFillArguments);
#endif
