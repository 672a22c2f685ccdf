// The open and save dialogs driven by messages from their test hook, inside
// their own modal loop, without a display. Message boxes the dialog raises
// are answered by a script and recorded.
#include "platform/registry/ScratchFolder.h"
#include "platform/win/CommonControls.h"
#include "platform/win/Dialog.h"
#include "platform/win/MessageBox.h"
#include "platform/win/WindowFixture.h"

#include "common/base/Utf8.h"

#include <algorithm>
#include <deque>
#include <fstream>

namespace {

using namespace win;
using namespace wintest;
namespace fs = std::filesystem;

// The initialiser is here for its side effect: it runs before main, so the font configuration is
// chosen before a test can load a font. The last argument replaces a value already set.
const bool kFileDialogTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

const std::string kFileDialogBadName = "bad\xff.kml";

// The combo box and options.filterIndex count these from 0, so 1 is the text filter.
const FileDialogFilterEntry kFileDialogFilters[] = {
    { u"Places (*.kml;*.kmz)", u"*.kml;*.kmz" },
    { u"Text (*.txt)", u"*.txt" },
};

// Each test hands run() a function that plays the user. The dialog call passes it the dialog's
// handle from inside the modal loop, and the call returns once the dialog has ended. What must be
// seen while the dialog is up is copied out by that function; the rest is checked after the call
// through error, result() and boxes.
class FileDialogTest : public WindowTest {
public:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_FALSE(scratch.path().empty());
        root = scratch.path();
        for (const std::string& name : { std::string("a.kml"), std::string("b.kmz"), std::string("notes.txt"),
                 std::string("sub/inner.kml"), kFileDialogBadName })
            touch(name);
        owner = make(WS_VISIBLE, 0, 0, 640, 480);
        // Takes the place of the message box: the text is kept in boxes, and the answer is the
        // next one in boxAnswers, or IDOK when the script has run out.
        setMessageBoxHook([this](const MessageBoxRequest& request) {
            boxes.push_back(toUtf8(request.text));
            int answer = boxAnswers.empty() ? IDOK : boxAnswers.front();
            if (!boxAnswers.empty())
                boxAnswers.pop_front();
            return answer;
        });
        // The options hold plain pointers into rootText and buffer. Both are members so that they
        // outlive the dialog calls, and rootText must not be changed while the options point into
        // it.
        rootText = fromUtf8(root.native());
        options.owner = owner;
        options.filters = kFileDialogFilters;
        options.filterCount = 2;
        options.defaultExtension = u"kml";
        options.initialFolder = rootText.c_str();
        options.fileName = buffer;
        // Counted in char16_t units, with room for the terminator included.
        options.fileNameMax = int(std::size(buffer));
    }
    void TearDown() override
    {
        // Both hooks hold a pointer to this fixture and are kept outside it, so they are cleared
        // before the fixture goes away.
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
            // Read while the dialog is up, because the owner is enabled again by the time the call
            // returns.
            ownerDisabled = !IsWindowEnabled(owner);
            drive(dialog);
        });
        BOOL chosen = save ? GetSaveFileNameW(&options) : GetOpenFileNameW(&options);
        // Fetched straight after the call, since it reports on the latest dialog call.
        error = CommDlgExtendedError();
        return chosen;
    }
    std::string result() const { return toUtf8(buffer); }
    static void type(HWND dialog, std::u16string_view name) { SetDlgItemTextW(dialog, edt1, name); }
    static void press(HWND dialog, int id)
    {
        // The message a clicked button sends to its dialog: the id in the low word, BN_CLICKED in
        // the high word and the button's handle in lParam. SendMessage returns after the dialog
        // has handled it, so a test can look at the effect on the next line.
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(dialog, id)));
    }
    // What the folder list shows, row by row.
    static std::vector<std::u16string> rows(HWND dialog)
    {
        // Reads the text back through the list's messages, so it checks what the control holds and
        // not what the dialog meant to put there. Rows longer than 255 units would come back cut.
        HWND list = GetDlgItem(dialog, lst1);
        std::vector<std::u16string> out;
        int count = int(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            char16_t text[256] = {};
            LVITEMW item;
            item.subItem = 0;
            item.text = text;
            item.textMax = int(std::size(text));
            SendMessage(list, LVM_GETITEMTEXTW, WPARAM(i), LPARAM(&item));
            out.push_back(text);
        }
        return out;
    }
    // Gives the first row with this text, or -1. When two rows show the same text, the second has
    // to be searched for separately.
    static int rowOf(HWND dialog, std::u16string_view text)
    {
        std::vector<std::u16string> shown = rows(dialog);
        auto it = std::find(shown.begin(), shown.end(), text);
        return it == shown.end() ? -1 : int(it - shown.begin());
    }
    // Selects a row the way a click does, through the list's own state.
    static void selectRow(HWND dialog, int row)
    {
        LVITEMW item;
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        // The mask names the bits to change; bits outside it keep their value whatever state says.
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        SendDlgItemMessageW(dialog, lst1, LVM_SETITEMSTATE, WPARAM(row), LPARAM(&item));
    }
    // Double-clicks the middle of a row's label.
    static void doubleClickRow(HWND dialog, int row)
    {
        HWND list = GetDlgItem(dialog, lst1);
        // On the way in, the left member says which part of the row is wanted; the message then
        // overwrites it with the rectangle's real left edge.
        RECT label { LVIR_LABEL, 0, 0, 0 };
        SendMessage(list, LVM_GETITEMRECT, WPARAM(row), LPARAM(&label));
        LPARAM at = MAKELPARAM((label.left + label.right) / 2, (label.top + label.bottom) / 2);
        // The order in which Windows reports a double click: the second press arrives as
        // WM_LBUTTONDBLCLK in place of another WM_LBUTTONDOWN. The first pair selects the row, as
        // a single click would.
        SendMessage(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessage(list, WM_LBUTTONUP, 0, at);
        SendMessage(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
        SendMessage(list, WM_LBUTTONUP, 0, at);
    }
    static void chooseFilter(HWND dialog, int index)
    {
        HWND combo = GetDlgItem(dialog, cmb1);
        // Setting the selection by message does not notify the parent, so the CBN_SELCHANGE that a
        // user's choice would cause is sent by hand.
        SendMessage(combo, CB_SETCURSEL, WPARAM(index), 0);
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELCHANGE), LPARAM(combo));
    }

    testsupport::ScratchFolder scratch;
    fs::path root;
    std::u16string rootText;
    HWND owner = nullptr;
    HWND shown = nullptr;
    bool ownerDisabled = false;
    char16_t buffer[1024] = {};
    FileDialogOptions options;
    // Starts with a value other than CDERR_NONE, so a test can't pass on an error code that was
    // never fetched.
    DWORD error = 0xFFFF;
    std::vector<std::string> boxes;
    // Answers for coming message boxes, used from the front.
    std::deque<int> boxAnswers;
};

TEST_F(FileDialogTest, ATypedNameGetsTheDefaultExtensionAndEndsTheDialog)
{
    std::u16string caption, folderLine, okText;
    // The texts are read inside the hook, because the dialog and its controls no longer exist
    // after the call.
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
    // The buffer starts zeroed, so four units copied without a terminator still form a string,
    // which the dialog is given as its proposed name.
    std::u16string(u"keep").copy(buffer, 4);
    struct Case {
        const char* what;
        std::function<void(HWND)> drive;
    } cases[] = {
        { "cancel button", [](HWND dialog) { press(dialog, IDCANCEL); } },
        { "closed", [](HWND dialog) { SendMessage(dialog, WM_CLOSE, 0, 0); } },
        { "left up by the test", [](HWND dialog) { type(dialog, u"a"); } },
    };
    // In the last case the hook returns with the dialog still up. The call must then give up by
    // itself, as if cancelled, since no further input will come.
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
    // With no hook there is nobody to drive the dialog. The call returns at once and reports no
    // error, which the caller can't tell from a cancel.
    setFileDialogTestHook({});
    EXPECT_FALSE(GetOpenFileNameW(&options));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_NONE);
    EXPECT_EQ(FindWindow(u"#32770", u"Open"), nullptr);

    // Each copy lacks one required pointer. These faults are reported as an initialisation error,
    // unlike the missing display above.
    FileDialogOptions broken = options;
    broken.fileName = nullptr;
    EXPECT_FALSE(GetOpenFileNameW(&broken));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_INITIALIZATION);
    // Copied afresh, so that the missing filters are the one thing wrong; filterCount still says
    // 2.
    broken = options;
    broken.filters = nullptr;
    EXPECT_FALSE(GetSaveFileNameW(&broken));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_INITIALIZATION);
    EXPECT_FALSE(GetOpenFileNameW(nullptr));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_INITIALIZATION);
}

TEST_F(FileDialogTest, AShortBufferFailsWithItsOwnError)
{
    // For a plain ASCII path this equals its length in char16_t units, so the text fits but its
    // terminator does not. One unit more, further down, is the smallest size that works.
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
    // The first OK is answered with No and the second with Yes, so two questions are expected in
    // boxes.
    boxAnswers = { IDNO, IDYES };
    bool upAfterNo = false;
    EXPECT_TRUE(run(true, [&](HWND dialog) {
        type(dialog, u"a");
        press(dialog, IDOK);
        // After No the dialog must be up with the name as it was typed, "a" and not "a.kml", so
        // the user can change it.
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
    // The rest of the buffer is zero, which ends the string.
    proposed.copy(buffer, proposed.size());
    // Without an initial folder, the folder line can come only from the proposed name, which is
    // split into "sub" and "fresh".
    options.initialFolder = nullptr;
    std::u16string folderLine, name;
    EXPECT_TRUE(run(true, [&](HWND dialog) {
        folderLine = getDlgItemText(dialog, stc1);
        name = getDlgItemText(dialog, edt1);
        // Nothing is typed: the name already in the box is taken, gets its extension and becomes
        // "sub/fresh.kml". No such file exists, so no question is asked.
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
        // The hook adds to boxes, so the messages of the previous case are dropped before
        // counting.
        boxes.clear();
        bool stillUp = false;
        EXPECT_FALSE(run(c.save, [&](HWND dialog) {
            type(dialog, c.typed);
            press(dialog, IDOK);
            stillUp = IsWindowVisible(dialog);
            // Ends the dialog once its state has been noted; this is why run() is expected to
            // return false.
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
        // The first OK enters the folder and keeps the dialog open. The name box is emptied, so
        // "inner" is then looked up inside "sub" and found as "inner.kml".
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

TEST_F(FileDialogTest, TheListShowsFoldersThenTheFilesOfTheFilterChosen)
{
    std::vector<std::u16string> places, texts;
    int filtersShown = 0;
    options.filterIndex = 0;
    EXPECT_TRUE(run(false, [&](HWND dialog) {
        filtersShown = int(SendDlgItemMessageW(dialog, cmb1, CB_GETCOUNT, 0, 0));
        places = rows(dialog);
        chooseFilter(dialog, 1);
        texts = rows(dialog);
        // The text filter is showing, yet "notes" is looked up as "notes.kml" and refused with one
        // message. The dialog stays up, and the full name typed next is accepted.
        type(dialog, u"notes");
        press(dialog, IDOK);
        type(dialog, u"notes.txt");
        press(dialog, IDOK);
    }));
    EXPECT_EQ(filtersShown, 2);
    EXPECT_EQ(places, (std::vector<std::u16string> { u"..", u"sub", u"a.kml", u"b.kmz", u"bad\uFFFD.kml" }));
    EXPECT_EQ(texts, (std::vector<std::u16string> { u"..", u"sub", u"notes.txt" }));
    // The filter the user ended with is written back to the caller's options.
    EXPECT_EQ(options.filterIndex, 1);
    EXPECT_EQ(result(), (root / "notes.txt").string());
    // The default extension is the caller's, whatever the filter shown.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("notes.kml\"\nFile not found"), std::string::npos) << boxes[0];
}

TEST_F(FileDialogTest, ARowChosenInTheListIsTheAnswer)
{
    std::u16string named;
    EXPECT_TRUE(run(false, [&](HWND dialog) {
        // Selecting a row copies its name into the name box, and OK then takes it from there.
        selectRow(dialog, rowOf(dialog, u"b.kmz"));
        named = getDlgItemText(dialog, edt1);
        press(dialog, IDOK);
    }));
    EXPECT_EQ(named, u"b.kmz");
    EXPECT_EQ(result(), (root / "b.kmz").string());

    std::u16string folderLine;
    // The buffer still holds the first answer, whose folder is the same as the initial one, so
    // this run starts in the root folder again.
    EXPECT_TRUE(run(false, [&](HWND dialog) {
        doubleClickRow(dialog, rowOf(dialog, u"sub"));
        folderLine = getDlgItemText(dialog, stc1);
        // The row is looked up anew, because entering "sub" has replaced the list. A double click
        // on a file ends the dialog without OK.
        doubleClickRow(dialog, rowOf(dialog, u"inner.kml"));
    }));
    EXPECT_EQ(folderLine, rootText + u"/sub");
    EXPECT_EQ(result(), (root / "sub/inner.kml").string());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(FileDialogTest, ANameThatIsNotTextIsListedAndRefusedWhenChosen)
{
    // A valid file that shows exactly as the bad one does: it must not be opened in its place.
    touch("bad\xef\xbf\xbd.kml");
    // Selecting the bad row puts a text in play that, if typed, would name the look-alike. The
    // dialog therefore has to go by the row that was chosen and not by the text alone, both when
    // opening and when saving.
    struct Case {
        const char* what;
        bool save;
        std::function<void(HWND, int row)> choose;
    } cases[] = {
        { "selected, then OK", false,
            [](HWND dialog, int row) {
                selectRow(dialog, row);
                press(dialog, IDOK);
            } },
        { "double-clicked", false, [](HWND dialog, int row) { doubleClickRow(dialog, row); } },
        { "selected, then save", true,
            [](HWND dialog, int row) {
                selectRow(dialog, row);
                press(dialog, IDOK);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        std::vector<std::u16string> shown;
        bool stillUp = false;
        EXPECT_FALSE(run(c.save, [&](HWND dialog) {
            shown = rows(dialog);
            // The bad name sorts after its look-alike: its bytes are greater.
            auto bad = std::find(shown.begin(), shown.end(), u"bad\uFFFD.kml");
            // Finds the second of the two equal texts. When the first search failed, the end is
            // kept as it is, because searching from one past it would be out of range.
            bad = bad == shown.end() ? bad : std::find(bad + 1, shown.end(), u"bad\uFFFD.kml");
            // A failed assertion leaves just this function, with the dialog still up; the call
            // then ends as an abandoned dialog and the checks below fail too.
            ASSERT_NE(bad, shown.end());
            int row = int(bad - shown.begin());
            c.choose(dialog, row);
            stillUp = IsWindowVisible(dialog);
            press(dialog, IDCANCEL);
        }));
        EXPECT_TRUE(stillUp);
        EXPECT_EQ(std::count(shown.begin(), shown.end(), u"bad\uFFFD.kml"), 2);
        // One message for one choice: the two clicks of a double click must not lead to two
        // refusals.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find("is not valid text"), std::string::npos) << boxes[0];
    }
}

} // namespace
