/*
 * Serves packet requests through a library loaded at run time. load resolves three entry points
 * and sets ready_ once the library's init has returned 0; dispatch then turns a node into a
 * request name and queues it, and a single reader thread calls the library and reports the outcome
 * to the request's sink. The queue, reading_ and stopping_ are shared under lock_, which the
 * reader lets go during the library call so that dispatch can keep queueing.
 */
#include "data/LocalFlatFile.h"

#include "common/base/Log.h"
#include "common/base/MemoryBlock.h"
#include "common/base/Utf8.h"
#include "common/registry/SettingsSchema.h"
#include "data/CacheNode.h"
#include "data/CacheNodetype.h"
#include "data/PacketRequestQueue.h"
#include "data/plugin/FlatFilePluginApi.h"

#include <cassert>
#include <dlfcn.h>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace {

// Request names longer than this are not asked for.
constexpr size_t kNameCapacity = 260;
constexpr std::u16string_view kFlatfilePrefix = u"flatfile?";
constexpr uint8_t kDatabaseRootType = 1;

// Copies the text at once, null as empty; load treats an empty path as one that is not set.
std::u16string textOf(mwValue& value)
{
    const char16_t* text = value.getString();
    return text ? std::u16string(text) : std::u16string();
}

// A node without a type is looked up by the upper 16 bits of its first id word: 0x04010002 gives
// key 0x0401.
CacheNodetype* typeOf(const CacheNode* node)
{
    return node->type ? node->type : findCacheNodetype(static_cast<uint16_t>(node->id.words[0] >> 16));
}

} // namespace

// The sink handed to the plug-in for one read: a C object whose first member
// is the call table, followed by what the program needs to place the bytes.
class LocalFlatFile::Sink {
public:
    Sink(PacketSink* fetcher, PacketRequest* record)
        : fetcher_(fetcher)
        , record_(record)
    {
    }
    ~Sink()
    {
        // take() leaves block_ null, so this drops the reference just when nobody took the block.
        if (block_)
            block_->release();
    }
    QffSink* plugin() { return &base_; }
    // The packet, with the sink's reference; null when none was allocated.
    MemoryBlock* take()
    {
        MemoryBlock* block = block_;
        block_ = nullptr;
        return block;
    }

private:
    // The cast back relies on base_ being the first member and on the class having no virtual
    // functions, so that both addresses are equal.
    static Sink* of(QffSink* sink) { return reinterpret_cast<Sink*>(sink); }
    // Nothing to free: the Sink is a local variable of read and ends with it.
    static void destroy(QffSink*) { }
    static void* allocate(QffSink* sink, size_t size)
    {
        Sink* self = of(sink);
        if (self->block_) // a second allocation replaces the first
            self->block_->release();
        // Stored even when null, so a failed second allocation leaves no pointer to the block
        // released above.
        self->block_ = self->fetcher_->allocateFor(self->record_, size);
        if (!self->block_)
            return nullptr;
        // The size asked for counts as the packet's length; read passes the block on without
        // adjusting it.
        self->block_->size = size;
        return self->block_->data;
    }
    static void release(QffSink* sink, void* address)
    {
        Sink* self = of(sink);
        // An address other than the current block's data is ignored, so the reference is not
        // dropped for a block already replaced.
        if (self->block_ && self->block_->data == address) {
            self->block_->release();
            self->block_ = nullptr;
        }
    }
    static constexpr QffSinkCalls kCalls { &Sink::destroy, &Sink::allocate, &Sink::release };

    QffSink base_ { &kCalls }; // first: the plug-in sees a QffSink
    PacketSink* fetcher_;
    PacketRequest* record_;
    MemoryBlock* block_ = nullptr;
};

LocalFlatFileSettings readLocalFlatFileSettings(mwRoot& root)
{
    LocalFlatFileSettings settings;
    settings.enabled = root.qffdbBackdoor.getBool();
    settings.libraryPath = textOf(root.qffdbDllPath);
    settings.databasePath = textOf(root.qffdbPath);
    settings.rootPath = textOf(root.qffdbRootPath);
    settings.copyrightPath = textOf(root.qffdbCopyrightPath);
    return settings;
}

LocalFlatFile::LocalFlatFile() = default;

LocalFlatFile::~LocalFlatFile()
{
    // Must come before the stop: queued requests still get their answers while the reader runs.
    drain();
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
        wake_.notify_all();
    }
    // Without a dispatch there is no thread to join; a joinable std::thread left to its destructor
    // would end the process.
    if (reader_.joinable())
        reader_.join();
}

Status LocalFlatFile::load(const LocalFlatFileSettings& settings)
{
    // loadStatus_ starts as kErrInvalidArgument and turns to success at the very end, so each
    // early return below reports failure, and later calls repeat the first outcome even with other
    // settings.
    if (loadTried_)
        return loadStatus_;
    loadTried_ = true;
    if (!settings.enabled)
        return loadStatus_;
    if (settings.libraryPath.empty() || settings.rootPath.empty() || settings.copyrightPath.empty()
        || settings.databasePath.empty()) {
        logPrintf(gErrorChannel, u"local packet database: a path is not set\n");
        return loadStatus_;
    }
    // Paths are file names: UTF-8 on this system, whatever the units.
    const std::string library = toUtf8(settings.libraryPath);
    // Kept loaded for the process, so reports name it and no call outlives it.
    library_ = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library_) {
        const char* reason = dlerror();
        logPrintf(gErrorChannel, u"local packet database: cannot load %S: %S\n", library.c_str(),
            reason ? reason : "unknown error");
        return loadStatus_;
    }
    init_ = dlsym(library_, QFF_INIT_SYMBOL);
    readRoot_ = dlsym(library_, QFF_READ_ROOT_SYMBOL);
    readPacket_ = dlsym(library_, QFF_READ_PACKET_SYMBOL);
    if (!init_ || !readRoot_ || !readPacket_) {
        logPrintf(gErrorChannel, u"local packet database: %S lacks its entry points\n", library.c_str());
        // Because of RTLD_NODELETE this gives up the handle but leaves the library mapped.
        dlclose(library_);
        library_ = init_ = readRoot_ = readPacket_ = nullptr;
        return loadStatus_;
    }
    const std::string database = toUtf8(settings.databasePath);
    const std::string root = toUtf8(settings.rootPath);
    const std::string copyright = toUtf8(settings.copyrightPath);
    const int32_t initialised
        = reinterpret_cast<QffWinInitCall>(init_)(database.c_str(), root.c_str(), copyright.c_str());
    if (initialised != 0) {
        logPrintf(gErrorChannel, u"local packet database: %S refused the database (%d)\n", library.c_str(),
            static_cast<int>(initialised));
        dlclose(library_);
        library_ = init_ = readRoot_ = readPacket_ = nullptr;
        return loadStatus_;
    }
    loadStatus_ = kStatusSuccess;
    // Stored after the entry points: a dispatching thread that reads true here also sees readRoot_
    // and readPacket_ filled in.
    ready_.store(true);
    return loadStatus_;
}

bool LocalFlatFile::ready() const
{
    return ready_.load();
}

Status LocalFlatFile::dispatch(PacketRequest* record, PacketSink* sink)
{
    if (!ready())
        return kErrInvalidArgument;
    Waiting request { record, sink, {} };
    CacheNodetype* type = typeOf(record->node);
    // A database root is queued with an empty name, which read takes as the sign to call the root
    // entry point.
    if (!type || type->type() != kDatabaseRootType) {
        char16_t name[kNameCapacity] = {};
        if (!type || !type->requestName(record->node->id, name, kNameCapacity))
            return kErrInvalidArgument;
        std::u16string_view text(name);
        if (text.substr(0, kFlatfilePrefix.size()) == kFlatfilePrefix)
            text.remove_prefix(kFlatfilePrefix.size());
        request.name = toUtf8(text);
        // A name that was nothing but the prefix is refused, since read would mistake it for the
        // database root.
        if (request.name.empty())
            return kErrInvalidArgument;
    }
    std::lock_guard<std::mutex> hold(lock_);
    if (stopping_)
        return kErrInvalidArgument;
    // Checked under lock_, so two threads dispatching at once cannot both start a reader. The new
    // thread waits for the lock in run until this call returns.
    if (!reader_.joinable()) {
        try {
            reader_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            logPrintf(gErrorChannel, u"could not spawn qff reader thread\n");
            ready_.store(false); // requests go to the network from now on
            return kErrInvalidArgument;
        }
    }
    waiting_.push_back(std::move(request));
    wake_.notify_all();
    return kStatusSuccess;
}

void LocalFlatFile::drain()
{
    std::unique_lock<std::mutex> hold(lock_);
    // Both conditions are needed: run pops a request before serving it, so the list can be empty
    // while the last one is still being read.
    idle_.wait(hold, [&] { return waiting_.empty() && !reading_; });
}

void LocalFlatFile::run()
{
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        wake_.wait(hold, [&] { return !waiting_.empty() || stopping_; });
        // Stopping alone does not end the loop; requests still queued are served first.
        if (waiting_.empty())
            return;
        Waiting request = std::move(waiting_.front());
        waiting_.pop_front();
        reading_ = true;
        hold.unlock();
        read(request);
        // Counted before reading_ is cleared, so once drain returns the count includes the last
        // request served.
        served_.fetch_add(1);
        hold.lock();
        reading_ = false;
        if (waiting_.empty())
            idle_.notify_all();
    }
}

void LocalFlatFile::read(const Waiting& request)
{
    Sink sink(request.sink, request.record);
    int32_t ignored = 0;
    const int32_t result = request.name.empty()
        ? reinterpret_cast<QffWinReadRootCall>(readRoot_)(sink.plugin(), &ignored)
        : reinterpret_cast<QffWinReadPacketCall>(readPacket_)(request.name.c_str(), sink.plugin(), &ignored);
    MemoryBlock* body = sink.take();
    Status status = kStatusSuccess;
    // A failure code outweighs an allocated block: the block is released and the sink gets null.
    if (result != 0) {
        status = kErrFileNotFound; // the plug-in has no such packet: permanent
        if (body)
            body->release();
        body = nullptr;
    } else if (!body) {
        status = kErrNoMemory; // a read that allocated nothing
    }
    // Runs on the reader thread without lock_, so the sink may dispatch again from here. It must
    // not call drain, which would wait for this very call to end.
    request.sink->onPacketArrived(request.record, status, body);
    if (body)
        body->release();
}

Status loadLocalFlatFile(mwRoot& root, LocalFlatFile& plugin)
{
    assert(onRegistryThread());
    const LocalFlatFileSettings settings = readLocalFlatFileSettings(root);
    // Switched off is a success here, while load returns kErrInvalidArgument for it. Returning
    // before load also leaves loadTried_ unset, so a later call with the setting on can still load
    // the library.
    if (!settings.enabled)
        return kStatusSuccess;
    const Status status = plugin.load(settings);
    if (status != kStatusSuccess)
        root.qffdbBackdoor.setBool(false);
    return status;
}
