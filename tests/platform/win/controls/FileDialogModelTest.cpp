// The file dialogs' decisions without a window: listing, filters, the
// default extension, typed names and the names that are not valid text.
#include "platform/win/FileDialogModel.h"
#include "platform/registry/ScratchFolder.h"

#include "common/base/Utf8.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace win;
namespace fs = std::filesystem;
using Kind = FileDialogModel::Outcome::Kind;

const std::u16string kPlaces = u"Places (*.kml;*.kmz)";
// The first pattern list mixes case and has a blank after the semicolon, so listing B.KMZ depends
// on both being ignored.
const std::vector<FileDialogModel::Filter> kFilters = { { kPlaces, u"*.kml; *.KMZ" }, { u"All files", u"*.*" } };

// Bytes that are not UTF-8: a lone 0xFF inside the name.
const std::string kBadName = "bad\xff.kml";
// A different, valid name that shows as the same text: U+FFFD written out.
const std::string kLookalikeName = "bad\xef\xbf\xbd.kml";

// The names as the user sees them, in list order, so one comparison checks filtering and sorting
// together.
std::vector<std::u16string> texts(const FileDialogModel& model)
{
    std::vector<std::u16string> out;
    for (const FileDialogEntry& entry : model.entries())
        out.push_back(entry.text);
    return out;
}

std::string narrow(const std::u16string& text)
{
    return toUtf8(text);
}

// Gives each test a folder whose names are picked to collide: "both" beside "both.kml" for the
// default extension, ".hidden.kml" which fits the filter but must not be listed, and a name that
// is not UTF-8.
class FileDialogModelTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.path().empty());
        root = scratch.path();
        for (const char* name :
            { "a.kml", "B.KMZ", "c.txt", "noext", "both", "both.kml", "sub/inner.kml", ".hidden.kml" })
            touch(name);
        // An empty folder. Its capital letter tells the sort orders apart: by bytes "Zeta" would
        // come before "sub", without regard to case it comes after.
        fs::create_directories(root / "Zeta");
        touch(kBadName);
    }
    void touch(const std::string& name)
    {
        // Opening a stream does not create folders, so the parents of a name such as
        // "sub/inner.kml" are made first.
        fs::create_directories((root / name).parent_path());
        std::ofstream(root / name) << "x";
    }
    // Searches by the bytes on disk and not by the text shown, because two entries can show the
    // same text. A missing name is recorded as a failure and gives the entry count, one past the
    // last index.
    size_t indexOf(const FileDialogModel& model, const std::string& bytes)
    {
        for (size_t i = 0; i < model.entries().size(); ++i)
            if (model.entries()[i].bytes == bytes)
                return i;
        ADD_FAILURE() << "no entry " << bytes;
        return model.entries().size();
    }
    testsupport::ScratchFolder scratch;
    fs::path root;
};

TEST(FileDialogFilter, PatternsMatchByExtensionWithoutCase)
{
    // Some rows fix less obvious rules. "*.*" also takes a name without a dot, but "*.kml" does
    // not take plain "kml". Empty pieces between semicolons are skipped, yet a list with no
    // pattern at all matches everything. "?" stands for exactly one character, so "a?.c" refuses
    // "a.c". The last row has many stars and no match, which would take a matcher that retries
    // every split of the name very long.
    struct Case {
        const char16_t* name;
        const char16_t* patterns;
        bool matches;
    } cases[] = {
        { u"a.kml", u"*.kml;*.kmz", true },
        { u"A.KML", u"*.kml;*.kmz", true },
        { u"a.KmZ", u"*.kml;*.kmz", true },
        { u"a.kmlx", u"*.kml;*.kmz", false },
        { u"kml", u"*.kml;*.kmz", false },
        { u"a.kml.txt", u"*.kml", false },
        { u"a.txt.kml", u"*.kml", true },
        { u"noext", u"*.*", true },
        { u"noext", u"*", true },
        { u"a.jpg", u" *.png ; *.jpg ", true },
        { u"a.jpg", u"*.png;;", false },
        { u"a.jpg", u"", true },
        { u"a.jpg", u";", true },
        { u"ab.c", u"a?.c", true },
        { u"a.c", u"a?.c", false },
        { u"bad\uFFFD.kml", u"*.kml", true },
        { u"\u00C9t\u00E9.KML", u"*.kml", true },
        { u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", u"*a*a*a*a*a*a*c", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchesFilter(c.name, c.patterns), c.matches) << narrow(c.name) << " against " << narrow(c.patterns);
}

TEST_F(FileDialogModelTest, ListsTheWayUpThenFoldersThenFilteredFiles)
{
    FileDialogModel model(false, kFilters, u"kml");
    ASSERT_TRUE(model.setFolder(root));
    EXPECT_EQ(model.listError(), u"");
    // Folders are listed whatever the filter says. "both", "c.txt" and "noext" are filtered out,
    // and ".hidden.kml" is missing although it fits the pattern; it stays missing under "*.*"
    // below.
    EXPECT_EQ(texts(model),
        (std::vector<std::u16string> { u"..", u"sub", u"Zeta", u"a.kml", u"B.KMZ", u"bad\uFFFD.kml", u"both.kml" }));
    const FileDialogEntry& bad = model.entries()[indexOf(model, kBadName)];
    // The byte 0xFF is shown as U+FFFD, and the text can't be turned back into the name, so the
    // entry is marked as not faithful.
    EXPECT_FALSE(bad.faithful);
    EXPECT_FALSE(bad.folder);
    EXPECT_TRUE(model.entries()[indexOf(model, "a.kml")].faithful);

    model.setFilterIndex(1);
    EXPECT_EQ(texts(model),
        (std::vector<std::u16string> {
            u"..", u"sub", u"Zeta", u"a.kml", u"B.KMZ", u"bad\uFFFD.kml", u"both", u"both.kml", u"c.txt", u"noext" }));
    // An index out of range is brought to the nearest filter: with two filters 7 becomes 1, and -3
    // becomes 0.
    model.setFilterIndex(7);
    EXPECT_EQ(model.filterIndex(), 1);
    model.setFilterIndex(-3);
    EXPECT_EQ(model.filterIndex(), 0);
}

TEST_F(FileDialogModelTest, TypedNamesDecideByDialogKind)
{
    touch("sub/deeper/x.kml");
    struct Case {
        bool save;
        std::u16string typed;
        Kind kind;
        std::string path; // below the scratch folder; the folder shown for enterFolder
        const char16_t* message; // a part of the message, when refused or asked
    } cases[] = {
        { false, u"a", Kind::accept, "a.kml", nullptr },
        { false, u"a.kml", Kind::accept, "a.kml", nullptr },
        { false, u"B.KMZ", Kind::accept, "B.KMZ", nullptr },
        { false, u"noext", Kind::accept, "noext", nullptr },
        { false, u"both", Kind::accept, "both.kml", nullptr },
        { false, u"missing", Kind::refuse, "", u"missing.kml\"\nFile not found" },
        { false, u"missing.txt", Kind::refuse, "", u"File not found" },
        { false, u"sub", Kind::enterFolder, "sub", nullptr },
        { false, u"sub/", Kind::enterFolder, "sub", nullptr },
        { false, u"sub/deeper", Kind::enterFolder, "sub/deeper", nullptr },
        { false, u"sub/inner", Kind::accept, "sub/inner.kml", nullptr },
        { false, u"sub/../a.kml", Kind::accept, "a.kml", nullptr },
        { false, u"./sub/./inner.kml", Kind::accept, "sub/inner.kml", nullptr },
        { false, u"nothere/", Kind::refuse, "", u"does not exist" },
        { false, u"", Kind::stay, "", nullptr },
        { true, u"new", Kind::accept, "new.kml", nullptr },
        { true, u"new.tar", Kind::accept, "new.tar", nullptr },
        { true, u"a", Kind::confirmOverwrite, "a.kml", u"already exists" },
        { true, u"both", Kind::confirmOverwrite, "both.kml", nullptr },
        { true, u"sub/fresh", Kind::accept, "sub/fresh.kml", nullptr },
        { true, u"nothere/x", Kind::refuse, "", u"does not exist" },
        { true, u"Zeta", Kind::enterFolder, "Zeta", nullptr },
        { true, u"lone\xD800", Kind::refuse, "", u"not a valid file name" },
        { false, u"bad\uFFFD.kml", Kind::refuse, "", u"not valid text" },
        { true, u"bad\uFFFD.kml", Kind::refuse, "", u"not valid text" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.save ? "save " : "open ") + narrow(c.typed));
        // A new model for each row, because entering a folder changes the model. The extension is
        // given with its dot here and without it in other tests; both must yield "new.kml" and not
        // "new..kml".
        FileDialogModel model(c.save, kFilters, u".kml");
        ASSERT_TRUE(model.setFolder(root));
        FileDialogModel::Outcome outcome = model.submitName(c.typed);
        EXPECT_EQ(outcome.kind, c.kind) << narrow(outcome.message);
        // An answer that still needs the user's consent already carries the full path, so the
        // caller can use it after a yes.
        if (c.kind == Kind::accept || c.kind == Kind::confirmOverwrite) {
            EXPECT_EQ(narrow(outcome.path), (root / c.path).string());
        }
        if (c.kind == Kind::enterFolder) {
            EXPECT_EQ(model.folder(), root / c.path);
            EXPECT_EQ(narrow(model.folderText()), (root / c.path).string());
        } else {
            // Submitting a name moves the model only when the outcome is enterFolder; a refused or
            // accepted name leaves the listing where it was.
            EXPECT_EQ(model.folder(), root) << "the folder shown changed";
        }
        if (c.message) {
            EXPECT_NE(outcome.message.find(c.message), std::u16string::npos) << narrow(outcome.message);
        }
        if (c.kind == Kind::refuse) {
            // A refusal hands out no path, so a caller that ignores the kind has no file to open.
            EXPECT_EQ(outcome.path, u"");
        }
    }
}

TEST_F(FileDialogModelTest, AbsoluteNamesLeaveTheFolderShown)
{
    FileDialogModel model(false, kFilters, u"kml");
    // Started in a folder without "sub", so the name can be found only if an absolute path
    // replaces the folder shown. The default extension is still added: "sub/inner" becomes
    // "sub/inner.kml".
    ASSERT_TRUE(model.setFolder(root / "Zeta"));
    auto outcome = model.submitName(fromUtf8((root / "sub/inner").string()));
    EXPECT_EQ(outcome.kind, Kind::accept);
    EXPECT_EQ(narrow(outcome.path), (root / "sub/inner.kml").string());
}

TEST_F(FileDialogModelTest, ANameThatIsNotTextIsListedButNeverChosen)
{
    // A valid file whose text is exactly what the bad name shows: choosing the
    // bad entry must not hand this one back.
    touch(kLookalikeName);
    for (bool save : { false, true }) {
        SCOPED_TRACE(save ? "save" : "open");
        FileDialogModel model(save, kFilters, u"kml");
        ASSERT_TRUE(model.setFolder(root));
        size_t bad = indexOf(model, kBadName);
        size_t lookalike = indexOf(model, kLookalikeName);
        // The index is the entry count when the name was not listed, so it is checked before it is
        // used.
        ASSERT_LT(bad, model.entries().size());
        EXPECT_EQ(model.entries()[bad].text, model.entries()[lookalike].text);
        auto refused = model.activateEntry(bad);
        EXPECT_EQ(refused.kind, Kind::refuse);
        EXPECT_EQ(refused.path, u"");
        EXPECT_NE(refused.message.find(u"bad\uFFFD.kml"), std::u16string::npos);
        // Typing the shown text means the file whose name is that text.
        auto typed = model.submitName(u"bad\uFFFD.kml");
        // The look-alike exists on disk, so saving under its name has to ask first, while opening
        // takes it at once.
        EXPECT_EQ(typed.kind, save ? Kind::confirmOverwrite : Kind::accept);
        EXPECT_EQ(narrow(typed.path), (root / kLookalikeName).string());
    }
}

TEST_F(FileDialogModelTest, AFolderThatIsNotTextCanBeShownButNothingInItChosen)
{
    // The byte 0xFE does not occur in UTF-8, so this folder's name has no faithful text.
    const std::string badFolder = "dir\xfe";
    touch(badFolder + "/x.kml");
    FileDialogModel model(false, kFilters, u"kml");
    ASSERT_TRUE(model.setFolder(root));
    EXPECT_EQ(model.activateEntry(indexOf(model, badFolder)).kind, Kind::refuse);
    EXPECT_EQ(model.folder(), root);

    // Started inside it (the process's folder, say): listed, never chosen.
    ASSERT_TRUE(model.setFolder(root / badFolder));
    ASSERT_EQ(texts(model), (std::vector<std::u16string> { u"..", u"x.kml" }));
    // "x.kml" itself is valid text, but its full path runs through the folder's bad byte and could
    // not be handed back as text.
    EXPECT_EQ(model.activateEntry(1).kind, Kind::refuse);
    EXPECT_EQ(model.submitName(u"x").kind, Kind::refuse);
    // Going up works from the folder's own path, so it does not need the name as text.
    EXPECT_EQ(model.activateEntry(0).kind, Kind::enterFolder);
    EXPECT_EQ(model.folder(), root);
}

TEST_F(FileDialogModelTest, EntriesEnterGoUpAndChoose)
{
    FileDialogModel model(false, kFilters, u"kml");
    // Joining an empty name leaves a trailing separator. The model must drop it, because a path
    // ending in "sub/" does not compare equal to one ending in "sub".
    ASSERT_TRUE(model.setFolder(root / "sub" / ""));
    EXPECT_EQ(model.folder(), root / "sub");
    EXPECT_EQ(model.activateEntry(0).kind, Kind::enterFolder); // ".."
    EXPECT_EQ(model.folder(), root);
    EXPECT_EQ(model.activateEntry(indexOf(model, "Zeta")).kind, Kind::enterFolder);
    EXPECT_EQ(texts(model), (std::vector<std::u16string> { u".." }));
    model.activateEntry(0);
    auto chosen = model.activateEntry(indexOf(model, "B.KMZ"));
    EXPECT_EQ(chosen.kind, Kind::accept);
    EXPECT_EQ(narrow(chosen.path), (root / "B.KMZ").string());
    // An index one past the end, as when no row is hit, does nothing.
    EXPECT_EQ(model.activateEntry(model.entries().size()).kind, Kind::stay);

    ASSERT_TRUE(model.setFolder("/"));
    EXPECT_TRUE(model.entries().empty() || model.entries()[0].text != u"..") << "no way up from the root";
}

TEST_F(FileDialogModelTest, UnreadableFoldersListNothingAndSayWhy)
{
    // A reader that fails the way a folder without read permission does, after
    // handing back part of what it read.
    auto failing = [&](const fs::path& folder, std::vector<FolderEntryName>& out) -> std::error_code {
        // Only "Zeta" fails; other folders go through the real reader, so the model can move
        // between a readable and an unreadable folder.
        if (folder.filename() != "Zeta")
            return readFolder(folder, out);
        // Added before the error is returned: the model must throw away what a failed read
        // delivered, or "partial.kml" would show up in the list.
        out.push_back({ "partial.kml", false });
        return std::make_error_code(std::errc::permission_denied);
    };
    FileDialogModel model(false, kFilters, u"kml", failing);
    // Setting the folder directly fails but still moves there: the list keeps just the way up and
    // listError holds the reason. Entering by a row, below, refuses and keeps the old folder.
    EXPECT_FALSE(model.setFolder(root / "Zeta"));
    EXPECT_EQ(texts(model), (std::vector<std::u16string> { u".." }));
    EXPECT_NE(model.listError().find(u"Zeta\" cannot be read"), std::u16string::npos) << narrow(model.listError());

    // Entering it from a readable folder stays where the user was.
    ASSERT_TRUE(model.setFolder(root));
    size_t before = model.entries().size();
    auto outcome = model.activateEntry(indexOf(model, "Zeta"));
    EXPECT_EQ(outcome.kind, Kind::refuse);
    EXPECT_NE(outcome.message.find(u"cannot be read"), std::u16string::npos);
    EXPECT_EQ(model.folder(), root);
    EXPECT_EQ(model.entries().size(), before);
    // The reason went into the outcome's message, so the list still on show has no error of its
    // own.
    EXPECT_EQ(model.listError(), u"");
    EXPECT_EQ(model.submitName(u"Zeta").kind, Kind::refuse);

    // The real reader on what is not a folder at all.
    FileDialogModel real(false, kFilters, u"kml");
    // One path does not exist and the other is a file; both must end like an unreadable folder,
    // with a way up and a reason.
    for (const fs::path& notFolder : { root / "missing", root / "a.kml" }) {
        EXPECT_FALSE(real.setFolder(notFolder));
        EXPECT_EQ(texts(real), (std::vector<std::u16string> { u".." }));
        EXPECT_FALSE(real.listError().empty());
    }
}

} // namespace
