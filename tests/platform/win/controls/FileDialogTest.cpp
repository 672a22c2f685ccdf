// The open and save dialogs driven by messages from their test hook, inside
// their own modal loop, without a display. Message boxes the dialog raises
// are answered by a script and recorded.
#include "platform/registry/ScratchFolder.h"
#include "platform/win/CommonControls.h"
#include "platform/win/Dialog.h"
#include "platform/win/MessageBox.h"
#include "platform/win/WindowFixture.h"

#include "common/base/Utf8.h"

#include <deque>
#include <fstream>

namespace {

using namespace win;
using namespace wintest;
namespace fs = std::filesystem;

const bool kTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

const std::string kBadName = "bad\xff.kml";

const FileDialogFilterEntry kFilters[] = {
    { u"Places (*.kml;*.kmz)", u"*.kml;*.kmz" },
    { u"Text (*.txt)", u"*.txt" },
};

class FileDialogTest : public WindowTest {
public:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_FALSE(scratch.path().empty());
        root = scratch.path();
        for (const std::string& name : { std::string("a.kml"), std::string("b.kmz"), std::string("notes.txt"),
                 std::string("sub/inner.kml"), kBadName })
            touch(name);
        owner = make(WS_VISIBLE, 0, 0, 640, 480);
        setMessageBoxHook([this](const MessageBoxRequest& request) {
            boxes.push_back(toUtf8(request.text));
            int answer = boxAnswers.empty() ? IDOK : boxAnswers.front();
            if (!boxAnswers.empty())
                boxAnswers.pop_front();
            return answer;
        });
        rootText = fromUtf8(root.native());
        options.owner = owner;
        options.filters = kFilters;
        options.filterCount = 2;
        options.defaultExtension = u"kml";
        options.initialFolder = rootText.c_str();
        options.fileName = buffer;
        options.fileNameMax = int(std::size(buffer));
    }
    void TearDown() override
    {
        setFileDialogTestHook({});
        setMessageBoxHook({});
        WindowTest::TearDown();
    }
    void touch(const std::string& name)
    {
        fs::create_directories((root / name).parent_path());
        std::ofstream(root / name) << "x";
    }
    // Runs the dialog with `drive` as its test hook; what the dialog showed is kept.
    BOOL run(bool save, std::function<void(HWND)> drive)
    {
        setFileDialogTestHook([this, drive](HWND dialog) {
            shown = dialog;
            ownerDisabled = !IsWindowEnabled(owner);
            drive(dialog);
        });
        BOOL chosen = save ? GetSaveFileNameW(&options) : GetOpenFileNameW(&options);
        error = CommDlgExtendedError();
        return chosen;
    }
    std::string result() const { return toUtf8(buffer); }
    static void type(HWND dialog, std::u16string_view name) { SetDlgItemTextW(dialog, edt1, name); }
    static void press(HWND dialog, int id)
    {
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(dialog, id)));
    }

    testsupport::ScratchFolder scratch;
    fs::path root;
    std::u16string rootText;
    HWND owner = nullptr;
    HWND shown = nullptr;
    bool ownerDisabled = false;
    char16_t buffer[1024] = {};
    FileDialogOptions options;
    DWORD error = 0xFFFF;
    std::vector<std::string> boxes;
    std::deque<int> boxAnswers;
};

TEST_F(FileDialogTest, ATypedNameGetsTheDefaultExtensionAndEndsTheDialog)
{
    std::u16string caption, folderLine, okText;
    EXPECT_TRUE(run(false, [&](HWND dialog) {
        caption = GetWindowText(dialog);
        folderLine = getDlgItemText(dialog, stc1);
        okText = getDlgItemText(dialog, IDOK);
        type(dialog, u"a");
        press(dialog, IDOK);
    }));
    EXPECT_EQ(error, CDERR_NONE);
    EXPECT_EQ(result(), (root / "a.kml").string());
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_FALSE(IsWindow(shown));
    EXPECT_EQ(caption, u"Open");
    EXPECT_EQ(okText, u"&Open");
    EXPECT_EQ(folderLine, rootText);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(FileDialogTest, CancelAndAnAbandonedDialogFailWithoutAnError)
{
    std::u16string(u"keep").copy(buffer, 4);
    struct Case {
        const char* what;
        std::function<void(HWND)> drive;
    } cases[] = {
        { "cancel button", [](HWND dialog) { press(dialog, IDCANCEL); } },
        { "closed", [](HWND dialog) { SendMessage(dialog, WM_CLOSE, 0, 0); } },
        { "left up by the test", [](HWND dialog) { type(dialog, u"a"); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(run(true, c.drive));
        EXPECT_EQ(error, CDERR_NONE);
        EXPECT_FALSE(IsWindow(shown));
        EXPECT_TRUE(IsWindowEnabled(owner));
    }
}

TEST_F(FileDialogTest, WithoutDisplayOrHookNothingIsShown)
{
    setFileDialogTestHook({});
    EXPECT_FALSE(GetOpenFileNameW(&options));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_NONE);
    EXPECT_EQ(FindWindow(u"#32770", u"Open"), nullptr);

    FileDialogOptions broken = options;
    broken.fileName = nullptr;
    EXPECT_FALSE(GetOpenFileNameW(&broken));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_INITIALIZATION);
    broken = options;
    broken.filters = nullptr;
    EXPECT_FALSE(GetSaveFileNameW(&broken));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_INITIALIZATION);
    EXPECT_FALSE(GetOpenFileNameW(nullptr));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_INITIALIZATION);
}

TEST_F(FileDialogTest, AShortBufferFailsWithItsOwnError)
{
    options.fileNameMax = int((root / "a.kml").string().size()); // one short of the terminator
    EXPECT_FALSE(run(false, [](HWND dialog) {
        type(dialog, u"a.kml");
        press(dialog, IDOK);
    }));
    EXPECT_EQ(error, FNERR_BUFFERTOOSMALL);
    options.fileNameMax += 1;
    EXPECT_TRUE(run(false, [](HWND dialog) {
        type(dialog, u"a.kml");
        press(dialog, IDOK);
    }));
    EXPECT_EQ(result(), (root / "a.kml").string());
}

TEST_F(FileDialogTest, SaveAsksBeforeReplacingAndKeepsTheDialogOnNo)
{
    boxAnswers = { IDNO, IDYES };
    bool upAfterNo = false;
    EXPECT_TRUE(run(true, [&](HWND dialog) {
        type(dialog, u"a");
        press(dialog, IDOK);
        upAfterNo = IsWindowVisible(dialog) && getDlgItemText(dialog, edt1) == u"a";
        press(dialog, IDOK);
    }));
    EXPECT_TRUE(upAfterNo);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].find("a.kml\" already exists"), std::string::npos) << boxes[0];
    EXPECT_EQ(result(), (root / "a.kml").string());
}

TEST_F(FileDialogTest, AProposedNameWithAFolderStartsThere)
{
    std::u16string proposed = rootText + u"/sub/fresh";
    proposed.copy(buffer, proposed.size());
    options.initialFolder = nullptr;
    std::u16string folderLine, name;
    EXPECT_TRUE(run(true, [&](HWND dialog) {
        folderLine = getDlgItemText(dialog, stc1);
        name = getDlgItemText(dialog, edt1);
        press(dialog, IDOK);
    }));
    EXPECT_EQ(folderLine, rootText + u"/sub");
    EXPECT_EQ(name, u"fresh");
    EXPECT_EQ(result(), (root / "sub/fresh.kml").string());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(FileDialogTest, RefusalsShowAMessageAndKeepTheDialog)
{
    struct Case {
        bool save;
        std::u16string typed;
        const char* message;
    } cases[] = {
        { false, u"missing", "File not found" },
        { true, u"nowhere/x", "does not exist" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toUtf8(c.typed));
        boxes.clear();
        bool stillUp = false;
        EXPECT_FALSE(run(c.save, [&](HWND dialog) {
            type(dialog, c.typed);
            press(dialog, IDOK);
            stillUp = IsWindowVisible(dialog);
            press(dialog, IDCANCEL);
        }));
        EXPECT_TRUE(stillUp);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find(c.message), std::string::npos) << boxes[0];
    }
}

TEST_F(FileDialogTest, ATypedFolderIsEnteredAndTheNameCleared)
{
    std::u16string folderLine, name;
    EXPECT_TRUE(run(false, [&](HWND dialog) {
        type(dialog, u"sub");
        press(dialog, IDOK);
        folderLine = getDlgItemText(dialog, stc1);
        name = getDlgItemText(dialog, edt1);
        type(dialog, u"inner");
        press(dialog, IDOK);
    }));
    EXPECT_EQ(folderLine, rootText + u"/sub");
    EXPECT_EQ(name, u"");
    EXPECT_EQ(result(), (root / "sub/inner.kml").string());
}

} // namespace
