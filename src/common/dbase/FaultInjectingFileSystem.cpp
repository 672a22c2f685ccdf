/*
 * Counts the changing calls made through a wrapped file system and its files, and refuses them
 * from an armed point onward. The file wrapper asks allow() before each write, sync or resize, so
 * a single counter in the file system spans the files it has opened. A refusal then goes through
 * denied(), which runs the hook before the error is returned.
 */
#include "common/dbase/FaultInjectingFileSystem.h"

namespace {

class FaultInjectingFile final : public CacheFile {
public:
    FaultInjectingFile(FaultInjectingFileSystem& owner, std::unique_ptr<CacheFile> inner)
        : owner_(owner), inner_(std::move(inner))
    {
    }

    Status readAt(uint64_t offset, void* data, size_t length, size_t* done) override
    {
        return inner_->readAt(offset, data, length, done);
    }

    Status writeAt(uint64_t offset, const void* data, size_t length) override
    {
        bool tear = false;
        if (!owner_.allow(&tear)) {
            // The half write comes before denied(), whose hook may end the process. The length
            // rounds down: 4097 bytes leave 2048.
            if (tear)
                inner_->writeAt(offset, data, length / 2);
            owner_.denied();
            return kErrIoFailed;
        }
        return inner_->writeAt(offset, data, length);
    }

    Status sync() override
    {
        bool tear = false;
        // Only the order of operations matters to a simulated crash: the
        // barrier itself need not reach the disk.
        return owner_.allow(&tear) ? kStatusSuccess : owner_.denied();
    }

    Status size(uint64_t* bytes) override { return inner_->size(bytes); }

    Status setSize(uint64_t bytes) override
    {
        bool tear = false;
        return owner_.allow(&tear) ? inner_->setSize(bytes) : owner_.denied();
    }

private:
    // Must outlive the file, which calls back into it.
    FaultInjectingFileSystem& owner_;
    std::unique_ptr<CacheFile> inner_;
};

} // namespace

bool FaultInjectingFileSystem::allow(bool* tearNow)
{
    ++operations_;
    *tearNow = false;
    // Tested before the countdown: after the fault remaining_ is 0, which the next test would take
    // for disarmed.
    if (stopped_)
        return false;
    // After arm(3), successive calls bring this to 2, 1 and 0, and the third trips the fault.
    if (remaining_ == 0 || --remaining_ > 0)
        return true;
    stopped_ = true;
    *tearNow = tear_;
    return false;
}

Status FaultInjectingFileSystem::denied()
{
    if (onFault)
        onFault();
    return kErrIoFailed;
}

Status FaultInjectingFileSystem::open(const std::string& path, CacheFileOpen mode, CacheFileFlags flags,
                                      std::unique_ptr<CacheFile>* file)
{
    bool tear = false;
    // The other modes never reach allow(), so those opens are neither counted nor refused here.
    if ((mode == CacheFileOpen::createNew || mode == CacheFileOpen::createAlways) && !allow(&tear)) {
        denied();
        return kErrFileOpenFailed;
    }
    std::unique_ptr<CacheFile> inner;
    Status status = inner_.open(path, mode, flags, &inner);
    if (status == kStatusSuccess)
        *file = std::make_unique<FaultInjectingFile>(*this, std::move(inner));
    return status;
}

Status FaultInjectingFileSystem::remove(const std::string& path)
{
    bool tear = false;
    return allow(&tear) ? inner_.remove(path) : denied();
}

Status FaultInjectingFileSystem::createDirectories(const std::string& directory)
{
    return inner_.createDirectories(directory);
}
