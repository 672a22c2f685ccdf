/*
 * Checks the registry functions end to end: values are set and read back through the public calls,
 * and where the stored form matters the test reads or writes the store file directly. The fixture
 * gives each test its own folder and closes cached keys before and after it, so a store file
 * written by hand at the start of a test is in place before its first registry call. Buffer sizes
 * are in bytes while text is counted in two-byte units, and much of the arithmetic here turns on
 * that difference. The binary and multi-string getters take the size by pointer: capacity goes in,
 * and the stored or needed size comes out.
 */
#include "WinRegistryFixture.h"

#include "platform/registry/AtomicFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using testsupport::runInChild;

TEST_F(WinRegistryTest, EveryKindReadsBackWhatWasWritten)
{
    // The emoji lies outside the basic plane and takes two UTF-16 units, so this also covers
    // surrogate pairs on the way through the text store.
    ASSERT_EQ(regSetString(kHiveCurrentUser, kKey, u"Text", u"caf\u00e9 \U0001F600"), kStatusSuccess);
    char16_t text[16];
    ASSERT_EQ(regGetString(kHiveCurrentUser, kKey, u"Text", text, sizeof text), kStatusSuccess);
    EXPECT_EQ(std::u16string(text), u"caf\u00e9 \U0001F600");

    // The top bit is set, so a parser limited to signed 32-bit values would fail here.
    ASSERT_EQ(regSetDword(kHiveCurrentUser, kKey, u"Number", 0xDEADBEEF), kStatusSuccess);
    uint32_t number = 0;
    ASSERT_EQ(regGetDword(kHiveCurrentUser, kKey, u"Number", &number), kStatusSuccess);
    EXPECT_EQ(number, 0xDEADBEEFu);

    // A zero byte and bytes that are not valid UTF-8 show that binary data is not handled as text.
    const uint8_t blob[] = { 0, 1, 0xFE, 0xFF, 0x80 };
    ASSERT_EQ(regSetBinary(kHiveCurrentUser, kKey, u"Blob", blob, sizeof blob), kStatusSuccess);
    uint8_t blobRead[8];
    uint32_t blobSize = sizeof blobRead;
    ASSERT_EQ(regGetBinary(kHiveCurrentUser, kKey, u"Blob", blobRead, &blobSize), kStatusSuccess);
    ASSERT_EQ(blobSize, sizeof blob);
    EXPECT_EQ(std::memcmp(blobRead, blob, sizeof blob), 0);

    const char16_t multi[] = u"one\0two\0"; // plus the literal's own terminator: "one\0two\0\0"
    ASSERT_EQ(regSetMultiString(kHiveCurrentUser, kKey, u"Multi", multi, sizeof multi), kStatusSuccess);
    char16_t multiRead[16];
    uint32_t multiSize = sizeof multiRead;
    ASSERT_EQ(regGetMultiString(kHiveCurrentUser, kKey, u"Multi", multiRead, &multiSize), kStatusSuccess);
    // Nine units, 18 bytes: three letters and a zero, twice, then the closing zero. The size
    // counts both final zeros.
    ASSERT_EQ(multiSize, sizeof multi);
    EXPECT_EQ(std::memcmp(multiRead, multi, sizeof multi), 0);

    // The store is text a person can read.
    std::string file;
    // Reading the file directly pins its format; a round trip alone would pass even if writer and
    // reader changed together.
    ASSERT_EQ(platform::readWholeFile(userStorePath(), file, 1 << 20), 0);
    EXPECT_NE(file.find("[SOFTWARE\\Quorvex\\Test]\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\"Number\" = dword:0xdeadbeef\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\"Multi\" = multi:\"one\", \"two\"\n"), std::string::npos) << file;
}

TEST_F(WinRegistryTest, MissingKeysAndValuesFailWithInvalidArgument)
{
    // Makes the key exist, so the cases below fail for separate reasons: the key is missing, only
    // the value is missing, or the key is null.
    ASSERT_EQ(regSetDword(kHiveCurrentUser, kKey, u"Present", 1), kStatusSuccess);
    struct Case {
        const char16_t* key;
        const char16_t* value;
    };
    const Case cases[]
        = { { u"SOFTWARE\\Quorvex\\Missing", u"Present" }, { kKey, u"Missing" }, { nullptr, u"Present" } };
    for (const Case& c : cases) {
        char16_t text[8];
        uint32_t number;
        uint8_t bytes[8];
        uint32_t size = sizeof bytes;
        uint32_t multiSize = sizeof text;
        // The literal pins the numeric status, so renumbering the constant would be noticed.
        EXPECT_EQ(regGetString(kHiveCurrentUser, c.key, c.value, text, sizeof text), 0xE0000001u);
        EXPECT_EQ(regGetDword(kHiveCurrentUser, c.key, c.value, &number), 0xE0000001u);
        EXPECT_EQ(regGetBinary(kHiveCurrentUser, c.key, c.value, bytes, &size), 0xE0000001u);
        EXPECT_EQ(regGetMultiString(kHiveCurrentUser, c.key, c.value, text, &multiSize), 0xE0000001u);
    }
    uint32_t number;
    // Key and value both exist in the user hive, so only the unknown hive number can cause this
    // failure.
    EXPECT_EQ(regGetDword(static_cast<RegistryHive>(7), kKey, u"Present", &number), 0xE0000001u);
}

TEST_F(WinRegistryTest, ReadOfAMissingKeyThenAWriteCreatesIt)
{
    uint32_t number;
    // The failed read must come first: if the miss were remembered, the write or the read after it
    // would fail.
    EXPECT_EQ(regGetDword(kHiveCurrentUser, u"Later", u"v", &number), kErrInvalidArgument);
    ASSERT_EQ(regSetDword(kHiveCurrentUser, u"Later", u"v", 3), kStatusSuccess);
    ASSERT_EQ(regGetDword(kHiveCurrentUser, u"Later", u"v", &number), kStatusSuccess);
    EXPECT_EQ(number, 3u);
}

TEST_F(WinRegistryTest, KeyOpenForReadingIsReopenedForWriting)
{
    ASSERT_EQ(regSetDword(kHiveCurrentUser, kKey, u"v", 1), kStatusSuccess);
    RegistryKey key(kHiveCurrentUser, kKey);
    ASSERT_EQ(key.open(kRegistryAccessRead), kStatusSuccess);
    EXPECT_EQ(key.access, kRegistryAccessRead);
    // The same object goes from read to write access without being closed by the caller.
    ASSERT_EQ(key.create(), kStatusSuccess);
    EXPECT_TRUE(key.isOpen);
    EXPECT_EQ(key.access, kRegistryAccessWrite);
    EXPECT_EQ(key.open(kRegistryAccessRead), kStatusSuccess); // a writer's handle serves reads
    EXPECT_EQ(key.access, kRegistryAccessWrite);

    RegistryKey machineKey(kHiveLocalMachine, kKey);
    // The machine hive refuses write access, and the failed create must leave the object closed.
    EXPECT_EQ(machineKey.create(), kErrInvalidArgument);
    EXPECT_FALSE(machineKey.isOpen);
}

TEST_F(WinRegistryTest, StringsAreAlwaysTerminatedAndNeverCut)
{
    // An unterminated string, as a hand-edited store may hold.
    ASSERT_EQ(platform::makeDirectories(platform::parentFolder(userStorePath())), 0);
    // The bytes are "ab" in little-endian UTF-16 with no terminator, a state regSetString would
    // not be expected to leave.
    ASSERT_EQ(platform::writeFileAtomically(userStorePath(), "[K]\n\"raw\" = hex(1):61 00 62 00\n"), 0);
    // Writing to the same key must also preserve the raw value already in the file, since the
    // cases below read both.
    ASSERT_EQ(regSetString(kHiveCurrentUser, u"K", u"hello", u"hello"), kStatusSuccess);

    struct Case {
        const char16_t* value;
        uint32_t bufferBytes;
        Status expected;
        const char16_t* expectedText;
    };
    // Each size is data plus a two-byte terminator: "hello" needs 10 + 2 = 12 bytes, and "raw"
    // needs 4 + 2 = 6. One byte cannot hold even a single unit.
    const Case cases[] = {
        { u"hello", 12, kStatusSuccess, u"hello" }, // exactly the data and its terminator
        { u"hello", 10, kErrInvalidArgument, nullptr },
        { u"raw", 6, kStatusSuccess, u"ab" }, // room for the missing terminator
        { u"raw", 4, kErrInvalidArgument, nullptr }, // the data fits, its terminator does not
        { u"hello", 1, kErrInvalidArgument, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bufferBytes);
        char16_t buffer[16];
        // The filler makes a stray write visible.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(regGetString(kHiveCurrentUser, u"K", c.value, buffer, c.bufferBytes), c.expected);
        if (c.expectedText) {
            EXPECT_EQ(std::u16string(buffer), c.expectedText);
        } else {
            // Bytes halved give the first unit beyond the given size: 10 gives index 5 and 4 gives
            // 2. For 1 it is index 0, so nothing at all may be written.
            EXPECT_EQ(buffer[c.bufferBytes / 2], u'#'); // nothing written past the buffer
        }
    }

    // Multi-strings end in two zero units, whatever the data held.
    const char16_t unterminated[] = { u'a', u'\0', u'b' };
    ASSERT_EQ(regSetMultiString(kHiveCurrentUser, u"K", u"multi", unterminated, sizeof unterminated), kStatusSuccess);
    uint32_t size = 0;
    ASSERT_EQ(regGetMultiString(kHiveCurrentUser, u"K", u"multi", nullptr, &size), kStatusSuccess); // size query
    // Three units went in; two zeros are added, making five units or 10 bytes.
    EXPECT_EQ(size, 10u);
    char16_t multi[8];
    // Room for four units, one short of the five needed.
    size = 8;
    EXPECT_EQ(regGetMultiString(kHiveCurrentUser, u"K", u"multi", multi, &size), kErrInvalidArgument);
    EXPECT_EQ(size, 10u); // the size needed
    size = sizeof multi;
    ASSERT_EQ(regGetMultiString(kHiveCurrentUser, u"K", u"multi", multi, &size), kStatusSuccess);
    // Explicit lengths are needed because the text contains zeros, which would end a plain
    // comparison at "a".
    EXPECT_EQ(std::u16string(multi, 5), std::u16string(u"a\0b\0\0", 5));
}

TEST_F(WinRegistryTest, ValuesThatDoNotFitAreRefused)
{
    const uint8_t blob[6] = { 1, 2, 3, 4, 5, 6 };
    ASSERT_EQ(regSetBinary(kHiveCurrentUser, kKey, u"six", blob, sizeof blob), kStatusSuccess);
    ASSERT_EQ(regSetBinary(kHiveCurrentUser, kKey, u"two", blob, 2), kStatusSuccess);

    uint32_t number = 0x11111111;
    // A dword needs exactly four bytes: six is not truncated, two is not padded, and the output
    // keeps its earlier value.
    EXPECT_EQ(regGetDword(kHiveCurrentUser, kKey, u"six", &number), kErrInvalidArgument);
    EXPECT_EQ(regGetDword(kHiveCurrentUser, kKey, u"two", &number), kErrInvalidArgument);
    EXPECT_EQ(number, 0x11111111u);

    uint8_t buffer[8] = {};
    // One byte short of the stored six.
    uint32_t size = 5;
    EXPECT_EQ(regGetBinary(kHiveCurrentUser, kKey, u"six", buffer, &size), kErrInvalidArgument);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(buffer[0], 0); // nothing copied
    size = 0;
    // With a null buffer the call is a size query, so a capacity of 0 succeeds here where 5 failed
    // above.
    EXPECT_EQ(regGetBinary(kHiveCurrentUser, kKey, u"six", nullptr, &size), kStatusSuccess);
    EXPECT_EQ(size, 6u);
    // Null data with a non-zero length is rejected.
    EXPECT_EQ(regSetBinary(kHiveCurrentUser, kKey, u"null", nullptr, 4), kErrInvalidArgument);
}

TEST_F(WinRegistryTest, MachineHiveIsReadFromItsFileAndNeverWritten)
{
    // The file is written directly because the registry calls refuse to write this hive.
    ASSERT_EQ(platform::writeFileAtomically(folder_ / "machine-registry",
                  "[SOFTWARE\\Quorvex\\Ostravelian 3D Pelorn]\n\"InstallRoot\" = string:\"/opt/ov3d\"\n"),
        0);
    char16_t root[260];
    ASSERT_EQ(
        regGetString(kHiveLocalMachine, u"SOFTWARE\\Quorvex\\Ostravelian 3D Pelorn", u"InstallRoot", root, sizeof root),
        kStatusSuccess);
    EXPECT_EQ(std::u16string(root), u"/opt/ov3d");
    EXPECT_EQ(regSetString(kHiveLocalMachine, u"SOFTWARE\\Quorvex\\Ostravelian 3D Pelorn", u"InstallRoot", u"/tmp"),
        kErrInvalidArgument);
    EXPECT_EQ(
        regGetString(kHiveCurrentUser, u"SOFTWARE\\Quorvex\\Ostravelian 3D Pelorn", u"InstallRoot", root, sizeof root),
        kErrInvalidArgument); // the hives are separate
}

TEST_F(WinRegistryTest, ValueWrittenByAnotherProcessIsSeenThroughAnOpenKey)
{
    ASSERT_EQ(regSetString(kHiveCurrentUser, kKey, u"Cookie", u"before"), kStatusSuccess);
    char16_t text[32];
    ASSERT_EQ(regGetString(kHiveCurrentUser, kKey, u"Cookie", text, sizeof text), kStatusSuccess); // key cached

    // The lambda's result comes back as the status, so a failed write in the child is told apart
    // from a stale read in the parent.
    int status = runInChild([] {
        regCloseKeys(); // a process of its own starts with no cached keys
        return regSetString(kHiveCurrentUser, kKey, u"Cookie", u"from another process") == kStatusSuccess ? 0 : 1;
    });
    ASSERT_EQ(status, 0);
    // The parent has not closed its keys, so this passes only if the cached key notices that the
    // store changed.
    ASSERT_EQ(regGetString(kHiveCurrentUser, kKey, u"Cookie", text, sizeof text), kStatusSuccess);
    EXPECT_EQ(std::u16string(text), u"from another process");
}
