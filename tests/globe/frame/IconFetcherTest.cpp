// The icon fetcher against a fake server that answers whatever each case
// needs and keeps every request it saw: names and hosts that must not become
// paths or URLs, cookies that must not enter a header, answers that must not
// replace a good file.
#include "FrameFixture.h"

#include "globe/IconFetcher.h"
#include "globe/IconNames.h"
#include "globe/TextureTable.h"
#include "net/HttpRequest.h"

#include <cstring>
#include <filesystem>
#include <mutex>

namespace {

// What the server gives back to every request. An empty body means that the request completes
// without any response body set.
struct Answer {
    Status status = kStatusSuccess;
    std::vector<uint8_t> body;
};

// Holds copies, because the request itself is released at the end of send().
struct Seen {
    std::string path;
    std::vector<std::string> headers;
};

// Stands in for the network: send() records the request, fills in the fixed answer and completes
// it before returning. The record and its mutex belong to the test and are held by reference, so
// they must outlive the server.
class FakeServer : public mwHttpServer {
public:
    FakeServer(Answer answer, std::vector<Seen>& seen, std::mutex& lock)
        : mwHttpServer(u"fake", 80, nullptr)
        , answer_(std::move(answer))
        , seen_(seen)
        , lock_(lock)
    {
    }
    HttpRequest* createRequest(uint32_t verb, std::u16string_view url, uintptr_t userValue) override
    {
        return new HttpRequest(verb, url, userValue);
    }
    Status send(HttpRequest* request, HttpCompletion* completion, uintptr_t data) override
    {
        {
            // Held only while recording, and dropped before complete() so that the completion runs
            // without it.
            std::lock_guard hold(lock_);
            Seen seen;
            seen.path = toUtf8(request->getUrl());
            for (size_t i = 0; i < request->getRequestHeaderCount(); ++i)
                seen.headers.push_back(*request->getRequestHeader(i));
            seen_.push_back(seen);
        }
        // Completion, status and body all have to be in place before complete(), which hands the
        // request to the code waiting for it.
        request->setCompletion(completion, data);
        request->setStatus(answer_.status);
        if (!answer_.body.empty()) {
            MemoryBlock* body = newHttpBuffer(answer_.body.size());
            std::memcpy(body->data, answer_.body.data(), answer_.body.size());
            request->setResponseBody(body);
            // The request holds the buffer by now, so this gives up only the reference taken when
            // the buffer was made.
            body->release();
        }
        request->complete();
        // The request may be gone after this, so nothing below may touch it.
        request->release();
        // Says only that the request was sent; the outcome travels in the request's own status,
        // even when the answer is a failure.
        return kStatusSuccess;
    }

private:
    Answer answer_;
    std::vector<Seen>& seen_;
    std::mutex& lock_;
};

class IconFetcherTest : public FrameFixture {
protected:
    std::unique_ptr<IconFetcher> makeFetcher(Answer answer)
    {
        // The fetcher calls this factory when it needs a server for a host. The answer is captured
        // by value because the factory outlives this call, while the fixture is captured by
        // pointer and so has to outlive the fetcher.
        return std::make_unique<IconFetcher>(cacheFolder(), [this, answer](const HostAndPort& server) {
            servers.push_back(server.host + ":" + std::to_string(server.port));
            return std::make_unique<FakeServer>(answer, seen, lock);
        });
    }
    std::string cacheFolder() { return world.folder.string() + "/cache/icons"; }

    // Filled under lock by send(). The tests read it without the lock, which holds only because
    // they call waitIdle() first.
    std::vector<Seen> seen;
    std::vector<std::string> servers;
    std::mutex lock;
};

struct NameCase {
    const char* name;
    bool safe;
};

TEST_F(IconFetcherTest, NamesThatWouldLeaveTheIconFolderAreRefused)
{
    // A name becomes both a path and part of a URL. Refused are empty names, "." and ".."
    // segments, empty segments (a leading, trailing or doubled slash), colons, backslashes,
    // control characters and bytes outside ASCII. Spaces and percent signs pass because the URL
    // encodes them.
    const NameCase cases[] = {
        { "pin.png", true },
        { "red/pin.png", true },
        { "a b%.png", true },
        { "", false },
        { "..", false },
        { "../pin.png", false },
        { "red/../../pin.png", false },
        { "red/..", false },
        { "./pin.png", false },
        { "/etc/passwd", false },
        { "red//pin.png", false },
        { "red/", false },
        { "c:pin.png", false },
        { "red\\pin.png", false },
        { "pin\r\n.png", false },
        { "pin\x01.png", false },
        { "pin\x7F.png", false },
        { "caf\xC3\xA9.png", false },
    };
    // The answer is a valid PNG, so a name wrongly let through would leave a file behind for the
    // count below to find.
    auto fetcher = makeFetcher(Answer { kStatusSuccess, solidPng(2, 2, 1, 2, 3, 4) });
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The check, the request and the URL builder are tested apart but must agree on each name;
        // if one were laxer, it could be used to get round the others.
        EXPECT_EQ(isSafeIconName(c.name), c.safe);
        EXPECT_EQ(fetcher->request(c.name, "127.0.0.1:8080", ""), c.safe);
        EXPECT_EQ(iconUrl("127.0.0.1:8080", c.name).has_value(), c.safe);
    }
    fetcher->waitIdle();
    // Only the safe names were asked for, percent-encoded, and only they
    // landed, inside the folder.
    ASSERT_EQ(seen.size(), 3u);
    // The slash in "red/pin.png" arrives as %2F and the percent sign as %25, so a name stays one
    // piece of the query and cannot be decoded into something else.
    EXPECT_EQ(seen[0].path, "/flatfile?lf-0-pin.png");
    EXPECT_EQ(seen[1].path, "/flatfile?lf-0-red%2Fpin.png");
    EXPECT_EQ(seen[2].path, "/flatfile?lf-0-a%20b%25.png");
    size_t files = 0;
    // Walks the whole test folder and not just the icon folder, so a file that climbed out by one
    // or two levels is still seen.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(world.folder)) {
        if (entry.is_regular_file() && entry.path().extension() == ".png") {
            ++files;
            // rfind with position 0 can match only at the start, which makes this a "begins with"
            // test.
            EXPECT_EQ(entry.path().string().rfind(cacheFolder(), 0), 0u) << entry.path();
        }
    }
    EXPECT_EQ(files, 3u);
    EXPECT_EQ(iconUrl("example.com", "pin.png").value_or(""), "http://example.com/flatfile?lf-0-pin.png");
}

struct HostCase {
    const char* host;
    bool taken;
};

TEST_F(IconFetcherTest, HostsMustBeAHostAndAPort)
{
    // A slash, question mark or at sign would turn the rest of the host into a path, a query or
    // user information. Ports run from 1 to 65535, so 0 and 65536 are the first values outside on
    // either side, and "8x" must not be read as 8.
    const HostCase cases[] = {
        { "example.com", true },
        { "127.0.0.1:8080", true },
        { "", false },
        { ":80", false },
        { "host:", false },
        { "host:0", false },
        { "host:65536", false },
        { "host:8x", false },
        { "host/path", false },
        { "host?q", false },
        { "user@host", false },
        { "ho st", false },
    };
    auto fetcher = makeFetcher(Answer { kStatusSuccess, {} });
    for (const HostCase& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(fetcher->request("pin.png", c.host, ""), c.taken);
    }
}

struct CookieCase {
    const char* cookie;
    bool sent;
};

TEST_F(IconFetcherTest, CookiesThatWouldBreakTheHeaderAreLeftOutAndNeverLogged)
{
    // The cookie is placed between quotes in a header line. A carriage return or line feed would
    // end that line and start another header, a quote would end the value early, and a backslash
    // would escape the closing quote. The semicolon in "a=b; c" is harmless within the quotes.
    const CookieCase cases[] = {
        { "abc123", true },
        { "a=b; c", true },
        { "", false },
        { "secret\r\nX-Injected: 1", false },
        { "secret\nX-Injected: 1", false },
        { "secret\rX", false },
        { "secret\"; Other=\"x", false },
        { "secret\\", false },
        { "secret\x01", false },
    };
    auto fetcher = makeFetcher(Answer { 0xE0020194, {} });
    for (const CookieCase& c : cases) {
        SCOPED_TRACE(c.cookie);
        // An empty cookie passes the check but leaves nothing to send, so for it the two answers
        // differ.
        EXPECT_EQ(isSafeCookie(c.cookie), c.sent || std::string(c.cookie).empty());
        // A refused cookie does not refuse the icon: the request still goes out, only without the
        // header.
        ASSERT_TRUE(fetcher->request("pin.png", "example.com", c.cookie));
    }
    fetcher->waitIdle();
    // All nine requests reach the server, although they name the same icon; the loop below pairs
    // them with the cases by position.
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].cookie);
        if (cases[i].sent) {
            ASSERT_EQ(seen[i].headers.size(), 1u);
            EXPECT_EQ(
                seen[i].headers[0], "Cookie: $Version=\"0\"; SessionId=\"" + std::string(cases[i].cookie) + "\"\r\n");
        } else {
            EXPECT_TRUE(seen[i].headers.empty());
        }
    }
    const std::string log = errors();
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
    EXPECT_EQ(log.find("abc123"), std::string::npos) << log;
    // Six cookies were refused, yet the log speaks of it once, and without showing any part of
    // them.
    EXPECT_EQ(countOf(log, "session cookie"), 1u) << log;
}

struct AnswerCase {
    const char* name;
    Answer answer;
    bool stored;
};

TEST_F(IconFetcherTest, OnlyAPngAnsweredWithSuccessReplacesTheFile)
{
    const std::vector<uint8_t> good = solidPng(2, 2, 9, 9, 9, 9);
    const std::vector<uint8_t> fresh = solidPng(3, 3, 7, 7, 7, 7);
    const std::vector<uint8_t> html { '<', 'h', 't', 'm', 'l', '>' };
    // Each row isolates one reason. The failing statuses mostly come with a valid PNG, so the
    // status alone must stop them; their low digits are the HTTP codes 404, 500 and 302. The last
    // three rows succeed, so the body must stop them: seven bytes are one short of the PNG
    // signature.
    const AnswerCase cases[] = {
        { "png", { kStatusSuccess, fresh }, true },
        { "not found", { 0xE0020194, fresh }, false },
        { "server error", { 0xE00201F4, {} }, false },
        { "redirect status", { 0x2002012E, fresh }, false },
        { "html", { kStatusSuccess, html }, false },
        { "empty", { kStatusSuccess, {} }, false },
        { "signature only", { kStatusSuccess, std::vector<uint8_t>(fresh.begin(), fresh.begin() + 7) }, false },
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(cacheFolder());
        const std::string path = cacheFolder() + "/pin.png";
        // Written anew for each case, because the first one replaces it with the fresh picture.
        writeBytes(path, good);
        auto fetcher = makeFetcher(c.answer);
        ASSERT_TRUE(fetcher->request("pin.png", "example.com", "id"));
        fetcher->waitIdle();
        const auto finished = fetcher->takeFinished();
        ASSERT_EQ(finished.size(), 1u);
        // takeFinished() pairs each finished icon with whether its file was stored; a failed
        // download is reported too, not dropped.
        EXPECT_EQ(finished[0].second, c.stored);
        const std::string now = readText(path);
        // The whole content is compared, so a half-written file fails just as a wrong one does.
        EXPECT_EQ(now, std::string((c.stored ? fresh : good).begin(), (c.stored ? fresh : good).end()));
        // No temporary file is left behind.
        for (const auto& entry : std::filesystem::directory_iterator(cacheFolder()))
            EXPECT_EQ(entry.path().filename().string(), "pin.png");
    }
}

TEST_F(IconFetcherTest, ATextureIsUntexturedUntilItsDownloadLandsThenLoadedOnce)
{
    auto fetcher = makeFetcher(Answer { kStatusSuccess, solidPng(4, 2, 10, 20, 30, 40) });
    // Declared after the fetcher and so destroyed before it, which keeps the pointer given to
    // setIconFetcher valid for the table's whole life.
    TextureTable table;
    table.setIconFetcher(fetcher.get());
    // The first lookup starts the download and returns at once with a texture that has no picture
    // yet; bind() answers 0 for it, so callers can draw untextured.
    mwTexture* texture = table.getByName(u"pin.png", nullptr, 0);
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(texture->isUnavailable());
    EXPECT_EQ(texture->bind(context, IG_GFX_TEXTURE_FILTER_LINEAR), 0);
    fetcher->waitIdle();
    // The landed file is taken in by a lookup, not by the download itself, so this call has to
    // come before the checks below. It fills the same object, and pointers handed out earlier stay
    // good.
    EXPECT_EQ(table.getByName(u"pin.png", nullptr, 0), texture);
    EXPECT_FALSE(texture->isUnavailable());
    ASSERT_EQ(texture->pixels.size(), 4u * 2u * 4u);
    EXPECT_EQ(texture->pixels[0], 10);
    EXPECT_EQ(texture->bind(context, IG_GFX_TEXTURE_FILTER_LINEAR), 1);
    // Later lookups neither download nor load again.
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(table.getByName(u"pin.png", nullptr, 0), texture);
    fetcher->waitIdle();
    EXPECT_EQ(seen.size(), 1u);
    // One GL texture in all, although the picture was bound after several lookups.
    EXPECT_EQ(gl->callTexts(GlEntry::GenTextures).size(), 1u);
    // An unsafe name gets a texture that never binds and is never asked for.
    mwTexture* refused = table.getByName(u"../../etc/passwd", nullptr, 0);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->bind(context, IG_GFX_TEXTURE_FILTER_LINEAR), 0);
    fetcher->waitIdle();
    EXPECT_EQ(seen.size(), 1u);
}

} // namespace
