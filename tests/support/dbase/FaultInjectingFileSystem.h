// A CacheFileSystem over another one that simulates the faults a cache file
// meets: a machine that stops (its last write torn, or the writes since the
// last sync kept in any subset and order), and a single write that fails
// while later ones succeed. Reads always reach the inner files, so the engine
// sees exactly what the simulated page cache holds.
//
// Writes since a file's last sync are "unsynced": a crash may keep any of
// them. They are remembered per path in units of 512 bytes (a sector, the
// smallest piece a disk writes whole), with each unit's content as of the
// last sync. settleCrash() then rewrites every unsynced unit to that content
// and puts back a random subset of the unsynced pieces in a random order
// (seeded, so a failing trial repeats): any version of a unit written since
// the last sync, or none, may survive, and later writes may survive without
// earlier ones; a file that grew since its last sync may lose the growth. A
// file's size change counts as a barrier for that file.
//
// Names are durable only once their directory is synced: a crash may undo
// each creation and removal since then, independently, so a new file may be
// gone and a removed one back with what it held at its last sync.
#pragma once

#include "common/dbase/CacheFile.h"

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

enum class FaultMode {
    stop, // the n-th changing operation and every later one fail
    tear, // as stop, and the n-th operation, when a write, first puts half its bytes down
    loseUnsynced, // as stop; settleCrash() then keeps a random subset of the unsynced writes
    failOneWrite, // the n-th write fails, having written nothing; later ones succeed;
                  // stopNow() and settleCrash() may end the run with a crash
};

class FaultInjectingFileSystem final : public CacheFileSystem {
public:
    // Size of the pieces a crash keeps or loses independently.
    static constexpr uint64_t kCrashUnit = 512;

    explicit FaultInjectingFileSystem(CacheFileSystem& inner)
        : inner_(inner)
    {
    }

    // Arms the fault at the n-th operation from now on (1 = the next one);
    // n = 0 disarms. failOneWrite counts writes only, the others every
    // changing operation (write, sync, set size, remove, create). The seed
    // chooses what loseUnsynced keeps.
    void arm(uint64_t n, FaultMode mode, uint64_t seed = 0);
    // Stops the machine now: every later changing operation fails.
    void stopNow() { stopped_ = true; }
    // The machine has stopped.
    bool stopped() const { return stopped_; }
    // The armed fault has happened.
    bool fired() const { return fired_; }
    // Changing operations seen so far (armed or not).
    uint64_t operations() const { return operations_; }
    // Writes seen so far (armed or not).
    uint64_t writes() const { return writes_; }
    // Called at the fault, when set (the stress tool kills itself there).
    std::function<void()> onFault;
    // Applies the crash to the inner files: every file's unsynced writes are
    // kept in a random subset and order. Call once the cache is gone; a no-op
    // unless armed with loseUnsynced or failOneWrite.
    void settleCrash();

    Status open(
        const std::string& path, CacheFileOpen mode, CacheFileFlags flags, std::unique_ptr<CacheFile>* file) override;
    Status remove(const std::string& path) override;
    Status list(const std::string& directory, std::vector<std::string>* names) override
    {
        return inner_.list(directory, names);
    }
    Status createDirectories(const std::string& directory) override;
    Status syncDirectory(const std::string& directory) override;

    // For the files: whether a changing operation may go ahead; *tearNow when
    // it is the torn write.
    bool allow(bool isWrite, bool* tearNow);
    // Reports the fault (after any tearing): runs onFault.
    Status denied();
    // Bookkeeping of unsynced writes, by path.
    void noteWrite(CacheFile& inner, const std::string& path, uint64_t offset, const void* data, size_t length);
    void noteBarrier(const std::string& path) { unsynced_.erase(path); }

private:
    struct Piece {
        uint64_t offset;
        std::vector<uint8_t> bytes;
    };
    struct UnsyncedFile {
        uint64_t syncedSize = 0;
        std::map<uint64_t, std::vector<uint8_t>> synced; // unit index -> content at the last sync
        std::vector<Piece> pieces; // in write order
    };
    // What a name held when its directory was last synced (none: no file).
    struct UnsyncedName {
        bool existed = false;
        std::vector<uint8_t> content;
    };

    bool tracksCrash() const { return mode_ == FaultMode::loseUnsynced || mode_ == FaultMode::failOneWrite; }
    // Notes that the name at path changes now, unless it already changed since its directory's sync.
    void noteNameChange(const std::string& path);
    // The file's content as a crash now would leave it, its unsynced writes all lost.
    bool syncedContent(const std::string& path, std::vector<uint8_t>* content);

    CacheFileSystem& inner_;
    FaultMode mode_ = FaultMode::stop;
    uint64_t remaining_ = 0;
    uint64_t operations_ = 0;
    uint64_t writes_ = 0;
    bool stopped_ = false;
    bool fired_ = false;
    std::mt19937_64 random_;
    std::map<std::string, UnsyncedFile> unsynced_;
    std::map<std::string, UnsyncedName> unsyncedNames_;
};
