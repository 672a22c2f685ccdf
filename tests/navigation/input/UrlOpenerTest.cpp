// The desktop opener gets the URL as its one argument, never through a
// shell, and only for the schemes a browser may open.
#include "common/base/Utf8.h"
#include "common/shell/ShellServices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// A small script named like the desktop opener is placed in a temporary folder at the head of
// PATH, so the code under test starts it in place of the real one. The script appends its
// arguments and an end mark to a file, which shows both how often it ran and how the URL was
// split. The tests then compare that file with what should have been passed.
class UrlOpenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* base = std::getenv("TMPDIR");
        // mkdtemp writes the final name over the X's, so it needs a writable buffer.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/url_opener.XXXXXX";
        folder = mkdtemp(pattern.data());
        record = folder / "arguments";
        // A recording opener first on PATH: one line per argument, then "--".
        const std::filesystem::path opener = folder / "xdg-open";
        // The unnamed stream closes at the end of this statement, so the script is complete on
        // disk before it is run.
        std::ofstream(opener) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << record.string()
                              << "'; done\necho -- >> '" << record.string() << "'\n";
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        // A copy is kept because the setenv below may invalidate the pointer from getenv.
        savedPath = path ? path : "";
        setenv("PATH", (folder.string() + ":" + savedPath).c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", savedPath.c_str(), 1);
        std::filesystem::remove_all(folder);
    }
    std::string recorded()
    {
        // If the opener never ran there is no file, and the result is an empty string.
        std::ifstream in(record);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::filesystem::path folder, record;
    std::string savedPath;
};

TEST_F(UrlOpenerTest, OneArgumentNoShell)
{
    // A shell would cut this at & and ; and run the $() part, leaving a file in the working
    // directory. ${IFS} stands for the blank, since a URL with a real blank is refused.
    const std::u16string url = u"http://example.com/a?b=1&c=$(touch${IFS}pwned);d='x'|e";
    ASSERT_TRUE(launchUrlOpener(url));
    EXPECT_EQ(recorded(), toUtf8(url) + "\n--\n");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "pwned"));
    // The shell's default service opens through the same opener.
    ShellServices services;
    ASSERT_TRUE(services.openUrl(u"mailto:someone@example.com"));
    EXPECT_EQ(recorded(), toUtf8(url) + "\n--\nmailto:someone@example.com\n--\n");
}

TEST_F(UrlOpenerTest, RefusedSchemesNeverStartTheOpener)
{
    for (const char16_t* url : { u"file:///etc/passwd", u"httpx://example.com/", u"javascript:alert(1)", u"-h",
             u"http://example.com/a b", u"http://example.com/\x01", u"ftp://example.com/", u"" }) {
        SCOPED_TRACE(toUtf8(url));
        EXPECT_FALSE(launchUrlOpener(url));
    }
    // The false results alone would not show that nothing was started; the empty record does.
    EXPECT_EQ(recorded(), "");
}

TEST_F(UrlOpenerTest, MissingOpenerIsAFailure)
{
    setenv("PATH", "/nonexistent", 1);
    EXPECT_FALSE(launchUrlOpener(u"https://example.com/"));
}

} // namespace
