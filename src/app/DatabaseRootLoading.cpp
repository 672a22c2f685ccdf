#include "app/DatabaseRootLoading.h"

#include "app/AppMain.h"
#include "app/UiFacade.h"
#include "common/base/Log.h"
#include "common/registry/Arena.h"
#include "common/registry/Value.h"
#include "data/DatabaseRoot.h"
#include "data/DatabaseRootLoadSettings.h"
#include "data/NodeCache.h"
#include "data/PacketFetcher.h"
#include "platform/waker/Waker.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace {

const DatabaseRoot* gDatabaseRoot = nullptr;

constexpr win::UINT kRootStopBox = 0x10 | 0x40000 | 0x10000; // stop icon, topmost, foreground

// While the main thread waits for the database root, nothing reads its
// waker, through which SIGINT and SIGTERM ask for the exit: this watch does,
// and on an exit request abandons the fetcher's blocking requests, so a
// server that accepts and never answers cannot hold start-up (and the
// signal) for minutes. Wakes it takes for other reasons are given back when
// it ends.
class ExitWatch {
public:
    explicit ExitWatch(PacketFetcher* fetcher)
        : fetcher_(fetcher)
        , stop_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        if (fetcher_ != nullptr && stop_ >= 0)
            thread_ = std::thread([this] { run(); });
    }
    ~ExitWatch()
    {
        if (thread_.joinable()) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = write(stop_, &one, sizeof one);
            thread_.join();
        }
        if (stop_ >= 0)
            close(stop_);
        if (tookWakes_)
            mainThreadWaker().wake();
        if (fetcher_ != nullptr)
            fetcher_->abandonBlockingRequests(false);
    }
    ExitWatch(const ExitWatch&) = delete;
    ExitWatch& operator=(const ExitWatch&) = delete;

private:
    void run()
    {
        Waker& waker = mainThreadWaker();
        for (;;) {
            // The request may have come before the watch began.
            if (exitRequestedBySignal()) {
                fetcher_->abandonBlockingRequests(true);
                return;
            }
            pollfd watched[2] = { { stop_, POLLIN, 0 }, { waker.fd(), POLLIN, 0 } };
            if (poll(watched, waker.fd() >= 0 ? 2 : 1, -1) < 0)
                continue; // EINTR: the signal's own handler ran on this thread
            if (watched[0].revents != 0)
                return;
            if (watched[1].revents != 0)
                tookWakes_ = waker.drain() > 0 || tookWakes_;
        }
    }

    PacketFetcher* fetcher_;
    int stop_;
    bool tookWakes_ = false; // read by the destructor after the join
    std::thread thread_;
};

} // namespace

Status loadProgramDatabaseRoot(NodeCache& cache, mwValue* root)
{
    gDatabaseRoot = nullptr;
    mwArena* arena = currentArena();
    DatabaseRootLoadSettings settings;
    if (arena != nullptr && arena->rootBlock != nullptr)
        settings = readDatabaseRootLoadSettings(*arena->rootBlock);
    Status status = kStatusSuccess;
    DatabaseRootFailure failure = DatabaseRootFailure::None;
    {
        ExitWatch watch(cache.fetcher());
        gDatabaseRoot = loadDatabaseRoot(cache, root, settings, &status, &failure);
    }
    if (gDatabaseRoot != nullptr)
        return kStatusSuccess;
    if (exitRequestedBySignal()) {
        logPrintf(gNoticeChannel, u"exit requested while the database root loaded\n");
        return 0xE0000001; // asked to end: no box
    }
    if (failure == DatabaseRootFailure::Internal) {
        showErrorBox(40043, 40045, kRootStopBox);
    } else {
        std::u16string host;
        if (mwValue* value = root != nullptr ? root->find(u"server.host") : nullptr;
            value != nullptr && value->kind() == mwKind::String && value->getString() != nullptr)
            host = value->getString();
        showErrorBox(40044, 40045, kRootStopBox, { host });
    }
    return 0xE0000001;
}

const DatabaseRoot* programDatabaseRoot()
{
    return gDatabaseRoot;
}
