/*
 * Checks how a file name and a search path become an ordered list of paths to try, and how igFile
 * opens, reads, writes and closes streams on top of that. The candidate tests call the path
 * functions directly and touch no files. The FileTest cases write real files into a scratch
 * folder, open them through one igFile made in SetUp, and compare what is read with the text
 * written. The search path is a static setting of igFile, so tests that depend on it set it before
 * opening.
 */
#include "KitFixture.h"

#include "platform/registry/ScratchFolder.h"

#include "kit/core/igFile.h"
#include "kit/core/igFilePath.h"

#include <dirent.h>
#include <fstream>
#include <string>
#include <vector>

namespace {

using testsupport::ScratchFolder;
using Candidates = std::vector<std::string>;

std::vector<std::string> candidatesOf(const char* name, const char* searchPath)
{
    return kit::fileCandidates(name, searchPath, igFile::kPathCapacity, igFile::kElementLimit, igFile::kMaxCandidates);
}

TEST(FileCandidates, FollowTheSearchOrder)
{
    struct Case {
        const char* name;
        const char* searchPath;
        Candidates expected;
    };
    // A bare name is tried in the listed folders, where "." adds no prefix and empty elements are
    // skipped. A name with a folder is first tried as it stands, so with "." it appears twice. An
    // absolute name ignores the search path. A slash is added only where the element does not
    // already end in a separator.
    const Case cases[] = {
        { "scene.igb", "data,.", { "data/scene.igb", "scene.igb" } },
        { "scene.igb", "data\\", { "data\\scene.igb" } },
        { "scene.igb", "data/", { "data/scene.igb" } },
        { "models/scene.igb", "a,b", { "models/scene.igb", "a/models/scene.igb", "b/models/scene.igb" } },
        { "models\\scene.igb", ".", { "models\\scene.igb", "models\\scene.igb" } },
        { "C:\\x.igb", "a,.", { "C:\\x.igb" } },
        { "/x.igb", "a,.", { "/x.igb" } },
        { "\\x.igb", "a", { "\\x.igb" } },
        { "scene.igb", "", {} },
        { "scene.igb", "a,,b,", { "a/scene.igb", "b/scene.igb" } },
        { "scene.igb", nullptr, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(candidatesOf(c.name, c.searchPath), c.expected)
            << c.name << " in " << (c.searchPath ? c.searchPath : "null");
}

TEST(FileCandidates, LongElementsAndPathsAreBounded)
{
    const std::string longElement(igFile::kElementLimit, 'x');
    // An element that reaches the limit ends the list instead of being skipped: b comes after it
    // and is not tried.
    EXPECT_EQ(candidatesOf("f", ("a," + longElement + ",b").c_str()), Candidates { "a/f" });
    const std::string justShort(igFile::kElementLimit - 1, 'x');
    EXPECT_EQ(candidatesOf("f", justShort.c_str()), Candidates { justShort + "/f" }) << "259 characters fit";
    EXPECT_EQ(candidatesOf("ff", justShort.c_str()).size(), 0u) << "260 characters overflow the path buffer";
    // The slash and the one-letter name add 2 characters, so the path is kPathCapacity - 1 long
    // and leaves room for the terminator.
    const std::string fits(igFile::kPathCapacity - 3, 'y');
    EXPECT_EQ(candidatesOf("f", fits.c_str()), Candidates { fits + "/f" });

    std::string many;
    for (int i = 0; i < igFile::kMaxCandidates + 10; ++i)
        many += "d" + std::to_string(i) + ",";
    // Ten elements more than the limit are offered; the first ones are kept and the surplus at the
    // end is dropped.
    Candidates tried = candidatesOf("f", many.c_str());
    ASSERT_EQ(static_cast<int>(tried.size()), igFile::kMaxCandidates);
    EXPECT_EQ(tried.front(), "d0/f");
    EXPECT_EQ(tried.back(), "d" + std::to_string(igFile::kMaxCandidates - 1) + "/f");
}

TEST(FileCandidates, KitPathsReachTheFileSystemWithSlashes)
{
    EXPECT_EQ(kit::fileSystemPath("data\\models\\scene.igb"), "data/models/scene.igb");
    EXPECT_EQ(kit::fileSystemPath(nullptr), "");
}

int openDescriptorCount()
{
    int count = 0;
    // The count includes the "." and ".." entries and the descriptor opendir itself uses, so a
    // single result means little; compare two of them.
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (readdir(folder) != nullptr)
            ++count;
        closedir(folder);
    }
    return count;
}

class FileTest : public KitFixture {
protected:
    void SetUp() override
    {
        KitFixture::SetUp();
        ASSERT_FALSE(scratch.path().empty());
        file = igFile::create();
        ASSERT_NE(file, nullptr);
    }
    void TearDown() override
    {
        // The file is released before the base fixture takes the kit down.
        igRelease(file);
        KitFixture::TearDown();
    }
    std::string write(const std::string& name, const std::string& content)
    {
        std::string path = scratch / name;
        // Binary mode keeps the bytes unchanged, and the temporary stream closes at the end of
        // this statement, so the content is on disk before the path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // Each call overwrites the same text.txt, so the tests close the file before calling it again.
    void openText(const std::string& content)
    {
        file->setFileName(write("text.txt", content).c_str());
        ASSERT_EQ(file->open(igFile::kRead), kSuccess);
    }

    // As a member, the folder exists before SetUp and outlasts TearDown, and so the open file as
    // well.
    ScratchFolder scratch;
    igFile* file = nullptr;
};

TEST_F(FileTest, CreatedByClassAsTheStandardFileWithItsDefaults)
{
    EXPECT_EQ(file->_meta, igStandardFile::getClassMeta());
    EXPECT_STREQ(file->getFileName(), "DefaultFileName");
    EXPECT_EQ(file->_optimalReadChunkSize, 1 << 20);
    EXPECT_EQ(file->_optimalWriteChunkSize, 1 << 20);
    EXPECT_EQ(file->_pageSize, 4096);
    EXPECT_FALSE(file->isOpen());
    EXPECT_EQ(file->getChar(), EOF) << "a closed file answers like the end of a stream";
}

TEST_F(FileTest, OpensThroughTheSearchPathAndRecordsThePathThatOpened)
{
    // Two files share the name scene.igb but differ in content, so the line read back tells which
    // one was opened.
    std::filesystem::create_directory(scratch / "data");
    write("data/scene.igb", "under data");
    write("scene.igb", "at the root");
    struct Case {
        std::string searchPath;
        const char* name;
        std::string completePath;
        const char* content;
    };
    // The first row finds both files and takes the earlier folder; the second falls through a
    // missing one. The last two show that the recorded path keeps its backslashes, although the
    // file is opened with slashes.
    const Case cases[] = {
        { scratch / "data," + scratch.path(), "scene.igb", scratch / "data/scene.igb", "under data" },
        { scratch / "missing," + scratch.path(), "scene.igb", scratch / "scene.igb", "at the root" },
        { scratch.path() + "\\data\\", "scene.igb", scratch.path() + "\\data\\scene.igb", "under data" },
        { scratch.path(), "data\\scene.igb", scratch.path() + "/data\\scene.igb", "under data" },
    };
    for (const Case& c : cases) {
        igFile::setSearchFilePath(c.searchPath.c_str());
        ASSERT_EQ(file->openNamed(c.name, "r"), file) << c.searchPath;
        EXPECT_EQ(std::string(file->getCompleteFilename()), c.completePath);
        EXPECT_STREQ(file->getFileName(), c.name);
        char line[64] = {};
        ASSERT_NE(file->getLine(line, sizeof line), nullptr);
        EXPECT_STREQ(line, c.content);
        file->close();
    }
}

TEST_F(FileTest, FailedOpenAnswersFailureAndKeepsNoStream)
{
    igFile::setSearchFilePath((scratch / "a," + scratch / "b").c_str());
    file->setFileName("absent.igb");
    EXPECT_EQ(file->open(igFile::kReadBinary), kFailure);
    EXPECT_FALSE(file->isOpen());
    // After a failure the complete name is the last path tried, here the one in folder b.
    EXPECT_EQ(std::string(file->getCompleteFilename()), scratch / "b/absent.igb");
    EXPECT_EQ(file->openNamed(nullptr, "r"), nullptr);
}

TEST_F(FileTest, SearchPathDefaultsToTheWorkingFolder)
{
    EXPECT_STREQ(igFile::getSearchFilePath(), ".");
    igFile::setSearchFilePath("a,b");
    EXPECT_STREQ(igFile::getSearchFilePath(), "a,b");
    igFile::setSearchFilePath(nullptr);
    EXPECT_STREQ(igFile::getSearchFilePath(), ".");
}

TEST_F(FileTest, ModeNumbersMapToStreamModes)
{
    const std::pair<int32_t, const char*> cases[] = { { 0, "r" }, { 1, "w" }, { 2, "a+" }, { 3, "w+" }, { 4, "rb" },
        { 5, "wb" }, { 6, "a+b" }, { 7, "w+b" }, { 9, "r" }, { -1, "r" } };
    for (auto [mode, text] : cases)
        EXPECT_STREQ(file->getModeText(mode), text) << mode;
    // With kModeFromField the number comes from _openMode, and one outside the table, such as 8,
    // falls back to "r" just as a direct argument does.
    for (auto [field, text] : { std::pair { 5, "wb" }, std::pair { 8, "r" }, std::pair { 0, "r" } }) {
        file->_openMode = field;
        EXPECT_STREQ(file->getModeText(igFile::kModeFromField), text) << field;
    }
}

TEST_F(FileTest, OpenWithTheFieldModeWritesTheFile)
{
    std::string path = write("out.bin", "old content");
    file->_openMode = igFile::kWriteBinary;
    file->setFileName(path.c_str());
    ASSERT_EQ(file->open(igFile::kModeFromField), kSuccess);
    // print returns the characters written, "7-x" being 3, and write returns the items, 2 of one
    // byte. Opening for writing has emptied the file, so no old content remains.
    EXPECT_EQ(file->print("%d-%s", 7, "x"), 3);
    EXPECT_EQ(file->write("yz", 1, 2), 2u);
    file->close();
    std::ifstream in(path);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "7-xyz");
}

TEST_F(FileTest, DestroyingAnOpenFileClosesItsStream)
{
    std::string path = write("held.txt", "x");
    // Counted after the write helper has closed its own stream. Three rounds follow, without an
    // explicit close, so a stream left open would raise the later count.
    int before = openDescriptorCount();
    for (int round = 0; round < 3; ++round) {
        igFile* held = igFile::create();
        ASSERT_EQ(held->openNamed(path.c_str(), "r"), held);
        // A second open of the same object must not strand the first stream.
        ASSERT_EQ(held->openNamed(path.c_str(), "r"), held);
        held->release();
    }
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST_F(FileTest, ReadEvenCharPairReadsTheBalancedText)
{
    struct Case {
        const char* text;
        size_t capacity;
        bool whole;
        const char* stored;
        int next; // the character after the read, -1 at the end
    };
    // Text that does not fit is cut but still read up to the matching brace: capacity 5 stores
    // "{abc" and a terminator, and the next character is '!'. A missing closing brace reads to the
    // end and keeps what was stored. A next of '\0' means the position is not checked.
    const Case cases[] = {
        { "a {b {c} d} e", 64, true, "{b {c} d}", ' ' },
        { "{}", 64, true, "{}", -1 },
        { "no pair at all", 64, false, "", -1 },
        { "a {b {c} d", 64, false, "{b {c} d", -1 },
        { "x{abc{d}ef}!", 5, false, "{abc", '!' },
        { "{ab}", 1, false, "", '\0' },
    };
    for (const Case& c : cases) {
        openText(c.text);
        // The '#' filling shows that the call writes the terminator itself, even when nothing is
        // stored.
        std::vector<char> out(c.capacity, '#');
        EXPECT_EQ(file->readEvenCharPair(out.data(), c.capacity, '{', '}'), c.whole) << c.text;
        EXPECT_STREQ(out.data(), c.stored) << c.text;
        if (c.next != '\0') {
            EXPECT_EQ(file->getChar(), c.next) << c.text;
        }
        file->close();
    }
}

TEST_F(FileTest, SkipToStopsAtTheCharacterOrTheByte255)
{
    // The character that stops the skip is consumed, so reading goes on after it. Byte 255 answers
    // 0xFF, which differs from EOF. The literal is split because "\xffcd" would be read as one
    // long hex escape.
    const struct {
        std::string text;
        int target;
        int answer;
        int next;
    } cases[] = {
        { "abc;def", ';', ';', 'd' },
        { "abc", ';', EOF, EOF },
        { "ab\xff"
          "cd;",
            ';', 0xFF, 'c' },
    };
    for (const auto& c : cases) {
        openText(c.text);
        EXPECT_EQ(file->skipTo(c.target), c.answer) << c.text;
        EXPECT_EQ(file->getChar(), c.next) << c.text;
        file->close();
    }
}

TEST_F(FileTest, ScanFeedsOnePointerToEachConversion)
{
    openText("12 name_with-c,2.5 skip 34 abc|z");
    int first = 0;
    char word[1024] = {};
    float value = 0;
    int second = 0;
    char set[16] = {};
    char last = 0;
    // Six conversions store a value; %*s passes over "skip" without using a pointer or adding to
    // the count. The widths 1023 and 15 leave one byte of each array for the terminator.
    EXPECT_EQ(file->scan("%d %1023[^,],%f %*s %d %15[abc]|%c", &first, word, &value, &second, set, &last), 6);
    EXPECT_EQ(first, 12);
    EXPECT_STREQ(word, "name_with-c");
    EXPECT_FLOAT_EQ(value, 2.5f);
    EXPECT_EQ(second, 34);
    EXPECT_STREQ(set, "abc");
    EXPECT_EQ(last, 'z');
    EXPECT_EQ(file->scan("%d", &first), 0) << "the end of the file ends the scan";
    file->close();

    openText("100%");
    // %% matches the percent sign but stores nothing, so the answer is 1.
    EXPECT_EQ(file->scan("%d%%", &first), 1);
    EXPECT_EQ(first, 100);
}

} // namespace
