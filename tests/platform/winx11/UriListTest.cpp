// What a drop source offers is outside input: only local files come through,
// decoded exactly, and a URI that cannot be decoded soundly is refused whole.
#include "platform/winx11/UriList.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using win::parseUriList;
using namespace std::string_literals;

TEST(UriList, KeepsLocalFilesOnly)
{
    const std::string longest = "/" + std::string(PATH_MAX - 2, 'a'); // PATH_MAX with its NUL
    const struct {
        const char* name;
        std::string list;
        std::vector<std::u16string> expected;
    } cases[] = {
        { "plain", "file:///tmp/a.kml\r\n", { u"/tmp/a.kml" } },
        { "escapes and UTF-8", "file:///tmp/a%20b/caf%C3%A9.txt", { u"/tmp/a b/caf\u00E9.txt" } },
        { "raw UTF-8", "file:///tmp/\xE6\x97\xA5.kml", { u"/tmp/\u65E5.kml" } },
        { "localhost and our host", "file://localhost/x\nfile://thishost/y\n", { u"/x", u"/y" } },
        { "another host", "file://elsewhere/x\r\n", {} },
        { "single slash", "file:/tmp/x", { u"/tmp/x" } },
        { "scheme in capitals", "FILE:///tmp/x", { u"/tmp/x" } },
        { "relative", "file:tmp/x\nfile://\nfile://localhost", {} },
        { "other schemes", "http://example.com/x.kml\r\nsmb://server/share/x\r\n", {} },
        { "comments and blank lines", "# a comment\r\n\r\nfile:///a\r\n", { u"/a" } },
        { "no line end, mixed ends", "file:///a\nfile:///b\r\nfile:///c", { u"/a", u"/b", u"/c" } },
        { "query and fragment dropped", "file:///a%3Fb?x=1\nfile:///c#d", { u"/a?b", u"/c" } },
        { "encoded NUL", "file:///tmp/a%00b\nfile:///ok", { u"/ok" } },
        { "invalid UTF-8", "file:///tmp/%FF\nfile:///tmp/%C3\nfile:///tmp/%C0%AF", {} },
        { "encoded surrogate", "file:///tmp/%ED%A0%80", {} },
        { "broken escapes", "file:///a%\nfile:///a%4\nfile:///a%G0\nfile:///a%%41", {} },
        { "longest path kept", "file://" + longest, { std::u16string(longest.begin(), longest.end()) } },
        { "one byte too long", "file://" + longest + "a", {} },
        { "too long only when decoded short", "file://" + longest.substr(0, PATH_MAX - 2) + "%41",
            { std::u16string(longest.begin(), longest.end() - 1) + u"A" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::u16string> got = parseUriList(c.list, "thishost");
        EXPECT_EQ(got.size(), c.expected.size());
        EXPECT_TRUE(got == c.expected);
    }
    // With no host name known, only empty and localhost hosts are ours.
    EXPECT_TRUE(parseUriList("file:///a\nfile://localhost/b\nfile:///c", "").size() == 3);
    EXPECT_TRUE(parseUriList("file://thishost/a", "").empty());
}

// A control byte in a path is never a file a user dropped: it would reach the
// file system and the window texts as a different name, so the URI is refused
// whether the byte came raw or percent-escaped.
TEST(UriListHostile, RefusesControlBytes)
{
    const struct {
        const char* name;
        std::string list;
        std::vector<std::u16string> expected;
    } cases[] = {
        { "raw NUL", "file:///tmp/a\0b\nfile:///ok"s, { u"/ok" } },
        { "raw controls", "file:///a\x01\nfile:///a\tb\nfile:///a\rb\nfile:///a\x1F\nfile:///a\x7F\nfile:///ok",
            { u"/ok" } },
        { "encoded controls", "file:///a%01\nfile:///a%09b\nfile:///a%0A\nfile:///a%0d\nfile:///a%1F\nfile:///a%7f",
            {} },
        { "printable edges kept", "file:///a%20%7E~ !", { u"/a ~~ !" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(parseUriList(c.list, "") == c.expected);
    }
}

} // namespace
