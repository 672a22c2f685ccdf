// Tables of the shared helpers: percent-encoding, status folding, header
// lines, and the rules that choose the connection type.
#include "ClientFixture.h"
#include "common/registry/ChangeQueue.h"
#include "net/HttpServerInternal.h"
#include "platform/waker/Waker.h"

#include <arpa/inet.h>

#include <memory>
#include <poll.h>
#include <thread>
#include <vector>

namespace {

// Checks the shared HTTP helpers without sending a request, mostly by running tables of input and
// expected output through them. The last two tests follow work from other threads to the main
// thread: a call on a worker posts to the mwChangeQueue named in the settings, and dispatch on the
// test's thread runs the hook. The settings are shared by the process, so those tests put default
// ones back before their local queue and hooks go out of scope.
TEST(PercentEncode, Table)
{
    struct Case {
        std::string text;
        bool keepReserved;
        std::optional<std::string> expected;
    };
    // With keepReserved the slash in "a b/c" stays, without it the slash becomes %2F; the space is
    // encoded either way. Quotes, brackets and the like are encoded even with the flag. The
    // percent sign passes with it, so text already encoded is not encoded twice. A control
    // character, DEL or a byte above ASCII refuses the whole text.
    const Case cases[] = {
        { "a b/c", false, "a%20b%2Fc" },
        { "a b/c", true, "a%20b/c" },
        { "AZaz09!$()*-.", false, "AZaz09!$()*-." },
        { "\"[]\\^`{}|~", true, "%22%5B%5D%5C%5E%60%7B%7D%7C%7E" },
        { "#%&'+,/:;=?@<>_", false, "%23%25%26%27%2B%2C%2F%3A%3B%3D%3F%40%3C%3E%5F" },
        { "#%&'+,/:;=?@<>_", true, "#%&'+,/:;=?@<>_" },
        { "", false, "" },
        { "tab\there", false, std::nullopt },
        { "del\x7f", true, std::nullopt },
        { "caf\xe9", false, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(percentEncodeNarrow(c.text, c.keepReserved), c.expected);
        // fromLatin1 keeps each byte's value, so the wide form must accept, refuse and encode the
        // same rows.
        std::optional<std::u16string> wide = percentEncode(net::fromLatin1(c.text), c.keepReserved);
        EXPECT_EQ(wide.has_value(), c.expected.has_value());
        if (wide && c.expected) {
            EXPECT_EQ(*wide, net::fromLatin1(*c.expected));
        }
    }
    // A character beyond Latin-1 cannot be written in the narrow table, so the wide form is tried
    // on its own.
    EXPECT_EQ(percentEncode(u"\u4e16", false), std::nullopt);
}

TEST(FoldHttpStatus, Table)
{
    // 200 alone becomes 0. Other codes below 400 are added to 0x20020000 and those from 400 up to
    // 0xE0020000: 399 is 0x18F and gives 0x2002018F, 400 is 0x190 and gives 0xE0020190.
    const std::pair<uint32_t, Status> cases[] = {
        { 200, 0 },
        { 204, 0x200200CCu },
        { 302, 0x2002012Eu },
        { 304, 0x20020130u },
        { 399, 0x2002018Fu },
        { 400, 0xE0020190u },
        { 404, 0xE0020194u },
        { 407, 0xE0020197u },
        { 503, 0xE00201F7u },
    };
    for (auto [status, folded] : cases)
        EXPECT_EQ(foldHttpStatus(status), folded) << status;
}

TEST(RequestHeaders, CookiesShareOneLineAndCacheControlIsReplaced)
{
    // A request made without a connection, so that only its list of header lines is at work.
    class Request final : public HttpRequest {
    public:
        Request()
            : HttpRequest(0, u"/", 0)
        {
        }
    };
    // Requests are given up through release, not delete, hence the deleter.
    std::unique_ptr<HttpRequest, void (*)(HttpRequest*)> request(new Request, [](HttpRequest* r) { r->release(); });
    // The request line takes entry 0, which puts the cookies at 1 and the cache control at 2
    // below.
    ASSERT_EQ(request->addRequestHeader("GET / HTTP/1.1\r\n"), kStatusSuccess);
    ASSERT_EQ(request->addCookie(u"session", u"abc"), kStatusSuccess);
    ASSERT_EQ(request->setCacheControl(u"no-cache"), kStatusSuccess);
    // Added after the cache control line, yet it has to join the cookie line before it and not
    // start a new one.
    ASSERT_EQ(request->addCookie(u"State", u"1"), kStatusSuccess);
    ASSERT_EQ(request->setCacheControl(u"max-age=0"), kStatusSuccess);
    ASSERT_EQ(request->getRequestHeaderCount(), 3u);
    EXPECT_EQ(*request->getRequestHeader(1), "Cookie: $Version=\"0\"; session=\"abc\"; State=\"1\"\r\n");
    EXPECT_EQ(*request->getRequestHeader(2), "Cache-Control: max-age=0\r\n");
    // Text that would leave its quotes or its line is refused.
    EXPECT_EQ(request->addCookie(u"n", u"a\"b"), kErrInvalidArgument);
    // An equals sign in the name would move the border between name and value.
    EXPECT_EQ(request->addCookie(u"a=b", u"c"), kErrInvalidArgument);
    EXPECT_EQ(request->addRequestHeader("X: no line end"), kErrInvalidArgument);
    // The refused calls added no line.
    EXPECT_EQ(request->getRequestHeaderCount(), 3u);
}

TEST(StringList, Operations)
{
    StringList list;
    EXPECT_EQ(list.set(1, "x"), kErrInvalidArgument); // past the end
    EXPECT_EQ(list.append(""), kErrInvalidArgument);
    EXPECT_EQ(list.append("first"), kStatusSuccess);
    // The length cuts the text: six characters of "second line" are "second".
    EXPECT_EQ(list.append("second line", 6), kStatusSuccess);
    EXPECT_EQ(list.set(0, "replaced"), kStatusSuccess);
    EXPECT_EQ(*list.get(1), "second");
    // Removing an entry moves the later ones down, so "second" goes from index 1 to 0 and index 1
    // is past the end again.
    EXPECT_EQ(list.remove(0), kStatusSuccess);
    EXPECT_EQ(*list.get(0), "second");
    EXPECT_EQ(list.get(1), nullptr);
    EXPECT_EQ(list.remove(1), kErrInvalidArgument);
}

TEST(SelectHttpServerType, Rules)
{
    // The result is an index into this list: 0 is the socket client, 1 the wininet type, and -1
    // means that no type fits.
    const std::vector<std::u16string> both = { kInternalServerTypeName, kWinInetServerTypeName };
    const std::vector<std::u16string> internalOnly = { kInternalServerTypeName };
    struct Case {
        const char* name;
        const std::vector<std::u16string>* registered;
        const char16_t* typeName;
        std::u16string library;
        bool secure;
        int expected;
        std::u16string libraryAfter;
    };
    // An empty setting is filled in with "wininet", while a set one keeps its spelling, even when
    // its type is not registered and the choice falls back to 0. An explicit name must match
    // exactly and leaves the setting alone, even an empty one. A secure connection gets type 1
    // although the setting says internal.
    const Case cases[] = {
        { "empty setting becomes wininet", &both, nullptr, u"", false, 1, u"wininet" },
        { "any letter case", &both, nullptr, u"WinINet", false, 1, u"WinINet" },
        { "other value", &both, nullptr, u"internal", false, 0, u"internal" },
        { "library missing", &internalOnly, nullptr, u"wininet", false, 0, u"wininet" },
        { "explicit name", &both, kInternalServerTypeName, u"wininet", false, 0, u"wininet" },
        { "unknown explicit name", &both, u"mwHttpServerOther", u"", false, -1, u"" },
        { "explicit name is case-sensitive", &both, u"mwhttpserverinternal", u"", false, -1, u"" },
        { "secure never goes to the socket client", &both, nullptr, u"internal", true, 1, u"internal" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because the call may write the default into it.
        std::u16string library = c.library;
        EXPECT_EQ(selectHttpServerType(*c.registered, c.typeName, library, c.secure), c.expected);
        EXPECT_EQ(library, c.libraryAfter);
    }
    std::u16string library;
    EXPECT_EQ(selectHttpServerType({}, nullptr, library, false), -1);
}

class CreateHttpServerTest : public HttpTest { };

TEST_F(CreateHttpServerTest, FollowsTheSettingAndWritesTheDefaultBack)
{
    struct Case {
        std::u16string library;
        bool socketClient;
    };
    const Case cases[] = { { u"", false }, { u"WININET", false }, { u"internal", true } };
    for (const Case& c : cases) {
        updateSettings([&](HttpSettings& settings) { settings.httpLibrary = c.library; });
        // Nothing has to listen on port 1, since no request is sent.
        std::unique_ptr<mwHttpServer> server(createHttpServer(u"127.0.0.1", 1, nullptr));
        ASSERT_NE(server, nullptr);
        EXPECT_EQ(dynamic_cast<mwHttpServerInternal*>(server.get()) != nullptr, c.socketClient);
    }
    updateSettings([](HttpSettings& settings) { settings.httpLibrary.clear(); });
    std::unique_ptr<mwHttpServer> server(createHttpServer(u"127.0.0.1", 1, nullptr));
    // The default must have reached the shared settings, not just a local copy used for the
    // choice.
    EXPECT_EQ(getHttpSettings().httpLibrary, u"wininet");
    EXPECT_EQ(createHttpServer(u"127.0.0.1", 1, nullptr, u"mwHttpServerOther"), nullptr);
}

TEST(ResolveHostAddress, Cases)
{
    sockaddr_in address {};
    EXPECT_EQ(resolveHostAddress("", 0, &address), kErrInvalidArgument);
    EXPECT_EQ(resolveHostAddress(nullptr, 0, &address), kErrInvalidArgument);
    // The port goes in already in network byte order and is stored as given.
    EXPECT_EQ(resolveHostAddress("127.0.0.1", htons(8080), &address), kStatusSuccess);
    EXPECT_EQ(address.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(address.sin_port, htons(8080));
    // Three parts are refused, although inet_aton would accept such a short form.
    EXPECT_EQ(resolveHostAddress("1.2.3", 0, &address), kErrHostnameInvalid);
    EXPECT_EQ(resolveHostAddressW(u"h\u00e9st", 0, &address), kErrInvalidArgument);
}

// Counting threads and the main thread's dispatch at once: every count
// arrives, only on the main thread, woken through the waker.
TEST(HttpMessageCount, ReachesTheMainThreadWhole)
{
    constexpr int kThreads = 4;
    constexpr uint64_t kEach = 2000;
    mwChangeQueue mainQueue;
    const std::thread::id mainThread = std::this_thread::get_id();
    // Neither variable needs a lock as long as the hook keeps to this thread, which the test
    // checks.
    uint64_t applied = 0;
    bool offMainThread = false;
    HttpSettings settings;
    settings.mainQueue = &mainQueue;
    settings.addMessages = [&](uint64_t count) {
        offMainThread |= std::this_thread::get_id() != mainThread;
        applied += count;
    };
    setHttpSettings(settings);
    std::vector<std::thread> counters;
    for (int i = 0; i < kThreads; ++i)
        counters.emplace_back([] {
            for (uint64_t n = 0; n < kEach; ++n)
                countHttpMessage();
        });
    Waker& waker = mainThreadWaker();
    while (applied < kThreads * kEach) {
        pollfd entry { waker.fd(), POLLIN, 0 };
        // The limit turns a lost wake-up into a failed check instead of a test that never ends.
        if (poll(&entry, 1, 5000) != 1)
            break; // every count must have woken us by now
        // Drained before the dispatch: a count posted in between is either dispatched now or
        // leaves the waker readable for the next poll. In the reverse order its wake-up could be
        // swallowed and the count left waiting.
        waker.drain();
        mainQueue.dispatch();
    }
    // The threads still use the queue and must end before it is destroyed.
    for (std::thread& counter : counters)
        counter.join();
    mainQueue.dispatch();
    EXPECT_EQ(applied, kThreads * kEach);
    EXPECT_FALSE(offMainThread);
    setHttpSettings(HttpSettings());
}

// Turning the network off writes the registry: asked for on an HTTP thread,
// it happens on the main thread, once however often it was asked for.
TEST(DisableHttpNetwork, RunsOnTheMainThreadOnce)
{
    mwChangeQueue mainQueue;
    std::vector<std::thread::id> calls;
    HttpSettings settings;
    settings.mainQueue = &mainQueue;
    settings.disableNetwork = [&] { calls.push_back(std::this_thread::get_id()); };
    setHttpSettings(settings);
    std::thread worker([] {
        disableHttpNetwork();
        disableHttpNetwork();
    });
    // Both calls have returned by now, and the hook has not run: they only left work on the queue.
    worker.join();
    EXPECT_TRUE(calls.empty());
    mainQueue.dispatch();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::this_thread::get_id());

    // Without a main queue (tools, tests) the hook runs at once.
    settings.mainQueue = nullptr;
    setHttpSettings(settings);
    disableHttpNetwork();
    // One more than before, so the earlier run does not keep a later request from calling the
    // hook.
    EXPECT_EQ(calls.size(), 2u);
    setHttpSettings(HttpSettings());
}

} // namespace
