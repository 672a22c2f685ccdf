/*
 * Checks the text made from a status code, in the form severity, category and message, and the
 * lookup of categories by number. The tests cover message texts and the numeric fallback for codes
 * without one, a message buffer for each thread, and the exact buffer size that format needs. The
 * last test follows categories that enter the lookup when constructed and leave it when destroyed.
 */
#include "common/base/ErrorCategory.h"

#include "common/base/Utf8.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Copies the text out before the local buffer goes away. Null is turned into a visible marker,
// because a string cannot be built from a null pointer.
std::u16string formatted(const ErrorCategory& category, Status code)
{
    char16_t buffer[256];
    const char16_t* text = category.format(code, buffer, 256);
    return text != nullptr ? std::u16string(text) : u"<null>";
}

} // namespace

TEST(ErrorCategory, FormatsSeverityCategoryAndText)
{
    // The top two bits give the severity: 0xE starts with 11 for Error, 0xA with 10 for Warning,
    // 0x6 with 01 for Info. The fallback prints the low 16 bits twice, so 0x16 appears as 00022
    // and 0x0016.
    const struct {
        const ErrorCategory& category;
        Status code;
        std::u16string want;
    } cases[] = {
        { appErrorCategory(), kErrFileNotFound, u"Error|APP|File not found" },
        { appErrorCategory(), 0xE000000A, u"Error|APP|No sockets available" },
        { appErrorCategory(), kErrAlreadyQueued, u"Error|APP|Action already queued" },
        { appErrorCategory(), 0xE0000000, u"Error|APP|Error code 00000 (0x0000)" },
        { appErrorCategory(), 0xE0000016, u"Error|APP|Error code 00022 (0x0016)" }, // 22 has no text
        { appErrorCategory(), 0xE000001A, u"Error|APP|Error code 00026 (0x001a)" }, // defined elsewhere
        { appErrorCategory(), 0x60000007, u"Info|APP|Error code 00007 (0x0007)" }, // texts are for errors only
        { appErrorCategory(), 0xA0000001, u"Warning|APP|Error code 00001 (0x0001)" },
        { win32ErrorCategory(), 0, u"No Error|WIN32|Okay" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatted(c.category, c.code), c.want) << std::hex << c.code;
    }
}

TEST(ErrorCategory, SystemTextsComeFromTheCLibraryPerThread)
{
    const Status notFound = makeStatus(3, kCategorySystem, ENOENT);
    char expected[256];
    // Uses the returned pointer, not the buffer: this form of strerror_r may return a fixed string
    // and leave the buffer unwritten.
    const std::u16string want = u"Error|WIN32|" + fromUtf8(strerror_r(ENOENT, expected, sizeof expected));
    EXPECT_EQ(formatted(win32ErrorCategory(), notFound), want);

    // Each thread has its own message buffer: a text fetched here is not
    // overwritten by another thread's.
    const char16_t* mine = win32ErrorCategory().message(notFound);
    const std::u16string before = mine;
    const char16_t* theirs = nullptr;
    std::thread other([&] { theirs = win32ErrorCategory().message(makeStatus(3, 0, EACCES)); });
    other.join();
    // Only the addresses are compared, as the other thread has ended and its buffer may be gone
    // with it.
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(std::u16string(mine), before);
}

TEST(ErrorCategory, TooSmallBufferGivesNullAndStaysUntouched)
{
    const std::u16string text = u"Error|APP|File not found";
    char16_t buffer[64];
    std::char_traits<char16_t>::assign(buffer, 64, u'#');
    // The text has 24 characters, so 24 units are one too few and 25 are just enough.
    EXPECT_EQ(appErrorCategory().format(kErrFileNotFound, buffer, text.size()), nullptr); // no room for the terminator
    EXPECT_EQ(buffer[0], u'#');
    EXPECT_EQ(appErrorCategory().format(kErrFileNotFound, buffer, text.size() + 1), buffer);
    EXPECT_EQ(std::u16string(buffer), text);
}

TEST(ErrorCategory, CategoriesRegisterWhileTheyLive)
{
    EXPECT_EQ(ErrorCategory::find(kCategoryApp), &appErrorCategory());
    EXPECT_EQ(ErrorCategory::find(kCategorySystem), &win32ErrorCategory());
    EXPECT_EQ(ErrorCategory::find(0x1234), nullptr);
    {
        ErrorCategory unnamed(0x1234, nullptr);
        EXPECT_EQ(std::u16string(unnamed.name()), u"Unknown (4660)");
        EXPECT_EQ(ErrorCategory::find(0x1234), &unnamed);
        // In 0xD2340005 the top bits 11 mean Error, the bits above the low 16 hold category
        // 0x1234, which is 4660, and the low 16 hold code 5.
        EXPECT_EQ(formatted(unnamed, 0xD2340005), u"Error|Unknown (4660)|Error code 00005 (0x0005)");
        ErrorCategory named(0x1235, u"HTTP");
        EXPECT_EQ(std::u16string(named.name()), u"HTTP");
    }
    EXPECT_EQ(ErrorCategory::find(0x1234), nullptr);
    EXPECT_EQ(ErrorCategory::find(0x1235), nullptr);
}
