// The hit and miss workloads of DiskCacheBench.cpp against LMDB: one
// transaction a read or a store, no sync per commit (like the cache, which
// syncs only at its write-ahead barriers and checkpoints).
#ifdef OV3D_BENCH_LMDB
#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <lmdb.h>

#include <memory>

using namespace dcbench;

namespace {

// Times single-key reads and paired insert-and-delete writes on LMDB environments that are built
// once per size and fill, then kept for later calls. lmdbStore numbers its entries from 0 and
// leaves the next unused number in stored. lmdbHit draws from 0 to stored - 1, while lmdbMiss
// raises stored and deletes the oldest keys, so the hits must run first, as the registration order
// has them.
struct LmdbStore {
    std::unique_ptr<Scratch> directory;
    MDB_env* env = nullptr;
    MDB_dbi dbi = 0;
    uint32_t stored = 0;
};

LmdbStore& lmdbStore(uint32_t size, bool full)
{
    static std::map<std::pair<uint32_t, bool>, LmdbStore> stores;
    LmdbStore& store = stores[{ size, full }];
    // A non-null env marks a store that is already built. The returned reference stays valid when
    // other pairs are added, since std::map does not move its elements.
    if (store.env)
        return store;
    store.directory = std::make_unique<Scratch>("lmdb");
    mdb_env_create(&store.env);
    mdb_env_set_mapsize(store.env, size_t(4) << 30);
    mdb_env_open(store.env, store.directory->path().c_str(), MDB_NOSYNC | MDB_NOMETASYNC, 0644);
    MDB_txn* txn = nullptr;
    mdb_txn_begin(store.env, nullptr, 0, &txn);
    mdb_dbi_open(txn, nullptr, 0, &store.dbi);
    Payload payload(size);
    uint32_t count = entriesFor(size, full);
    for (uint32_t n = 0; n < count; ++n) {
        uint64_t key = keyOf(n);
        MDB_val k { sizeof key, &key }, v { size, payload.buffer.data };
        mdb_put(txn, store.dbi, &k, &v, 0);
    }
    // The database handle opened in this transaction can be used by later ones only after this
    // commit.
    mdb_txn_commit(txn);
    store.stored = count;
    return store;
}

void lmdbHit(benchmark::State& state)
{
    uint32_t size = uint32_t(state.range(0));
    LmdbStore& store = lmdbStore(size, state.range(1) != 0);
    AlignedBuffer buffer(size + 4096);
    Random random(7);
    for (auto _ : state) {
        uint64_t key = keyOf(uint32_t(random.next() % store.stored));
        MDB_txn* txn = nullptr;
        mdb_txn_begin(store.env, nullptr, MDB_RDONLY, &txn);
        MDB_val k { sizeof key, &key }, v {};
        // LMDB returns a pointer into its map that is valid only until the transaction ends, so
        // the bytes are copied before the abort.
        if (mdb_get(txn, store.dbi, &k, &v) == 0)
            std::memcpy(buffer.data, v.mv_data, v.mv_size);
        mdb_txn_abort(txn);
        benchmark::DoNotOptimize(buffer.data[0]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}

void lmdbMiss(benchmark::State& state)
{
    uint32_t size = uint32_t(state.range(0));
    bool full = state.range(1) != 0;
    LmdbStore& store = lmdbStore(size, full);
    Payload payload(size);
    for (auto _ : state) {
        uint32_t n = store.stored++;
        // Keeps the entry count constant: with 1000 entries filled, the first miss stores number
        // 1000 and deletes 0, the next stores 1001 and deletes 1.
        uint64_t key = keyOf(n), old = keyOf(n - entriesFor(size, full));
        MDB_txn* txn = nullptr;
        mdb_txn_begin(store.env, nullptr, 0, &txn);
        MDB_val k { sizeof key, &key }, v { size, payload.buffer.data }, gone { sizeof old, &old };
        mdb_put(txn, store.dbi, &k, &v, 0);
        mdb_del(txn, store.dbi, &gone, nullptr);
        if (mdb_txn_commit(txn) != 0)
            state.SkipWithError("commit failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}

} // namespace

BENCHMARK(lmdbHit)->Apply(sizeAndFillArguments);
BENCHMARK(lmdbMiss)->Apply(sizeAndFillArguments);
#endif
