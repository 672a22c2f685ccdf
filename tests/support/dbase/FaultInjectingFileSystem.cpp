/*
 * Wraps another file system and counts the changing operations passing through it, refusing one or
 * more once an armed count runs out. Files opened here ask the owner's allow() before they change
 * anything, then report writes and barriers to it, so the count and the crash records are shared
 * by all open files. For the modes that track a crash, the owner keeps old contents and new pieces
 * per path. After the files are closed, settleCrash() uses these to rewrite the inner files into
 * one state a crash could have left.
 */
#include "support/dbase/FaultInjectingFileSystem.h"

#include <algorithm>
#include <cstring>

namespace {

// Gives "." for a path without a slash, so "a/b" yields "a" and "b" yields ".".
std::string parentOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Holds the owner by reference, so the file system must outlive every file it opened.
class FaultInjectingFile final : public CacheFile {
public:
    FaultInjectingFile(FaultInjectingFileSystem& owner, std::string path, std::unique_ptr<CacheFile> inner)
        : owner_(owner)
        , path_(std::move(path))
        , inner_(std::move(inner))
    {
    }

    Status readAt(uint64_t offset, void* data, size_t length, size_t* done) override
    {
        return inner_->readAt(offset, data, length, done);
    }

    Status writeAt(uint64_t offset, const void* data, size_t length) override
    {
        bool tear = false;
        if (!owner_.allow(true, &tear)) {
            // The half goes down before denied(), because the fault hook may end the process and
            // the torn bytes must be in the inner file by then.
            if (tear) {
                owner_.noteWrite(*inner_, path_, offset, data, length / 2);
                inner_->writeAt(offset, data, length / 2);
            }
            return owner_.denied();
        }
        // Recorded before the inner write: noteWrite() reads the old bytes from the inner file,
        // which this write is about to replace.
        owner_.noteWrite(*inner_, path_, offset, data, length);
        return inner_->writeAt(offset, data, length);
    }

    Status sync() override
    {
        bool tear = false;
        if (!owner_.allow(false, &tear))
            return owner_.denied();
        // The inner file need not reach the disk: what a crash keeps is
        // decided here, from the writes since this barrier.
        owner_.noteBarrier(path_);
        return kStatusSuccess;
    }

    Status size(uint64_t* bytes) override { return inner_->size(bytes); }

    Status setSize(uint64_t bytes) override
    {
        bool tear = false;
        if (!owner_.allow(false, &tear))
            return owner_.denied();
        // Drops the file's records, so the next tracked write takes the new size as the synced
        // one.
        owner_.noteBarrier(path_);
        return inner_->setSize(bytes);
    }

private:
    FaultInjectingFileSystem& owner_;
    std::string path_;
    std::unique_ptr<CacheFile> inner_;
};

} // namespace

// Restarts the countdown and forgets earlier unsynced changes, which then count as durable. The
// operation and write totals keep running.
void FaultInjectingFileSystem::arm(uint64_t n, FaultMode mode, uint64_t seed)
{
    remaining_ = n;
    mode_ = mode;
    stopped_ = false;
    fired_ = false;
    random_.seed(seed);
    unsynced_.clear();
    unsyncedNames_.clear();
}

bool FaultInjectingFileSystem::allow(bool isWrite, bool* tearNow)
{
    ++operations_;
    writes_ += isWrite;
    *tearNow = false;
    if (stopped_)
        return false;
    if (mode_ == FaultMode::failOneWrite && !isWrite)
        return true;
    // Zero means disarmed or already fired. With n = 3 the count goes to 2 and 1, which pass, and
    // the third operation brings it to 0 and is refused.
    if (remaining_ == 0 || --remaining_ > 0)
        return true;
    fired_ = true;
    stopped_ = mode_ != FaultMode::failOneWrite;
    *tearNow = mode_ == FaultMode::tear && isWrite;
    return false;
}

// Runs for every refused operation, so after a stop the hook is called again for each later
// attempt.
Status FaultInjectingFileSystem::denied()
{
    if (onFault)
        onFault();
    return kErrIoFailed;
}

void FaultInjectingFileSystem::noteWrite(
    CacheFile& inner, const std::string& path, uint64_t offset, const void* data, size_t length)
{
    if (!tracksCrash() || length == 0)
        return;
    auto [found, fresh] = unsynced_.try_emplace(path);
    UnsyncedFile& file = found->second;
    // The size is taken only at the first write since the barrier, while the inner file still has
    // its synced length.
    if (fresh && inner.size(&file.syncedSize) != kStatusSuccess)
        file.syncedSize = 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Splits the write at unit boundaries: 600 bytes at offset 500 become pieces 500-512, 512-1024
    // and 1024-1100. A unit's old content is saved only the first time it is touched, since later
    // reads would return unsynced bytes.
    for (uint64_t at = offset; at < offset + length;) {
        uint64_t unit = at / kCrashUnit;
        uint64_t end = std::min(offset + length, (unit + 1) * kCrashUnit);
        if (!file.synced.count(unit)) {
            // Past the end of the file a unit was zeros (a crash may leave the file longer).
            std::vector<uint8_t> before(kCrashUnit, 0);
            size_t done = 0;
            inner.readAt(unit * kCrashUnit, before.data(), kCrashUnit, &done);
            file.synced.emplace(unit, std::move(before));
        }
        file.pieces.push_back({ at, std::vector<uint8_t>(bytes + (at - offset), bytes + (end - offset)) });
        at = end;
    }
}

void FaultInjectingFileSystem::settleCrash()
{
    if (!tracksCrash())
        return;
    // Names first: a name put back to what its directory last recorded takes
    // the file's writes since with it.
    for (const auto& [path, name] : unsyncedNames_) {
        if (random_() & 1)
            continue; // this change reached the disk
        // Without this the loop below would replay the file's pieces onto the restored content.
        unsynced_.erase(path);
        inner_.remove(path);
        std::unique_ptr<CacheFile> restored;
        if (name.existed && inner_.open(path, CacheFileOpen::createAlways, {}, &restored) == kStatusSuccess
            && !name.content.empty())
            restored->writeAt(0, name.content.data(), name.content.size());
    }
    unsyncedNames_.clear();
    for (auto& [path, file] : unsynced_) {
        std::unique_ptr<CacheFile> inner;
        if (inner_.open(path, CacheFileOpen::readWrite, {}, &inner) != kStatusSuccess)
            continue; // removed since: removal is ordered
        // Puts back only what lay inside the synced size: with 700 bytes, unit 0 gets 512, unit 1
        // gets 188 and later units are skipped. The size is then cut back, and a surviving piece
        // may extend it again.
        for (const auto& [unit, bytes] : file.synced)
            if (unit * kCrashUnit < file.syncedSize)
                inner->writeAt(unit * kCrashUnit, bytes.data(),
                    size_t(std::min<uint64_t>(kCrashUnit, file.syncedSize - unit * kCrashUnit)));
        inner->setSize(file.syncedSize);
        std::shuffle(file.pieces.begin(), file.pieces.end(), random_);
        for (const Piece& piece : file.pieces)
            if (random_() & 1)
                inner->writeAt(piece.offset, piece.bytes.data(), piece.bytes.size());
    }
    unsynced_.clear();
}

// Reads the inner file as it is now, then lays the saved units over it and trims it to the synced
// size. Returns false when the file can't be opened or measured.
bool FaultInjectingFileSystem::syncedContent(const std::string& path, std::vector<uint8_t>* content)
{
    std::unique_ptr<CacheFile> inner;
    uint64_t size = 0;
    if (inner_.open(path, CacheFileOpen::readOnly, {}, &inner) != kStatusSuccess
        || inner->size(&size) != kStatusSuccess)
        return false;
    content->assign(size_t(size), 0);
    size_t done = 0;
    inner->readAt(0, content->data(), content->size(), &done);
    auto found = unsynced_.find(path);
    if (found == unsynced_.end())
        return true;
    const UnsyncedFile& file = found->second;
    for (const auto& [unit, bytes] : file.synced) {
        uint64_t at = unit * kCrashUnit;
        if (at < content->size())
            std::memcpy(
                content->data() + at, bytes.data(), size_t(std::min<uint64_t>(kCrashUnit, content->size() - at)));
    }
    content->resize(size_t(std::min<uint64_t>(file.syncedSize, content->size())));
    return true;
}

void FaultInjectingFileSystem::noteNameChange(const std::string& path)
{
    // The first change since the directory's sync wins; a later one would record a state that was
    // never durable.
    if (!tracksCrash() || unsyncedNames_.count(path))
        return;
    UnsyncedName name;
    name.existed = syncedContent(path, &name.content);
    unsyncedNames_.emplace(path, std::move(name));
}

Status FaultInjectingFileSystem::open(
    const std::string& path, CacheFileOpen mode, CacheFileFlags flags, std::unique_ptr<CacheFile>* file)
{
    bool tear = false;
    bool creating = mode == CacheFileOpen::createNew || mode == CacheFileOpen::createAlways;
    if (creating && !allow(false, &tear)) {
        denied();
        return kErrFileOpenFailed;
    }
    // Must come before the inner open, which may empty an existing file whose content is needed
    // here.
    if (creating)
        noteNameChange(path);
    std::unique_ptr<CacheFile> inner;
    Status status = inner_.open(path, mode, flags, &inner);
    if (status != kStatusSuccess)
        return status;
    if (creating)
        noteBarrier(path);
    *file = std::make_unique<FaultInjectingFile>(*this, path, std::move(inner));
    return status;
}

Status FaultInjectingFileSystem::remove(const std::string& path)
{
    bool tear = false;
    if (!allow(false, &tear))
        return denied();
    // The name is noted before the barrier, because syncedContent() needs the unsynced records
    // that the barrier erases.
    noteNameChange(path);
    noteBarrier(path);
    return inner_.remove(path);
}

Status FaultInjectingFileSystem::createDirectories(const std::string& directory)
{
    return inner_.createDirectories(directory);
}

Status FaultInjectingFileSystem::syncDirectory(const std::string& directory)
{
    bool tear = false;
    if (!allow(false, &tear))
        return denied();
    // Settles only names directly inside the directory, matched as text: "a/b" is settled by "a",
    // while "a/c/d" stays pending until "a/c" is synced.
    std::erase_if(unsyncedNames_, [&](const auto& item) { return parentOf(item.first) == directory; });
    return kStatusSuccess;
}
