// The GET helper against nginx on loopback serving a folder of the test's
// own, and against loopback servers that misbehave; and the proxy dialog on
// the thread of the HTTP client that meets squid's Basic challenge (squid
// started by tests/net/peers/peers.sh, forwarding to that nginx). A peer that
// does not start fails the test.
#include "../DialogFixture.h"
#include "../SquidPeer.h"

#include "data/e2e/NginxPeer.h"
#include "net/LoopbackServer.h"

#include "common/base/Utf8.h"
#include "net/HttpGet.h"
#include "net/HttpRequest.h"
#include "net/NetSettings.h"
#include "net/ProxyAuth.h"
#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"
#include "ui/ProxyDialog.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace dialogtest;

// Gives a body whose bytes depend on their position. The multiple of 7 alone would repeat every
// 256 bytes; i / 251 breaks that, so byte 0 is 0 but byte 256 is (1792 + 1) & 0xFF = 1. A lost or
// shifted block of 256 bytes therefore shows up in a comparison.
std::string pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// A fetch's outcome, the block freed.
struct Fetched {
    Status status = 0;
    std::string body;
    bool emptyOutput = false; // data null and length 0
};

// Runs one fetch through the helper. path matters only for file URLs, so other callers leave it
// null. The body is copied out before the block is freed, so a Fetched owns everything it holds.
Fetched get(const std::string& url, std::u16string* path = nullptr, std::u16string_view headers = {})
{
    // Both outputs start as something other than empty, so emptyOutput can only become true when
    // the helper itself clears the pointer and the length. A helper that returned early without
    // writing them would not pass for one that reports no data.
    void* data = reinterpret_cast<void*>(uintptr_t(1));
    size_t length = 1;
    Fetched out;
    out.status = httpGetToMemory(&data, &length, fromUtf8(url), path, headers);
    out.emptyOutput = data == nullptr && length == 0;
    if (data != nullptr)
        out.body.assign(static_cast<const char*>(data), length);
    // The helper's block is released with free, not delete. On a refusal the pointer is null and
    // free does nothing.
    std::free(data);
    return out;
}

// Gives each test a fresh folder, an nginx serving it and a captured log. The HTTP settings, proxy
// credentials and log sink are global, so they are set here and put back in TearDown, or one
// test's values would carry over into the next.
class GetHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string name = (fs::temp_directory_path() / "get_helper.XXXXXX").string();
        // mkdtemp replaces the X's in the string itself, so name holds the real folder name only
        // after this call.
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        folder = name;
        // Each temporary stream closes at the end of its statement, so the files are complete
        // before nginx starts.
        std::ofstream(folder / "2500.bin", std::ios::binary) << pattern(2500);
        std::ofstream(folder / "16k.bin", std::ios::binary) << pattern(16384);
        std::ofstream(folder / "empty.bin", std::ios::binary);
        // mkdtemp creates the folder for its owner alone. Read and search permission for the
        // others lets a server process running as a different user reach the files.
        fs::permissions(folder,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
                | fs::perms::others_exec);
        nginx = std::make_unique<e2etest::NginxPeer>(folder.string());
        ASSERT_TRUE(nginx->start());
        base = "http://127.0.0.1:" + std::to_string(nginx->port());
        HttpSettings settings;
        settings.logRequests = true;
        setHttpSettings(settings);
        setProxySettingsSource(nullptr);
        clearProxyCredentials();
        // The sink may be called from an HTTP thread while the test reads the log, hence the lock.
        // It captures this, so it must be removed before the fixture goes away.
        setNetLogSink([this](bool, std::string_view line) {
            std::lock_guard guard(logLock);
            log += line;
        });
    }
    void TearDown() override
    {
        // The sink goes first so that nothing logged during the rest of the teardown reaches the
        // fixture, and nginx stops before the folder it serves is deleted.
        setNetLogSink(nullptr);
        setHttpSettings(HttpSettings());
        clearProxyCredentials();
        nginx.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // Edits a copy of the current settings and installs it whole, so fields set earlier, such as
    // logRequests from SetUp, survive a change to another field.
    void change(const std::function<void(HttpSettings&)>& edit)
    {
        HttpSettings settings = getHttpSettings();
        edit(settings);
        setHttpSettings(settings);
    }
    // Returns a copy made under the lock, so callers can search it while more lines arrive.
    std::string logText()
    {
        std::lock_guard guard(logLock);
        return log;
    }

    fs::path folder;
    std::unique_ptr<e2etest::NginxPeer> nginx;
    std::string base;
    std::mutex logLock;
    std::string log;
};

TEST_F(GetHelperTest, ABodyArrivesWholeFromThePortWrittenInTheUrl)
{
    const Fetched fetched = get(base + "/2500.bin?size=2500");
    EXPECT_EQ(fetched.status, kStatusSuccess);
    EXPECT_EQ(fetched.body, pattern(2500));
    EXPECT_NE(logText().find("HTTP FETCH: 127.0.0.1:" + std::to_string(nginx->port()) + "/2500.bin?size=2500"),
        std::string::npos)
        << logText();
    // The log is not cleared between the two fetches, so the second one asks for a different file:
    // a search for its name cannot hit the first one's notice.
    change([](HttpSettings& settings) { settings.logRequests = false; });
    EXPECT_EQ(get(base + "/16k.bin").body, pattern(16384));
    EXPECT_EQ(logText().find("16k"), std::string::npos) << "notices only with root.server.logRequests";
}

TEST_F(GetHelperTest, WhatIsNotContentIsRefusedWithItsStatus)
{
    // Nobody listens on this port, so the connection itself fails.
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(e2etest::freeLoopbackPort()) + "/x";
    const struct {
        std::string url;
        Status status;
        // 0 stands for the ordinary limit of 16 << 20 bytes, chosen in the loop. Only the last row
        // sets its own: a 16384-byte body against a limit of 4096.
        size_t maxBody;
    } cases[] = {
        { "https://127.0.0.1:" + std::to_string(nginx->port()) + "/2500.bin", kErrNotImplemented, 0 },
        { "ftp://127.0.0.1/2500.bin", kErrNotImplemented, 0 },
        { "mailto:someone@example.org", kErrNotImplemented, 0 },
        { "no scheme at all", kGetUrlUndecodable, 0 },
        { "http://127.0.0.1:99999/x", kGetUrlUndecodable, 0 },
        // A host that decodes to control bytes would reach the resolver and the log.
        { "http:/%7ft", kGetUrlUndecodable, 0 },
        { "http://%01evil.example/x", kGetUrlUndecodable, 0 },
        { base + "/empty.bin", kGetEmptyReply, 0 },
        { base + "/absent.bin", kErrUrlNotFound, 0 },
        { unreachable, kErrConnectFailed, 0 },
        { base + "/16k.bin", kErrNoMemory, 4096 },
    };
    for (const auto& refused : cases) {
        // Set for every row, so that no row inherits the limit of the one before it.
        change([&](HttpSettings& settings) { settings.maxBodyBytes = refused.maxBody ? refused.maxBody : 16 << 20; });
        const Fetched fetched = get(refused.url);
        EXPECT_EQ(fetched.status, refused.status) << refused.url;
        EXPECT_TRUE(fetched.emptyOutput) << refused.url;
    }
    EXPECT_NE(logText().find("Bad Url (Couldn't decode it): no scheme at all"), std::string::npos) << logText();
}

TEST_F(GetHelperTest, AFileUrlGivesItsPathAndAsksNobody)
{
    LoopbackServer server([](const ReceivedRequest&, size_t) { return Reply(LoopbackServer::answer(200, "x")); });
    std::u16string path;
    // Percent escapes are decoded to bytes first and the bytes then read as UTF-8: %C3%A9 is two
    // bytes but a single UTF-16 unit, U+00E9. The path comes back through the pointer while the
    // data output stays empty.
    const Fetched fetched = get("file:///tmp/over%20lay/p%C3%A9.png", &path);
    EXPECT_EQ(fetched.status, kGetUrlIsFile);
    EXPECT_TRUE(fetched.emptyOutput);
    EXPECT_EQ(path, u"/tmp/over lay/p\u00e9.png");
    EXPECT_EQ(get("file:///a%00b", &path).status, kGetUrlUndecodable);
    EXPECT_EQ(server.connections(), 0u);
}

// A server that accepts and never answers, and one that answers a byte at a
// time for ever, end with the time-out of the settings.
TEST_F(GetHelperTest, AServerThatNeverFinishesFailsWithinTheTimeOut)
{
    change([](HttpSettings& settings) { settings.getTimeoutMs = 300; });
    LoopbackServer silent([](const ReceivedRequest&, size_t) { return Reply("", false, true); });
    EXPECT_EQ(get("http://127.0.0.1:" + std::to_string(silent.port()) + "/x").status, kErrReceiveTimeout);
    LoopbackServer trickling([](const ReceivedRequest&, size_t) {
        // With 20 ms between bytes, no single wait comes near the 300 ms limit, yet the whole
        // reply would take over half an hour. Only a limit on the total time ends this fetch,
        // after roughly 15 bytes.
        Reply reply("HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(100000, 'x'));
        reply.trickle = std::chrono::milliseconds(20);
        return reply;
    });
    EXPECT_EQ(get("http://127.0.0.1:" + std::to_string(trickling.port()) + "/x").status, kErrReceiveTimeout);
}

TEST_F(GetHelperTest, ExtraHeadersReachTheServerButNeverTheLog)
{
    LoopbackServer server([](const ReceivedRequest&, size_t) { return Reply(LoopbackServer::answer(200, "ok")); });
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/pic";
    EXPECT_EQ(get(url, nullptr, u"Cookie: id=c00kie\r\nX-Layer: 7\r\n").body, "ok");
    const std::vector<ReceivedRequest> received = server.received();
    // Fatal on failure, because the checks below index the first request.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_NE(received[0].head.find("GET /pic HTTP/1.0\r\n"), std::string::npos) << received[0].head;
    EXPECT_NE(received[0].head.find("\r\nCookie: id=c00kie\r\n"), std::string::npos) << received[0].head;
    EXPECT_NE(received[0].head.find("\r\nUser-Agent: Quorvex\r\n"), std::string::npos) << received[0].head;
    EXPECT_EQ(logText().find("c00kie"), std::string::npos) << logText();
    // A line break inside a header would start one of the caller's choosing.
    EXPECT_EQ(get(url, nullptr, u"X-Layer: 7\nHost: elsewhere").status, kErrInvalidResponse);
    // Still only the request from before: the bad header was refused before anything was sent.
    EXPECT_EQ(server.received().size(), 1u);
}

TEST_F(GetHelperTest, TheProxyDialogAnswersSquidOnTheHttpThread)
{
    // Declared first so that it outlives the connection that goes through it.
    SquidPeer squid;
    ASSERT_NE(squid.port(), 0) << "squid did not start (see the peers: lines above)";
    std::mutex asked;
    std::set<std::thread::id> dialogThreads;
    std::u16string shownRealm;
    // The hook runs on the thread that shows the dialog and writes to locals of this test, so it
    // takes the lock and is removed again before they go out of scope.
    ui::setProxyDialogTestHook([&](win::HWND dialog) {
        std::lock_guard guard(asked);
        dialogThreads.insert(std::this_thread::get_id());
        shownRealm = win::getDlgItemText(dialog, ui::kProxyRealmControl);
        // std::pair turns each literal into a pointer, which gives both entries the same type
        // although the texts differ in length.
        for (auto [control, text] :
            { std::pair { ui::kProxyUserControl, u"alice" }, std::pair { ui::kProxyPasswordControl, u"s3cret" } })
            for (const char16_t* c = text; *c != 0; ++c)
                win::SendMessage(win::GetDlgItem(dialog, control), win::WM_CHAR, *c, 0);
        win::SendMessage(dialog, win::WM_COMMAND, win::IDOK, 0);
    });
    change([&](HttpSettings& settings) {
        settings.proxyHost = u"127.0.0.1";
        settings.proxyPort = squid.port();
        // The HTTP layer passes host before realm, while the dialog takes realm before host. Both
        // are string views, so a mix-up would compile; the check of shownRealm below catches it.
        settings.askProxyCredentials = [](std::u16string_view, std::u16string_view host, std::u16string_view realm,
                                           char16_t* user, char16_t* password) {
            return ui::askProxyCredentialsDialog(bundle().get(), realm, host, user, password);
        };
    });
    registerHttpServerTypes();
    // Addressed to nginx directly; the proxy settings above are what route it through squid.
    std::unique_ptr<mwHttpServer> connection(
        createHttpServer(u"127.0.0.1", nginx->port(), nullptr, kInternalServerTypeName));
    ASSERT_NE(connection, nullptr);
    // The first round meets the challenge and brings up the dialog; the second runs with the
    // answer already given.
    for (int i = 0; i < 2; ++i) {
        HttpRequest* request = connection->createRequest(HttpRequest::kVerbGet, u"/2500.bin", 0);
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(connection->fetch(request), kStatusSuccess);
        ASSERT_NE(request->getResponseBody(), nullptr);
        // The body is looked at before release, after which the request must not be used.
        EXPECT_EQ(request->getResponseBody()->size, 2500u);
        request->release();
    }
    // The GET helper goes through the same proxy with the credentials now bound to it.
    EXPECT_EQ(get(base + "/2500.bin").body, pattern(2500));
    ui::setProxyDialogTestHook({});
    {
        std::lock_guard guard(asked);
        ASSERT_EQ(dialogThreads.size(), 1u) << "asked once, on one thread";
        // The dialog ran on a thread other than this one, which was waiting inside fetch.
        EXPECT_NE(*dialogThreads.begin(), std::this_thread::get_id());
        EXPECT_EQ(shownRealm, u"ov3d-test");
    }
    // Covers everything logged since SetUp, the GET helper's request included.
    const std::string text = logText();
    for (const char* secret : { "s3cret", "YWpsD1J7wwRnmtZ1" })
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
}

} // namespace
