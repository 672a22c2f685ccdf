// The clipboard with no display: the text stays in the process, and the
// open/empty/set/close sequence is enforced the way controls rely on it.
#include "platform/win/Clipboard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace {

using namespace win;

std::optional<std::u16string> pasted(UINT format = CF_UNICODETEXT)
{
    if (!OpenClipboard(nullptr))
        return std::nullopt;
    std::u16string text;
    bool ok = GetClipboardData(format, &text);
    CloseClipboard();
    return ok ? std::optional(text) : std::nullopt;
}

TEST(Clipboard, CopiedTextPastesInProcess)
{
    const struct {
        const char* name;
        std::u16string text;
        UINT format;
        std::optional<std::u16string> expected;
    } cases[] = {
        { "text", u"hello \U0001F600", CF_UNICODETEXT, u"hello \U0001F600" },
        { "narrow name, same text", u"abc", CF_TEXT, u"abc" },
        { "ends at a NUL", std::u16string(u"ab\0cd", 5), CF_UNICODETEXT, u"ab" },
        { "empty", u"", CF_UNICODETEXT, u"" },
        { "another format refused", u"kept", 2 /* a bitmap */, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(OpenClipboard(nullptr));
        ASSERT_TRUE(EmptyClipboard());
        EXPECT_EQ(bool(SetClipboardData(c.format, c.text)), c.expected.has_value());
        ASSERT_TRUE(CloseClipboard());
        EXPECT_EQ(pasted(), c.expected);
        EXPECT_EQ(bool(IsClipboardFormatAvailable(CF_UNICODETEXT)), c.expected.has_value());
    }
}

TEST(Clipboard, TheSequenceIsEnforced)
{
    std::u16string text;
    // Nothing works on a clipboard that is not open.
    EXPECT_FALSE(EmptyClipboard());
    EXPECT_FALSE(SetClipboardData(CF_UNICODETEXT, u"x"));
    EXPECT_FALSE(GetClipboardData(CF_UNICODETEXT, &text));
    EXPECT_FALSE(CloseClipboard());

    // Setting needs the clipboard emptied since it was opened.
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(SetClipboardData(CF_UNICODETEXT, u"first"));
    ASSERT_TRUE(CloseClipboard());
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_FALSE(SetClipboardData(CF_UNICODETEXT, u"second"));
    EXPECT_TRUE(GetClipboardData(CF_UNICODETEXT, &text));
    EXPECT_EQ(text, u"first");

    // While this thread has it open, another cannot open it, nor use it.
    bool otherOpened = true, otherEmptied = true;
    std::thread([&] {
        otherOpened = OpenClipboard(nullptr);
        otherEmptied = EmptyClipboard();
    }).join();
    EXPECT_FALSE(otherOpened);
    EXPECT_FALSE(otherEmptied);
    ASSERT_TRUE(CloseClipboard());
    std::thread([&] {
        otherOpened = OpenClipboard(nullptr);
        CloseClipboard();
    }).join();
    EXPECT_TRUE(otherOpened);

    // Emptying drops the text even if nothing is set after.
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(pasted(), std::nullopt);
}

TEST(Clipboard, ThreadsCopyAndPasteWholeTexts)
{
    // Each thread copies its own text and pastes whatever is there: a paste is
    // always one whole copied text, and a thread that cannot open the
    // clipboard is refused, never let in beside another.
    const std::u16string texts[] = { u"alpha alpha alpha", u"beta beta", u"gamma \U0001F600 gamma" };
    std::atomic<int> torn { 0 }, copies { 0 };
    std::vector<std::thread> threads;
    for (const std::u16string& mine : texts)
        threads.emplace_back([&, mine] {
            for (int round = 0; round < 200; ++round) {
                if (OpenClipboard(nullptr)) {
                    if (EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, mine))
                        ++copies;
                    CloseClipboard();
                }
                if (std::optional<std::u16string> got = pasted()) {
                    bool whole = false;
                    for (const std::u16string& text : texts)
                        whole |= *got == text;
                    torn += !whole;
                }
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GT(copies, 0);
}

// A desktop that records what it is offered and offers its own text.
class FakeDesktop final : public ClipboardBackend {
public:
    void clipboardOffered(const std::u16string& text) override { offered.push_back(text); }
    bool clipboardFetch(std::u16string* text) override
    {
        ++fetches;
        if (!theirs)
            return false;
        *text = *theirs;
        return true;
    }
    std::vector<std::u16string> offered;
    std::optional<std::u16string> theirs;
    int fetches = 0;
};

TEST(Clipboard, ADesktopIsOfferedCopiesAndAskedForPastes)
{
    FakeDesktop desktop;
    desktop.theirs = std::u16string(u"from\0there", 10);
    attachClipboardBackend(&desktop);
    // Nothing copied here since: the desktop's text pastes, cut at its NUL.
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(CloseClipboard());
    clipboardTakenByOtherClient();
    EXPECT_EQ(pasted(), u"from");
    EXPECT_EQ(desktop.fetches, 1);

    // A copy is offered once, complete, and then pastes without asking.
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(SetClipboardData(CF_UNICODETEXT, u"mine"));
    EXPECT_EQ(desktop.offered.size(), 1u); // the empty clipboard before
    ASSERT_TRUE(CloseClipboard());
    ASSERT_EQ(desktop.offered.size(), 2u);
    EXPECT_EQ(desktop.offered.back(), u"mine");
    EXPECT_EQ(pasted(), u"mine");
    EXPECT_EQ(desktop.fetches, 1);

    // Another client takes it: we ask again, and get nothing when it offers nothing.
    clipboardTakenByOtherClient();
    desktop.theirs.reset();
    EXPECT_EQ(pasted(), std::nullopt);
    EXPECT_EQ(desktop.fetches, 2);

    // Detaching another backend changes nothing; detaching ours keeps copies in-process.
    FakeDesktop stranger;
    detachClipboardBackend(&stranger);
    EXPECT_EQ(pasted(), std::nullopt);
    EXPECT_EQ(desktop.fetches, 3);
    detachClipboardBackend(&desktop);
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(SetClipboardData(CF_UNICODETEXT, u"alone"));
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(pasted(), u"alone");
    EXPECT_EQ(desktop.offered.size(), 2u);
}

} // namespace
