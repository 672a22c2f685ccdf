// A CacheFileSystem over another one that simulates a crash: once armed, the
// n-th changing operation (write, sync, set size, remove, create) and every
// later one fail, as if the machine had stopped there. In tearing mode the
// n-th write first puts half of its bytes on disk. Reads keep working, so the
// engine sees exactly what a crash would leave behind.
#pragma once

#include "common/dbase/CacheFile.h"

#include <cstdint>
#include <functional>

class FaultInjectingFileSystem final : public CacheFileSystem {
public:
    explicit FaultInjectingFileSystem(CacheFileSystem& inner) : inner_(inner) {}

    // Fails the n-th changing operation from now on (1 = the next one) and all
    // after it; n = 0 disarms.
    void arm(uint64_t n, bool tear)
    {
        remaining_ = n;
        tear_ = tear;
        stopped_ = false;
    }
    bool stopped() const { return stopped_; }
    // Changing operations seen so far (armed or not).
    uint64_t operations() const { return operations_; }
    // Called instead of failing, when set (the stress tool kills itself there).
    std::function<void()> onFault;

    Status open(const std::string& path, CacheFileOpen mode, CacheFileFlags flags,
                std::unique_ptr<CacheFile>* file) override;
    Status remove(const std::string& path) override;
    Status list(const std::string& directory, std::vector<std::string>* names) override
    {
        return inner_.list(directory, names);
    }
    Status createDirectories(const std::string& directory) override;

    // Whether the next changing operation may go ahead; *tearNow when it is the
    // torn one.
    bool allow(bool* tearNow);
    // Reports a refused operation (after any tearing): runs onFault.
    Status denied();

private:
    CacheFileSystem& inner_;
    uint64_t remaining_ = 0;
    uint64_t operations_ = 0;
    bool tear_ = false;
    bool stopped_ = false;
};
