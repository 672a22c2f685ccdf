// The fetcher's paths, each against a real disk cache and a scripted
// loopback server: where a node's bytes come from, what is stored, and
// whether a failure is for the run or only for this attempt.
#include "data/PacketRequestQueue.h"
#include "data/fetcher/FetcherHarness.h"
#include "net/LoopbackServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <ostream>
#include <thread>

namespace {

using namespace fetchtest;

// Refuses and Silent are different failures to the fetcher: the first fails while connecting, the
// second takes the request and lets the response time-out run out.
enum class Peer { Answers, Refuses, Silent };

// A loopback server that answers every request with reply, or a refusing
// port, or a server that never answers. The server comes last: its threads
// read the other members until it is gone.
struct Server {
    Server(Peer peer, std::string reply)
        : peer(peer)
        , reply(std::move(reply))
        , loopback([this](const ReceivedRequest&, size_t) {
            // Runs on the server's threads. this-> is needed because the constructor's parameters
            // have the same names as the members, and the parameter reply has already been moved
            // from.
            Reply answer;
            if (this->peer == Peer::Silent)
                answer.silent = true;
            else
                answer.bytes = this->reply;
            return answer;
        })
    {
    }
    // Both ends exist in each row and only the port handed out differs, so with Refuses the
    // loopback server runs but is never contacted.
    uint16_t port() const { return peer == Peer::Refuses ? refusing.port() : loopback.port(); }
    // Counts what reached the loopback server. Attempts on the refusing port leave no trace here,
    // so the tests do not compare the count for Refuses.
    size_t requests() { return loopback.received().size(); }

    // Const, because the server's threads read peer and reply without a lock.
    const Peer peer;
    const std::string reply;
    RefusingPort refusing;
    LoopbackServer loopback;
};

// One row: what the disk and the server hold before the load, then what the node, the disk and the
// server must show after it.
struct QueuedCase {
    const char* name;
    uint8_t type;
    const char* onDisk; // null: not in the disk cache
    Peer peer;
    std::string reply;
    bool enableNetwork;
    const char* loaded; // null: no referent
    // Tells two empty results apart: true means the node is given up for the run, false with a
    // null loaded means it may be asked for again.
    bool failed;
    const char* storedAfter; // null: nothing stored
    size_t serverRequests;
};

// Test listings name a row, not its bytes.
void PrintTo(const QueuedCase& row, std::ostream* out)
{
    *out << row.name;
}

class QueuedPath : public ::testing::TestWithParam<QueuedCase> { };

TEST_P(QueuedPath, LoadsFromTheRightPlaceAndStoresWhatItShould)
{
    const QueuedCase& row = GetParam();
    Server server(row.peer, row.reply);
    FetcherSettings settings = loopbackSettings(server.port());
    settings.enableNetwork = row.enableNetwork;
    Rig rig(settings);
    CacheNode* node = rig.node(row.type, 7);
    // Seeded before the first frame, so the fetcher's first look at the disk already finds the
    // copy.
    if (row.onDisk)
        rig.store(node->id, row.onDisk);

    // A refused node neither loads nor fails, so that row goes through all 40 frames before this
    // returns null.
    void* referent = rig.frameUntilSettled(node);

    if (row.loaded) {
        EXPECT_EQ(referentText(referent), row.loaded);
    } else {
        EXPECT_EQ(referent, nullptr);
    }
    EXPECT_EQ(node->has(kNodeFailed), row.failed);
    if (row.storedAfter) {
        EXPECT_EQ(rig.stored(node->id).value_or("<none>"), row.storedAfter);
    } else {
        EXPECT_FALSE(rig.stored(node->id).has_value());
    }
    if (row.peer != Peer::Refuses) {
        EXPECT_EQ(server.requests(), row.serverRequests);
    }
    rig.fetcher->flushDiskWrites();
    // Both conditions matter: an unstored type loads but has no entry to keep, and a failed node
    // has neither.
    EXPECT_EQ(rig.fetcher->hasOpenEntry(node), row.loaded && row.storedAfter) << "a loaded node keeps its entry open";
}

// The disk, server and fall-back texts differ, so the loaded text shows where the bytes came from.
// A 404 and an empty 200 both set failed after one request, while a refused connection does not.
// "Xbroken" begins with X and cannot be built, so one request follows and "server copy" takes its
// place on disk. For the network-first type a 503 costs one request and then loads "old copy",
// which stays stored.
INSTANTIATE_TEST_SUITE_P(Fetcher, QueuedPath,
    ::testing::Values(QueuedCase { "DiskHit", kPlainType, "disk copy", Peer::Answers,
                          LoopbackServer::answer(200, "server copy"), true, "disk copy", false, "disk copy", 0 },
        QueuedCase { "MissFetchedAndStored", kPlainType, nullptr, Peer::Answers,
            LoopbackServer::answer(200, "server copy"), true, "server copy", false, "server copy", 1 },
        QueuedCase { "UnstoredTypeLoadsWithoutStoring", kUnstoredType, nullptr, Peer::Answers,
            LoopbackServer::answer(200, "server copy"), true, "server copy", false, nullptr, 1 },
        QueuedCase { "NotFoundFailsForTheRun", kPlainType, nullptr, Peer::Answers, LoopbackServer::answer(404, "gone"),
            true, nullptr, true, nullptr, 1 },
        QueuedCase {
            "RefusedConnectionIsAskedAgain", kPlainType, nullptr, Peer::Refuses, "", true, nullptr, false, nullptr, 0 },
        QueuedCase { "NetworkOffMissFails", kPlainType, nullptr, Peer::Answers,
            LoopbackServer::answer(200, "server copy"), false, nullptr, true, nullptr, 0 },
        QueuedCase { "NetworkOffHitLoads", kPlainType, "disk copy", Peer::Answers,
            LoopbackServer::answer(200, "server copy"), false, "disk copy", false, "disk copy", 0 },
        QueuedCase { "UndecodableDiskCopyIsReplacedFromTheServer", kPlainType, "Xbroken", Peer::Answers,
            LoopbackServer::answer(200, "server copy"), true, "server copy", false, "server copy", 1 },
        QueuedCase { "NetworkFirstTypeReplacesItsDiskCopy", kNetworkFirstType, "old copy", Peer::Answers,
            LoopbackServer::answer(200, "fresh copy"), true, "fresh copy", false, "fresh copy", 1 },
        QueuedCase { "NetworkFirstTypeFallsBackToItsDiskCopy", kNetworkFirstType, "old copy", Peer::Answers,
            LoopbackServer::answer(503, "busy"), true, "old copy", false, "old copy", 1 },
        QueuedCase { "EmptyAnswerIsNoPacket", kPlainType, nullptr, Peer::Answers, LoopbackServer::answer(200, ""), true,
            nullptr, true, nullptr, 1 }),
    [](const ::testing::TestParamInfo<QueuedCase>& info) { return info.param.name; });

// The local packet database's stand-in: answers every request from its own
// reader thread, like the plug-in.
class FakeLocalSource final : public LocalPacketSource {
public:
    // With ready false the fetcher is given a source it must pass over; such rows expect no
    // dispatch.
    explicit FakeLocalSource(bool ready)
        : ready_(ready)
    {
    }
    ~FakeLocalSource() override
    {
        // A std::thread destroyed while still joinable ends the program, so each reader is joined
        // first.
        for (std::thread& reader : readers_)
            reader.join();
    }
    bool ready() const override { return ready_; }
    // Returns before the answer exists: success means only that the request was accepted. record
    // and sink are used later on the reader thread, so both must stay valid until
    // onPacketArrived() is called.
    Status dispatch(PacketRequest* record, PacketSink* sink) override
    {
        dispatched.fetch_add(1);
        // Guards readers_, since nothing here limits dispatch() to one calling thread.
        std::lock_guard<std::mutex> hold(lock_);
        readers_.emplace_back([record, sink] {
            const std::string bytes = "local copy";
            // The sink provides the memory, so the fetcher decides how the body is laid out; the
            // source only fills it.
            MemoryBlock* body = sink->allocateFor(record, bytes.size());
            if (body) {
                std::memcpy(body->data, bytes.data(), bytes.size());
                // The referent is built from size bytes, so it is set to the 10 that were copied.
                body->size = bytes.size();
            }
            // Reported on both outcomes: without a body the record still ends, with kErrNoMemory,
            // and the blocked caller is not left waiting.
            sink->onPacketArrived(record, body ? kStatusSuccess : kErrNoMemory, body);
            // Drops the reader's own reference, and only after the sink has had its chance to use
            // the body.
            if (body)
                body->release();
        });
        return kStatusSuccess;
    }
    std::atomic<int> dispatched { 0 };

private:
    bool ready_;
    std::mutex lock_;
    std::vector<std::thread> readers_;
};

// Like QueuedCase, with two more inputs: a local source that may be ready, and the response
// time-out that ends a wait on a silent server.
struct BlockingCase {
    const char* name;
    uint8_t type;
    const char* onDisk;
    Peer peer;
    std::string reply;
    bool enableNetwork;
    bool localSource; // the plug-in is loaded and initialised
    // The silent rows use 0.3 in place of 10, so that they reach the time-out soon.
    double responseTimeout;
    const char* loaded;
    bool failed;
    const char* storedAfter;
    size_t serverRequests;
};

// Test listings name a row, not its bytes.
void PrintTo(const BlockingCase& row, std::ostream* out)
{
    *out << row.name;
}

class BlockingPath : public ::testing::TestWithParam<BlockingCase> { };

TEST_P(BlockingPath, ReturnsWithTheNodeLoadedOrSettled)
{
    const BlockingCase& row = GetParam();
    Server server(row.peer, row.reply);
    // Declared before the rig, which keeps only a pointer to it, so it is destroyed after the rig.
    FakeLocalSource local(row.localSource);
    FetcherSettings settings = loopbackSettings(server.port());
    settings.enableNetwork = row.enableNetwork;
    settings.responseTimeout = row.responseTimeout;
    Rig rig(settings, &local);
    CacheNode* node = rig.node(row.type, 11);
    if (row.onDisk)
        rig.store(node->id, row.onDisk);

    // No frame is drawn in this test: this one call has to fetch, build and settle the node by
    // itself.
    void* referent = rig.cache.getReferentBlocking(node, 0);

    if (row.loaded) {
        EXPECT_EQ(referentText(referent), row.loaded);
    } else {
        EXPECT_EQ(referent, nullptr);
    }
    // False together with a null referent is the time-out case, where a later request may still
    // succeed.
    EXPECT_EQ(node->has(kNodeFailed), row.failed);
    EXPECT_FALSE(node->has(kNodeRequested)) << "the request ended before the call returned";
    if (row.storedAfter) {
        EXPECT_EQ(rig.stored(node->id).value_or("<none>"), row.storedAfter);
    } else {
        EXPECT_FALSE(rig.stored(node->id).has_value());
    }
    if (row.peer != Peer::Refuses) {
        EXPECT_EQ(server.requests(), row.serverRequests);
    }
    // The disk is asked before the local source, so a ready source is used exactly once, and only
    // when there is no disk copy.
    EXPECT_EQ(local.dispatched.load(), row.localSource && !row.onDisk ? 1 : 0);
}

// With the network off a ready local source still loads the node, and with the network on it wins,
// leaving the server at 0 requests; its bytes are stored like a download. A silent server without
// a disk copy gives null but not failed, unlike a 404. With "old root" on disk the network-first
// type sends one request, waits out 0.3 and loads the old copy; a refused connection leads to the
// same copy.
INSTANTIATE_TEST_SUITE_P(Fetcher, BlockingPath,
    ::testing::Values(
        BlockingCase { "DiskHit", kPlainType, "disk copy", Peer::Answers, LoopbackServer::answer(200, "server copy"),
            true, false, 10, "disk copy", false, "disk copy", 0 },
        BlockingCase { "MissFetchedAndStored", kPlainType, nullptr, Peer::Answers,
            LoopbackServer::answer(200, "server copy"), true, false, 10, "server copy", false, "server copy", 1 },
        BlockingCase { "NotFoundFails", kPlainType, nullptr, Peer::Answers, LoopbackServer::answer(404, "gone"), true,
            false, 10, nullptr, true, nullptr, 1 },
        BlockingCase { "NetworkOffMissFails", kPlainType, nullptr, Peer::Answers,
            LoopbackServer::answer(200, "server copy"), false, false, 10, nullptr, true, nullptr, 0 },
        BlockingCase { "NetworkOffWithLocalSourceLoads", kPlainType, nullptr, Peer::Answers,
            LoopbackServer::answer(200, "server copy"), false, true, 10, "local copy", false, "local copy", 0 },
        BlockingCase { "LocalSourceWinsOverTheNetwork", kPlainType, nullptr, Peer::Answers,
            LoopbackServer::answer(200, "server copy"), true, true, 10, "local copy", false, "local copy", 0 },
        BlockingCase { "SilentServerWithoutCopyReturns", kPlainType, nullptr, Peer::Silent, "", true, false, 0.3,
            nullptr, false, nullptr, 1 },
        BlockingCase { "SilentServerFallsBackToTheDiskCopy", kNetworkFirstType, "old root", Peer::Silent, "", true,
            false, 0.3, "old root", false, "old root", 1 },
        BlockingCase { "RefusedServerFallsBackToTheDiskCopy", kNetworkFirstType, "old root", Peer::Refuses, "", true,
            false, 10, "old root", false, "old root", 0 },
        BlockingCase { "NetworkFirstTypeTakesTheFreshCopy", kNetworkFirstType, "old root", Peer::Answers,
            LoopbackServer::answer(200, "new root"), true, false, 10, "new root", false, "new root", 1 }),
    [](const ::testing::TestParamInfo<BlockingCase>& info) { return info.param.name; });

// A frame queues the node; before the worker takes that record, a blocking
// request finds the node gone from the server. The queued record must not
// ask the server again: the node failed for the run.
TEST(QueuedPathAfterFailure, RecordQueuedBeforeAFailureIsNotSent)
{
    Server server(Peer::Answers, LoopbackServer::answer(404, "gone"));
    Rig rig(loopbackSettings(server.port()));
    CacheNode* node = rig.node(kPlainType, 13);

    // Queues the node and nothing more: no frame has been drawn, so the worker has not been handed
    // the record.
    EXPECT_EQ(rig.cache.getReferent(node, 0), nullptr);
    // Overtakes the queued record and spends the single request the server should see; the 404
    // marks the node failed.
    EXPECT_EQ(rig.cache.getReferentBlocking(node, 0), nullptr);
    ASSERT_TRUE(node->has(kNodeFailed));
    // Four frames give the worker repeated chances to send the stale record. The wait is expected
    // to time out each time, so its result is ignored.
    for (int frame = 0; frame < 4; ++frame) {
        rig.cache.updateFrame();
        rig.fetcher->waitForDeliveries(1, 0.05);
    }

    // The one request is the blocking call's; a second would be the queued record going out.
    EXPECT_EQ(server.requests(), 1u);
    EXPECT_TRUE(node->has(kNodeFailed));
}

// A connection that records what it is asked to send and answers 404 at once,
// on the sending thread.
class RecordingConnection final : public mwHttpServer {
public:
    // Copies of what was asked for, since the request itself is released before send() returns.
    struct Sent {
        std::u16string url;
        std::vector<std::string> headers;
    };
    // The log and its lock belong to the caller and must outlive the connection. Several
    // connections of one rig may share them.
    RecordingConnection(std::u16string_view host, uint16_t port, BufferAllocator* allocator, std::vector<Sent>* log,
        std::mutex* logLock)
        : mwHttpServer(host, port, allocator)
        , log_(log)
        , logLock_(logLock)
    {
    }
    HttpRequest* createRequest(uint32_t verb, std::u16string_view url, uintptr_t userValue) override
    {
        return new HttpRequest(verb, url, userValue);
    }
    Status send(HttpRequest* request, HttpCompletion* completion, uintptr_t data) override
    {
        // Read before complete(), after which the request's contents can no longer be relied on.
        Sent sent { request->getUrl(), {} };
        for (size_t i = 0; i < request->getRequestHeaderCount(); ++i)
            sent.headers.push_back(*request->getRequestHeader(i));
        {
            // The inner scope lets go of the lock before complete() runs the fetcher's completion,
            // which may itself send and come back here.
            std::lock_guard<std::mutex> hold(*logLock_);
            log_->push_back(std::move(sent));
        }
        // The completion has to be in place before complete(), which calls it.
        request->setCompletion(completion, data);
        request->setStatus(foldHttpStatus(404));
        // The answer arrives while the fetcher is still inside send(), so a blocking request has
        // its 404 without another thread taking part.
        request->complete();
        // send() takes over the caller's reference on the request; this ends it.
        request->release();
        // The 404 went through the completion. The return value says only that the request was
        // taken.
        return kStatusSuccess;
    }

private:
    std::vector<Sent>* log_;
    std::mutex* logLock_;
};

// Gathers the requests of all the connections a rig makes. The maker holds this, so a Recorder is
// declared before its Rig and outlives it.
struct Recorder {
    Rig::ConnectionMaker maker()
    {
        return [this](std::u16string_view host, uint16_t port, BufferAllocator* allocator) {
            made.fetch_add(1);
            // Handed to the caller, which owns it from here; nothing in Recorder deletes it.
            return new RecordingConnection(host, port, allocator, &sent, &lock);
        };
    }
    std::vector<RecordingConnection::Sent> sent;
    std::mutex lock;
    std::atomic<int> made { 0 };
};

std::u16string widen(const std::string& text)
{
    // Widens byte by byte, which is right only for ASCII such as the hexadecimal paths used here.
    return std::u16string(text.begin(), text.end());
}

// The expected URL has three forms: the path with its slash, an exact text in url, or, with
// neither given, the path without its slash.
struct UrlCase {
    const char* name;
    const char16_t* host;
    uint8_t type;
    const char16_t* cookies[4]; // name, value, name 1, value 1
    bool slashPrefix; // the URL is "/" + the default request name
    const char16_t* url; // else exactly this
    const char* cookieLine; // null: no cookie line at all
};

// Test listings name a row, not its bytes.
void PrintTo(const UrlCase& row, std::ostream* out)
{
    *out << row.name;
}

class RequestUrl : public ::testing::TestWithParam<UrlCase> { };

TEST_P(RequestUrl, IsBuiltFromHostTextRequestNameAndCookies)
{
    const UrlCase& row = GetParam();
    Recorder recorder;
    // Port 80 is never dialled, because the recording connection takes the place of the HTTP
    // client.
    FetcherSettings settings = loopbackSettings(80);
    settings.host = row.host;
    settings.cookieName = row.cookies[0];
    settings.cookieValue = row.cookies[1];
    settings.cookieName1 = row.cookies[2];
    settings.cookieValue1 = row.cookies[3];
    Rig rig(settings, nullptr, recorder.maker());
    CacheNode* node = rig.node(row.type, 3);

    // The result is of no interest, as each request ends in a 404. What counts is that the request
    // is in the log when the call returns.
    rig.cache.getReferentBlocking(node, 0);

    // Asserted rather than expected, because the checks below read element 0.
    ASSERT_EQ(recorder.sent.size(), 1u);
    const std::string path = pathOf(node->id);
    // For a path "/x", slashPrefix expects "/x"; a host that ends in a slash expects "x", since
    // the slash is already there; a name with its own slash is compared with url.
    const std::u16string expected = row.slashPrefix ? widen(path) : row.url ? row.url : widen(path.substr(1));
    EXPECT_EQ(recorder.sent[0].url, expected);
    std::string cookie;
    // rfind() with position 0 is a starts-with test. With no such header cookie stays empty, which
    // is what a null cookieLine expects.
    for (const std::string& line : recorder.sent[0].headers)
        if (line.rfind("Cookie:", 0) == 0)
            cookie = line;
    if (row.cookieLine) {
        EXPECT_EQ(cookie, row.cookieLine);
    } else {
        EXPECT_EQ(cookie, "");
    }
}

// The first cookie pair decides whether there is a line at all: b=2 alone sends none. The second
// is added only when complete, so a=1 with an empty value for b gives a and State, with b left
// out. The expected text includes the line end, because the header is stored with it.
INSTANTIATE_TEST_SUITE_P(Fetcher, RequestUrl,
    ::testing::Values(
        UrlCase { "SlashBeforeTheName", u"data.example", kPlainType, { u"", u"", u"", u"" }, true, nullptr, nullptr },
        UrlCase { "HostEndingInSlashTakesTheNameAlone", u"data.example/", kPlainType, { u"", u"", u"", u"" }, false,
            nullptr, nullptr },
        UrlCase { "NameWithSlashIsSentUnchanged", u"data.example", kSlashNameType, { u"", u"", u"", u"" }, false,
            u"/abs/name", nullptr },
        UrlCase { "SecondPairAloneSendsNoCookie", u"data.example", kPlainType, { u"", u"", u"b", u"2" }, true, nullptr,
            nullptr },
        UrlCase { "BothPairsAndState", u"data.example", kPlainType, { u"a", u"1", u"b", u"2" }, true, nullptr,
            "Cookie: $Version=\"0\"; a=\"1\"; b=\"2\"; State=\"1\"\r\n" },
        UrlCase { "IncompleteSecondPairIsLeftOut", u"data.example", kPlainType, { u"a", u"1", u"b", u"" }, true,
            nullptr, "Cookie: $Version=\"0\"; a=\"1\"; State=\"1\"\r\n" }),
    [](const ::testing::TestParamInfo<UrlCase>& info) { return info.param.name; });

TEST(FetcherConnections, CountIsLimitedToOneToFour)
{
    // Counts from 1 to 4 are taken as they are; 0 becomes 1 and 7 becomes 4. A negative count ends
    // at the upper limit, so -1 gives 4 and not 1.
    const struct {
        int32_t numServers;
        size_t connections;
    } rows[] = { { 0, 1 }, { 1, 1 }, { 3, 3 }, { 4, 4 }, { 7, 4 }, { -1, 4 } };
    for (const auto& row : rows) {
        Recorder recorder;
        FetcherSettings settings = loopbackSettings(80);
        settings.numServers = row.numServers;
        Rig rig(settings, nullptr, recorder.maker());
        // The connections exist as soon as the rig is built; no frame or request is needed to make
        // them.
        EXPECT_EQ(rig.fetcher->connectionCount(), row.connections) << "numServers " << row.numServers;
    }
}

// A download that arrives from the old server is stored under the old
// server's source, and the next request goes to the new server.
TEST(FetcherServerChange, ConnectionsAndSourceMoveTogether)
{
    Server first(Peer::Answers, LoopbackServer::answer(200, "from first"));
    Server second(Peer::Answers, LoopbackServer::answer(200, "from second"));
    FetcherSettings settings = loopbackSettings(first.port());
    Rig rig(settings);
    // Kept from before the change, since currentSource() gives only the present one and the early
    // download has to be looked up under the old.
    const uint16_t firstSource = rig.fetcher->currentSource();
    CacheNode* early = rig.node(kPlainType, 1);
    CacheNode* late = rig.node(kPlainType, 2);

    EXPECT_EQ(rig.cache.getReferent(early, 0), nullptr);
    rig.cache.updateFrame(); // the worker sends it to the first server
    // The download has finished but is not delivered, as delivery takes a frame. That leaves the
    // gap into which the new settings are published.
    ASSERT_TRUE(rig.fetcher->waitForDeliveries(1, 10.0));
    settings.port = second.port();
    rig.publish(settings);
    rig.cache.updateFrame(); // the change is seen, then the download delivered

    const uint16_t secondSource = rig.fetcher->currentSource();
    // Without a new source, packets of the two servers would share keys in the disk cache.
    EXPECT_NE(secondSource, firstSource);
    EXPECT_EQ(referentText(rig.cache.getReferent(early, 0)), "from first");
    // The bytes are filed under the server they came from, not the one in use at delivery; the
    // next check shows they are not filed under both.
    EXPECT_EQ(rig.stored(early->id, firstSource).value_or("<none>"), "from first");
    EXPECT_FALSE(rig.stored(early->id, secondSource).has_value());

    // Not asked for until now, so its whole path runs against the new server.
    EXPECT_EQ(referentText(rig.frameUntilSettled(late)), "from second");
    EXPECT_EQ(rig.stored(late->id, secondSource).value_or("<none>"), "from second");
    // One request each: the change neither repeats the early download nor sends the late one to
    // the old server.
    EXPECT_EQ(first.requests(), 1u);
    EXPECT_EQ(second.requests(), 1u);
    EXPECT_EQ(rig.fetcher->connectionCount(), 1u);
}

// Disk loads of one pass stop once the pass budget is spent; building a
// referent costs a millisecond on the test clock.
TEST(FetcherBudget, DiskLoadsStopAtThePassBudget)
{
    // The budget is checked between loads, not during one. With 2.5 ms, loads end at 1, 2 and 3
    // ms: at 2 ms there is still time, at 3 ms there is none, so 3 run and ten nodes take passes
    // of 3, 3, 3 and 1. With two processors and 1.5 ms the second load ends past the limit, so 2
    // run.
    const struct {
        double loadTimeLimit;
        double mpLoadTimeLimit;
        int32_t processors;
        uint32_t perPass;
    } rows[] = {
        { 0.0025, 1.0, 1, 3 }, // the third load ends past 2.5 ms
        { 0.0005, 1.0, 0, 1 }, // one load always runs
        { 1.0, 1.0, 1, 10 }, { 1.0, 0.0015, 2, 2 }, // more than one processor: the mp limit
    };
    constexpr uint32_t kNodes = 10;
    for (const auto& row : rows) {
        // Every packet is on disk, so this connection is there to show that nothing was sent.
        Recorder recorder;
        FetcherSettings settings = loopbackSettings(80);
        settings.loadTimeLimit = row.loadTimeLimit;
        settings.mpLoadTimeLimit = row.mpLoadTimeLimit;
        // Set far above what the loads take, so that only the load limit can end a pass.
        settings.loadSetupLimit = settings.mpLoadSetupLimit = 1.0;
        settings.numProcessors = row.processors;
        Rig rig(settings, nullptr, recorder.maker());
        // Without this, builds would take no time on the rig's clock and the budget would never
        // run out.
        setDecodeClock(&rig.clock);
        std::vector<CacheNode*> nodes;
        for (uint32_t i = 0; i < kNodes; ++i) {
            nodes.push_back(rig.node(kPlainType, 100 + i));
            rig.store(nodes.back()->id, "copy " + std::to_string(i));
        }
        uint32_t loadedBefore = 0;
        // The bound of 20 passes ends the loop even if the fetcher stops making progress; the
        // count after the loop then fails.
        for (uint32_t pass = 0; loadedBefore < kNodes && pass < 2 * kNodes; ++pass) {
            // Asked again in each pass, as a frame would: nodes left over from the last pass must
            // be wanted to be loaded in this one.
            for (CacheNode* node : nodes)
                rig.cache.getReferent(node, 0);
            rig.cache.updateFrame();
            uint32_t loaded = 0;
            for (CacheNode* node : nodes)
                loaded += node->has(kNodeLoaded) ? 1 : 0;
            // The last pass has only the remainder: at 3 a pass, 9 are loaded before the fourth
            // and 1 is left.
            EXPECT_EQ(loaded - loadedBefore, std::min(row.perPass, kNodes - loadedBefore))
                << "pass " << pass << " limit " << row.loadTimeLimit;
            loadedBefore = loaded;
        }
        EXPECT_EQ(loadedBefore, kNodes);
        EXPECT_GT(rig.mainThreadWakes.load(), 0);
        EXPECT_EQ(recorder.sent.size(), 0u);
        // The clock is a member of the rig, which ends with this round, while the node types go on
        // to the next.
        setDecodeClock(nullptr);
    }
}

// A connection that keeps every request it is asked to send until the test
// answers it; what is never answered fails when the connection goes.
class HoldingConnection final : public mwHttpServer {
public:
    using mwHttpServer::mwHttpServer;
    ~HoldingConnection() override
    {
        // Answered requests left a null in their slot and are skipped. The others must still be
        // completed, or the fetcher would keep waiting for them.
        for (HttpRequest* request : held_)
            if (request)
                finish(request, kErrConnectFailed, nullptr);
    }
    HttpRequest* createRequest(uint32_t verb, std::u16string_view url, uintptr_t userValue) override
    {
        return new HttpRequest(verb, url, userValue);
    }
    Status send(HttpRequest* request, HttpCompletion* completion, uintptr_t data) override
    {
        // Called before the lock is taken and before the request is counted, so the callback may
        // use sentCount() and sees the number sent earlier.
        if (onSend)
            onSend();
        request->setCompletion(completion, data);
        std::lock_guard<std::mutex> hold(lock_);
        // The connection takes over the request here and releases it in finish().
        held_.push_back(request);
        return kStatusSuccess;
    }
    // Runs as each request is sent, on the sending thread.
    std::function<void()> onSend;
    size_t sentCount()
    {
        // Answered requests keep their slot, so this is the number ever sent, not the number still
        // open.
        std::lock_guard<std::mutex> hold(lock_);
        return held_.size();
    }
    // Answers the index-th request sent with 200 and the bytes.
    void answer(size_t index, const std::string& bytes)
    {
        HttpRequest* request;
        {
            // The slot is emptied under the lock but not erased, so later indexes keep their
            // meaning. The lock is let go before finish(), whose completion runs fetcher code that
            // may send on this same connection.
            std::lock_guard<std::mutex> hold(lock_);
            ASSERT_LT(index, held_.size());
            request = held_[index];
            held_[index] = nullptr;
        }
        ASSERT_NE(request, nullptr) << "request " << index << " answered twice";
        MemoryBlock* body = allocateBody(request, bytes.size());
        ASSERT_NE(body, nullptr);
        std::memcpy(body->data, bytes.data(), bytes.size());
        body->size = bytes.size();
        finish(request, kStatusSuccess, body);
        // Drops the reference that came with allocateBody(), once finish() has passed the body on.
        body->release();
    }

private:
    // Status and body must be set before complete(), which runs the completion that reads them;
    // the release comes last because the request may end with it.
    static void finish(HttpRequest* request, Status status, MemoryBlock* body)
    {
        request->setStatus(status);
        request->setResponseBody(body);
        request->complete();
        request->release();
    }

    std::mutex lock_;
    std::vector<HttpRequest*> held_;
};

// Downloads that finished while the frame was away are delivered in the order
// they finished, as many in one pass as the pass budget allows and at least
// one; building a referent costs a millisecond on the test clock.
TEST(FetcherBudget, FinishedDownloadsAreDeliveredOldestFirstWithinThePassBudget)
{
    // Six builds of 1 ms each: a budget of 2.5 ms takes two passes of 3, one of 0.5 ms takes six
    // passes of 1, and the largest takes a single pass.
    const struct {
        double loadTimeLimit;
        uint32_t perPass;
    } rows[] = {
        { 0.0025, 3 }, // the third delivery ends past 2.5 ms
        { 0.0005, 1 }, // one delivery always runs
        { 1.0, 6 }, // every finished download at once
    };
    constexpr uint32_t kNodes = 6;
    // Answered in this order; the nodes must load in it.
    const size_t answerOrder[kNodes] = { 4, 1, 5, 0, 3, 2 };
    for (const auto& row : rows) {
        SCOPED_TRACE("pass budget " + std::to_string(row.loadTimeLimit));
        // Filled in by the maker while the rig is constructed. One server means one connection,
        // and the pointer is good only while the rig lives.
        HoldingConnection* connection = nullptr;
        FetcherSettings settings = loopbackSettings(80);
        settings.loadTimeLimit = row.loadTimeLimit;
        // Room for all six at once; with less, some would still be queued when the answers are
        // given.
        settings.maxActiveNet = kNodes;
        Rig rig(settings, nullptr, [&](std::u16string_view host, uint16_t port, BufferAllocator* allocator) {
            connection = new HoldingConnection(host, port, allocator);
            return connection;
        });
        ASSERT_NE(connection, nullptr);
        setDecodeClock(&rig.clock);
        std::vector<CacheNode*> nodes;
        for (uint32_t i = 0; i < kNodes; ++i)
            nodes.push_back(rig.node(kPlainType, 300 + i));
        for (CacheNode* node : nodes)
            rig.cache.getReferent(node, 0);
        rig.cache.updateFrame(); // probes miss; every node is sent
        ASSERT_EQ(connection->sentCount(), size_t(kNodes));
        for (size_t index : answerOrder)
            connection->answer(index, "copy " + std::to_string(index));
        // Answering only queues the downloads. They wait for a frame, so the passes below start
        // with all six.
        ASSERT_EQ(rig.fetcher->waitingDeliveries(), size_t(kNodes));

        std::vector<size_t> loadOrder;
        for (uint32_t pass = 0; loadOrder.size() < kNodes && pass < 2 * kNodes; ++pass) {
            rig.cache.updateFrame();
            const size_t before = loadOrder.size();
            // Nodes found in the same pass are added in answer order, so the comparison shows the
            // order between passes. With 3 a pass, the first must load 4, 1 and 5; a 0 among them
            // would break the list. One a pass checks each step.
            for (size_t index : answerOrder)
                if (nodes[index]->has(kNodeLoaded)
                    && std::find(loadOrder.begin(), loadOrder.end(), index) == loadOrder.end())
                    loadOrder.push_back(index);
            EXPECT_EQ(loadOrder.size() - before, std::min<size_t>(row.perPass, kNodes - before)) << "pass " << pass;
        }
        EXPECT_EQ(loadOrder, std::vector<size_t>(std::begin(answerOrder), std::end(answerOrder)));
        for (size_t index = 0; index < kNodes; ++index) {
            EXPECT_EQ(referentText(rig.cache.getReferent(nodes[index], 0)), "copy " + std::to_string(index));
            // Delivery also stores, so each node's own bytes must be on disk, not a neighbour's.
            EXPECT_EQ(rig.stored(nodes[index]->id).value_or("<none>"), "copy " + std::to_string(index));
        }
        EXPECT_EQ(rig.fetcher->inFlightCount(), 0u);
        setDecodeClock(nullptr);
    }
}

// The place in flight that a delivery frees goes to the next queued request
// before that download is stored and built, so the server is not idle while
// the pass works through what has arrived.
TEST(FetcherNetwork, DeliveryFreesItsPlaceForTheNextRequestAtOnce)
{
    HoldingConnection* connection = nullptr;
    FetcherSettings settings = loopbackSettings(80);
    settings.maxActiveNet = 2;
    // Large enough that both deliveries fit in one pass.
    settings.loadTimeLimit = 1.0;
    Rig rig(settings, nullptr, [&](std::u16string_view host, uint16_t port, BufferAllocator* allocator) {
        connection = new HoldingConnection(host, port, allocator);
        return connection;
    });
    ASSERT_NE(connection, nullptr);
    constexpr uint32_t kNodes = 4;
    std::vector<CacheNode*> nodes;
    for (uint32_t i = 0; i < kNodes; ++i)
        nodes.push_back(rig.node(kPlainType, 500 + i));
    // How many nodes were loaded when each request went out.
    std::vector<size_t> loadedAtSend;
    // Counts loaded nodes at the moment of sending, which shows whether the send came before or
    // after a build.
    connection->onSend = [&] {
        size_t loaded = 0;
        for (CacheNode* node : nodes)
            loaded += node->has(kNodeLoaded) ? 1 : 0;
        loadedAtSend.push_back(loaded);
    };
    // Asks for every node each time, so those still waiting stay wanted.
    auto frame = [&] {
        for (CacheNode* node : nodes)
            rig.cache.getReferent(node, 0);
        rig.cache.updateFrame();
    };

    frame(); // two go out, two wait in the queue
    ASSERT_EQ(connection->sentCount(), 2u);
    connection->answer(0, "copy 0");
    connection->answer(1, "copy 1");
    frame(); // both delivered in one pass; each frees its place before it is built
    // The first two go out with nothing loaded. Delivering copy 0 sends the third request before
    // node 0 is built, so it still sees 0; delivering copy 1 sends the fourth after node 0 is
    // built, so it sees 1. Building first would give 0, 0, 1, 2.
    EXPECT_EQ(loadedAtSend, (std::vector<size_t> { 0, 0, 0, 1 }));
    connection->answer(2, "copy 2");
    connection->answer(3, "copy 3");
    // Delivers the last two, whose places no request is left to take.
    frame();
    for (uint32_t i = 0; i < kNodes; ++i)
        EXPECT_EQ(referentText(rig.cache.getReferent(nodes[i], 0)), "copy " + std::to_string(i));
}

// The response time-out is handed to the connection before each request
// goes out, whenever the published settings changed it.
TEST(FetcherConnections, RequestsGoOutWithTheCurrentResponseTimeout)
{
    HoldingConnection* connection = nullptr;
    FetcherSettings settings = loopbackSettings(80);
    settings.responseTimeout = 10;
    // More than the five rounds below, so each request goes out in its own frame.
    settings.maxActiveNet = 8; // none is answered
    Rig rig(settings, nullptr, [&](std::u16string_view host, uint16_t port, BufferAllocator* allocator) {
        connection = new HoldingConnection(host, port, allocator);
        return connection;
    });
    ASSERT_NE(connection, nullptr);
    // Starts from the value already set, repeats 3 to cover an unchanged setting, and ends by
    // going back up to 10.
    const double timeouts[] = { 10, 3, 3, 0.5, 10 };
    uint32_t index = 0;
    for (double timeout : timeouts) {
        settings.responseTimeout = timeout;
        rig.publish(settings);
        // A new node each round, because the earlier ones are still in flight and would not be
        // sent again.
        CacheNode* node = rig.node(kPlainType, 400 + index++);
        rig.cache.getReferent(node, 0);
        rig.cache.updateFrame();
        // index has already been raised, so it equals the number of requests that should be out.
        ASSERT_EQ(connection->sentCount(), index);
        EXPECT_EQ(connection->getTimeout(), timeout);
    }
}

TEST(FetcherRoles, FrameThatQueuedNothingKeepsThePairs)
{
    Recorder recorder;
    Rig rig(loopbackSettings(80), nullptr, recorder.maker());
    CacheNode* node = rig.node(kPlainType, 5);
    // The channel is itself a node flag bit, which is why it can be tested on the node below.
    const uint8_t before = rig.fetcher->queueChannel();
    rig.cache.updateFrame();
    // A frame with nothing queued has nothing to hand over, so new requests go on using the same
    // channel.
    EXPECT_EQ(rig.fetcher->queueChannel(), before);
    rig.cache.getReferent(node, 0);
    EXPECT_TRUE(node->has(before));
    rig.cache.updateFrame();
    // Now the queue held a request: the frame passes that channel on and new requests go to
    // another.
    EXPECT_NE(rig.fetcher->queueChannel(), before);
}

// An owner that, like the cache, asks the fetcher for its channel while it
// handles a report: a fetcher that reports while holding its own lock
// deadlocks here.
class ReentrantOwner final : public NodeOwner {
public:
    ReentrantOwner(NodeCache& cache, PacketFetcher& fetcher)
        : cache_(cache)
        , fetcher_(fetcher)
    {
    }
    void setNodeFlags(uint8_t bits, CacheNode* const* nodes, uint32_t count) override
    {
        // Called for the lock it takes, not for its result, before the report is passed on to the
        // real cache.
        fetcher_.queueChannel();
        cache_.setNodeFlags(bits, nodes, count);
    }
    void clearNodeFlags(uint8_t bits, CacheNode* const* nodes, uint32_t count) override
    {
        fetcher_.queueChannel();
        // Only cleared flags are counted, as that is how a stop reports the requests it drops.
        reports.fetch_add(count);
        cache_.clearNodeFlags(bits, nodes, count);
    }
    void markRequested(uint8_t bits, CacheNode* const* nodes, uint32_t count) override
    {
        fetcher_.queueChannel();
        cache_.markRequested(bits, nodes, count);
    }
    Status populateNode(CacheNode* node, MemoryBlock* data) override { return cache_.populateNode(node, data); }
    void completeRequests(const NodeResult* results, uint32_t count) override
    {
        fetcher_.queueChannel();
        cache_.completeRequests(results, count);
    }
    std::atomic<uint32_t> reports { 0 };

private:
    NodeCache& cache_;
    PacketFetcher& fetcher_;
};

TEST(FetcherStop, FlushesTheQueuesWithItsLockReleased)
{
    Recorder recorder;
    Rig rig(loopbackSettings(80), nullptr, recorder.maker());
    ReentrantOwner owner(rig.cache, *rig.fetcher);
    std::vector<CacheNode*> nodes;
    for (uint32_t i = 0; i < 6; ++i)
        nodes.push_back(rig.node(kPlainType, 200 + i));
    // Started directly on the fetcher, and no frame is drawn, so all six requests are still queued
    // at the stop.
    rig.fetcher->setRunning(true);
    for (CacheNode* node : nodes)
        rig.fetcher->enqueue(&owner, node, 0);

    std::promise<void> stopped;
    // On its own thread, so that a deadlock shows as a wait that runs out and not as a hung test.
    std::thread stopper([&] {
        rig.fetcher->setRunning(false);
        stopped.set_value();
    });
    // A stuck thread cannot be joined, and destroying the fetcher would need the same lock, so the
    // process exits at once without running destructors.
    if (stopped.get_future().wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        std::fprintf(stderr, "setRunning(false) deadlocked reporting to the owner\n");
        std::_Exit(1);
    }
    stopper.join();
    EXPECT_FALSE(rig.fetcher->isRunning());
    for (CacheNode* node : nodes)
        EXPECT_FALSE(node->has(kNodeQueuedMask)) << "a dropped request keeps its channel bit";
    // Six nodes, six reports: each dropped request is reported once, none missed and none twice.
    EXPECT_EQ(owner.reports.load(), nodes.size());
}

TEST(FetcherBuffers, BodiesAreBoundedAndAlignedForTheDiskCache)
{
    Recorder recorder;
    Rig rig(loopbackSettings(80), nullptr, recorder.maker());
    CacheNode* node = rig.node(kPlainType, 9);
    const uint32_t alignment = rig.fetcher->ownDiskCache().bufferAlignment();

    // One byte over the limit gives null and no block, so there is nothing to release.
    EXPECT_EQ(rig.fetcher->allocateNodeBuffer(node, PacketFetcherImpl::kMaxBodyBytes + 1), nullptr);
    // The smallest body, one just past an alignment step and a larger one. With an alignment of
    // 512 the second asks for 513 bytes and must get at least 1024.
    for (size_t size : { size_t(1), size_t(alignment) + 1, size_t(64) << 10 }) {
        MemoryBlock* block = rig.fetcher->allocateNodeBuffer(node, size);
        ASSERT_NE(block, nullptr) << size;
        EXPECT_GE(block->size, size);
        EXPECT_EQ(block->size % alignment, 0u);
        // Start and size must both be multiples of the alignment, so that the disk cache can write
        // the body as it stands.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block->data) % alignment, 0u);
        block->release();
    }
}

} // namespace
