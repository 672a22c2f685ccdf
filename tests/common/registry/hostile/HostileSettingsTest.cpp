// Settings text that tries to get past the registry's bounds: refusals made
// before the log channels exist, and templates that multiply what each byte
// of a trusted file makes.
#include "common/base/Log.h"
#include "common/base/Utf8.h"
#include "common/registry/Arena.h"
#include "common/registry/ReadPolicy.h"
#include "common/registry/RegistryLog.h"
#include "common/registry/Value.h"
#include "platform/registry/AtomicFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

std::string errorFilePath()
{
    return ::testing::TempDir() + "registry-held-" + std::to_string(getpid()) + ".txt";
}

std::string errorFileText()
{
    std::string bytes;
    return platform::readWholeFile(errorFilePath(), bytes, size_t { 1 } << 24) == 0 ? bytes : std::string();
}

size_t occurrences(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

int gRefusedWords = 0;

// A schema whose own files are refused: a number no float holds, as often as
// the case asks, with the error file named as the settings would name it.
void schemaWithRefusals(mwArena& arena)
{
    mwValue* rootStruct = arena.makeBareRoot();
    mwValue::create(gStringType, u"errFile", rootStruct, nullptr)->storeString(fromUtf8(errorFilePath()));
    mwValue::create(gFloatType, u"scale", rootStruct, nullptr)->setFloat(1.0f);
    std::string text;
    for (int i = 0; i < gRefusedWords; ++i)
        text += "[scale] 1e999\n";
    rootStruct->readText(text, mwReadPolicy::trustedFile());
}

struct HeldCase {
    const char* what;
    int refusedInFiles;
    size_t refusalsInLog; // from the files; the command line adds one
    const char* droppedLine;
};

// Refusals said while the schema reads its files and the command line, before
// the channels open, reach the error file once it is open, in order, up to a
// bound; the rest are counted.
TEST(HeldStartUpMessages, RefusalsOfFilesAndCommandLineReachTheErrorLog)
{
    const HeldCase cases[] = {
        { "one refusal", 1, 1, nullptr },
        { "more than are kept", int(kMaxHeldRegistryMessages) + 500, kMaxHeldRegistryMessages - 4,
            "more registry messages of start-up were dropped" },
    };
    for (const HeldCase& c : cases) {
        SCOPED_TRACE(c.what);
        changeCounter = 1;
        gRefusedWords = c.refusedInFiles;
        mwArenaSteps steps;
        steps.runSchema = schemaWithRefusals;
        setArenaSteps(steps);
        const char* argv[] = { "ov3d", "-scale", "-1e999" };
        mwArena* arena = startArena(3, argv, nullptr);
        setArenaSteps({});
        ASSERT_NE(gErrorChannel, nullptr);
        const std::string log = errorFileText();
        const size_t fromFiles = occurrences(log, "refused 1e999 for scale");
        const size_t fromCommandLine = occurrences(log, "refused -1e999 for scale");
        if (c.droppedLine == nullptr) {
            EXPECT_EQ(fromFiles, c.refusalsInLog) << log;
            EXPECT_EQ(fromCommandLine, 1u) << log;
            EXPECT_LT(log.find("refused 1e999"), log.find("refused -1e999")) << "in the order said";
        } else {
            // Each read also says where it starts ("ucsstr=..."), so the kept
            // messages hold a few lines besides the refusals.
            EXPECT_GE(fromFiles, c.refusalsInLog) << log;
            EXPECT_LT(fromFiles, kMaxHeldRegistryMessages);
            EXPECT_EQ(fromCommandLine, 0u) << "said after the bound";
            EXPECT_EQ(occurrences(log, c.droppedLine), 1u) << log;
        }
        EXPECT_EQ(findValue(u"scale")->getFloat(), 1.0f);
        delete arena;
        closeLogChannels();
        std::remove(errorFilePath().c_str());
    }
}

// After start-up the registry speaks at once again.
TEST(HeldStartUpMessages, MessagesAfterStartUpAreNotHeld)
{
    changeCounter = 1;
    gRefusedWords = 0;
    mwArenaSteps steps;
    steps.runSchema = schemaWithRefusals;
    setArenaSteps(steps);
    const char* argv[] = { "ov3d" };
    mwArena* arena = startArena(1, argv, nullptr);
    setArenaSteps({});
    std::string text = "[scale] 1e999\n";
    arena->root->readText(text, mwReadPolicy::trustedFile());
    EXPECT_EQ(occurrences(errorFileText(), "refused 1e999 for scale"), 1u);
    delete arena;
    closeLogChannels();
    std::remove(errorFilePath().c_str());
}

class CloneCapTest : public ::testing::Test {
protected:
    CloneCapTest()
    {
        changeCounter = 1;
        arena.initTables();
        root = arena.makeBareRoot();
        setRegistryLogSink(&CloneCapTest::capture, this);
    }
    ~CloneCapTest() override { setRegistryLogSink(nullptr, nullptr); }

    static size_t subtreeSize(const mwValue* value)
    {
        size_t size = 1;
        for (const mwValue* child = value->firstChild(); child; child = child->next)
            size += subtreeSize(child);
        return size;
    }

    mwArena arena;
    mwValue* root = nullptr;
    std::u16string errors;

private:
    static void capture(RegistryChannel channel, std::u16string_view text, void* context)
    {
        if (channel == RegistryChannel::Error)
            static_cast<CloneCapTest*>(context)->errors += text;
    }
};

// Templates of ten clones of the template before: each level is a few dozen
// bytes and ten times the values. A trusted read stops making entries at its
// bound, says so once, and leaves what it made whole.
TEST_F(CloneCapTest, NestedTemplateClonesStopAtTheBoundOfATrustedRead)
{
    std::string text = "[templates] {\n<mwTemplate> [<t0>] { <mwInt> [a] [b] [c] [d] [e] [f] [g] [h] [i] [j] }\n";
    for (int level = 1; level <= 7; ++level) {
        text += "<mwTemplate> [<t" + std::to_string(level) + ">] { <t" + std::to_string(level - 1)
            + "> [a] [b] [c] [d] [e] [f] [g] [h] [i] [j] }\n";
    }
    text += "}\n<t7> [x] [y] [z]\n";
    ASSERT_LT(text.size(), 1000u); // 10^8 values and more if unbounded
    root->readText(text, mwReadPolicy::trustedFile());

    const size_t made = subtreeSize(root);
    EXPECT_LE(made, mwReadPolicy::kMaxTrustedNewEntries + 2) << "root and templates besides what the read made";
    EXPECT_GT(made, mwReadPolicy::kMaxTrustedNewEntries / 10) << "levels below the bound are made";
    EXPECT_EQ(root->find(u"x"), nullptr) << "a clone beyond the bound is refused whole";
    const std::string said = toUtf8(errors);
    EXPECT_EQ(occurrences(said, "every further new entry of this read"), 1u) << said.substr(0, 2000);

    // The bound is per read: the next read makes entries again.
    root->readText("<mwInt> [after] 5\n", mwReadPolicy::trustedFile());
    ASSERT_NE(root->find(u"after"), nullptr);
    EXPECT_EQ(root->find(u"after")->getInt(), 5);
}

// A places file's worth of clones (one place template, many places) is far
// inside the bound.
TEST_F(CloneCapTest, ManyPlacesFitInATrustedRead)
{
    std::string text
        = "[templates] { <mwTemplate> [<mwPlace>] { <mwDouble> [longitude] [latitude] [altitude] [rotatude] "
          "[attitude] [viewLongitude] [viewLatitude] [velocitude] <mwString> [description] [url] "
          "<mwInt> [iconID] } }\n[places] { <mwPlace>";
    constexpr int kPlaces = 5000;
    for (int i = 0; i < kPlaces; ++i)
        text += " [p" + std::to_string(i) + "]";
    text += " }\n";
    root->readText(text, mwReadPolicy::trustedFile());
    ASSERT_NE(root->find(u"places"), nullptr);
    EXPECT_EQ(root->find(u"places")->childCount(), kPlaces);
    EXPECT_EQ(errors, u"");
}

} // namespace
