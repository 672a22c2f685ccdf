// Icons downloaded from a real nginx on loopback through the project's HTTP
// client: stored on 200 with a PNG, never on 404 or another body, every PNG
// layout loaded as RGBA, and more names than the table has buckets.
#include "../FrameFixture.h"

#include "globe/IconFetcher.h"
#include "globe/TextureTable.h"
#include "net/HttpRequest.h"

#include <cstdlib>
#include <filesystem>

namespace {

// Runs an IconFetcher against the nginx whose port and document folder come from two environment
// variables. A test puts files in that folder with serve, then asks for names either straight from
// the fetcher or through a TextureTable. Downloads finish in the background, so waitIdle has to
// come before any look at takeFinished, the cached file or the texture. SetUp makes a new fetcher
// for each test, and TearDown drops it before removing the served files.
class IconServerTest : public FrameFixture {
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        const char* port = std::getenv("OV3D_ICON_PORT");
        const char* www = std::getenv("OV3D_ICON_WWW");
        ASSERT_TRUE(port != nullptr && www != nullptr) << "nginx did not start (see icon_server.sh)";
        host = std::string("127.0.0.1:") + port;
        served = www;
        registerHttpServerTypes();
        fetcher = std::make_unique<IconFetcher>(world.folder.string() + "/icons");
        // The table tests pass no host or cookie of their own, unlike the direct requests, which
        // give both as arguments.
        world.at(u"server.host")->setString(fromUtf8(host).c_str());
        world.at(u"authInfo.cookie")->setString(u"session-1");
    }
    void TearDown() override
    {
        fetcher.reset();
        // A name served several times is listed as often; removing a file that is already gone
        // just returns false.
        for (const std::string& name : servedNames)
            std::filesystem::remove(served + "/lf-0-" + name);
        FrameFixture::TearDown();
    }
    void serve(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        // The lf-0- prefix is the one icon URLs carry in their query, so fresh.png is served from
        // lf-0-fresh.png.
        writeBytes(served + "/lf-0-" + name, bytes);
        servedNames.push_back(name);
    }
    std::string cached(const std::string& name) { return readText(fetcher->pathFor(name)); }

    std::string host;
    std::string served;
    std::vector<std::string> servedNames;
    std::unique_ptr<IconFetcher> fetcher;
};

struct ServedCase {
    const char* name;
    // An empty vector is not the same as none: it is a file of zero bytes that the server does
    // find.
    std::optional<std::vector<uint8_t>> served; // none: 404
    bool stored;
};

TEST_F(IconServerTest, OnlyAPngFromTheServerReplacesTheCachedIcon)
{
    // The two icons differ in size and colour, so comparing bytes tells which one the cache holds.
    const std::vector<uint8_t> old = solidPng(2, 2, 1, 1, 1, 1);
    const std::vector<uint8_t> fresh = solidPng(5, 5, 200, 100, 50, 255);
    const std::string text = "<html>not an icon</html>";
    const ServedCase cases[] = {
        { "fresh.png", fresh, true },
        { "missing.png", std::nullopt, false },
        { "page.png", std::vector<uint8_t>(text.begin(), text.end()), false },
        { "empty.png", std::vector<uint8_t> {}, false },
    };
    std::filesystem::create_directories(fetcher->folder());
    for (const ServedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // With an old icon in place, a failed download must leave it whole, not merely store
        // nothing.
        writeBytes(fetcher->pathFor(c.name), old);
        if (c.served)
            serve(c.name, *c.served);
        ASSERT_TRUE(fetcher->request(c.name, host, "session-1"));
        fetcher->waitIdle();
        const auto finished = fetcher->takeFinished();
        // Exactly one result each round also shows that the previous takeFinished emptied the
        // list.
        ASSERT_EQ(finished.size(), 1u);
        EXPECT_EQ(finished[0].second, c.stored);
        const std::vector<uint8_t>& expected = c.stored ? fresh : old;
        EXPECT_EQ(cached(c.name), std::string(expected.begin(), expected.end()));
    }
}

TEST_F(IconServerTest, UnsafeNamesNeverReachTheServerOrTheDisk)
{
    for (const char* name : { "..", "../escape.png", "/abs.png", "c:x.png", "tab\tname.png", "nl\nname.png" }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(fetcher->request(name, host, "session-1"));
    }
    // Put into a header as it stands, the first cookie would start a header line of its own, X: y.
    for (const char* cookie : { "a\r\nX: y", "a\nb", "a\"b" }) {
        SCOPED_TRACE(cookie);
        serve("ok.png", solidPng(1, 1, 1, 2, 3, 4));
        // The request goes out without the cookie and still brings the icon.
        ASSERT_TRUE(fetcher->request("ok.png", host, cookie));
        fetcher->waitIdle();
        const auto finished = fetcher->takeFinished();
        ASSERT_EQ(finished.size(), 1u);
        EXPECT_TRUE(finished[0].second);
    }
    // This is where ../escape.png would land when resolved from the icons folder.
    EXPECT_FALSE(std::filesystem::exists(world.folder / "escape.png"));
    EXPECT_EQ(errors().find("a\"b"), std::string::npos);
}

struct LayoutCase {
    const char* name;
    uint32_t format;
    std::vector<uint8_t> pixels; // 2 x 1
    std::vector<uint8_t> rgba;
};

TEST_F(IconServerTest, GreyAndRgbIconsBecomeRgbaTextures)
{
    // Grey 10 becomes 10, 10, 10 with alpha filled in as 255, while grey with alpha 10, 20 keeps
    // its 20.
    const LayoutCase cases[] = {
        { "grey.png", PNG_FORMAT_GRAY, { 10, 200 }, { 10, 10, 10, 255, 200, 200, 200, 255 } },
        { "grey-alpha.png", PNG_FORMAT_GA, { 10, 20, 200, 30 }, { 10, 10, 10, 20, 200, 200, 200, 30 } },
        { "rgb.png", PNG_FORMAT_RGB, { 1, 2, 3, 4, 5, 6 }, { 1, 2, 3, 255, 4, 5, 6, 255 } },
    };
    TextureTable table;
    table.setIconFetcher(fetcher.get());
    for (const LayoutCase& c : cases)
        serve(c.name, encodePng(2, 1, c.format, c.pixels));
    // The first round finds nothing cached and starts the downloads; the textures are checked on a
    // second lookup once the fetcher is idle.
    for (const LayoutCase& c : cases)
        table.getByName(fromUtf8(c.name), nullptr, 0);
    fetcher->waitIdle();
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        mwTexture* texture = table.getByName(fromUtf8(c.name), nullptr, 0);
        ASSERT_FALSE(texture->isUnavailable());
        EXPECT_EQ(texture->pixels, c.rgba);
        EXPECT_EQ(texture->url, "http://" + host + "/flatfile?lf-0-" + c.name);
        EXPECT_EQ(texture->bind(context, IG_GFX_TEXTURE_FILTER_LINEAR), 1);
    }
}

TEST_F(IconServerTest, MoreNamesThanBucketsAreAllKept)
{
    TextureTable table;
    table.setIconFetcher(fetcher.get());
    // With 20 more names than buckets, at least one bucket must hold two of them.
    const int names = static_cast<int>(TextureTable::kDefaultBuckets) + 20;
    const std::vector<uint8_t> icon = solidPng(1, 1, 5, 6, 7, 8);
    // Names n0, n50, n100 and so on get a file; the others stay unavailable.
    for (int i = 0; i < names; i += 50)
        serve("n" + std::to_string(i) + ".png", icon);
    std::vector<mwTexture*> textures;
    for (int i = 0; i < names; ++i)
        textures.push_back(table.getByName(fromUtf8("n" + std::to_string(i) + ".png"), nullptr, 0));
    fetcher->waitIdle();
    for (int i = 0; i < names; ++i) {
        mwTexture* texture = table.getByName(fromUtf8("n" + std::to_string(i) + ".png"), nullptr, 0);
        // The second lookup must return the entry the first one made, not a new one.
        ASSERT_EQ(texture, textures[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(texture->isUnavailable(), i % 50 != 0) << i;
    }
    EXPECT_EQ(table.textureCount(), static_cast<uint32_t>(names));
}

} // namespace
