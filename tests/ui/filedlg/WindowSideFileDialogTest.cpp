// The window side answers the facade's file dialogs with the window layer's
// dialog, unless a test or a scripted run has installed its own answer.
#include "app/UiFacade.h"
#include "platform/registry/ScratchFolder.h"
#include "platform/win/CommonControls.h"
#include "platform/win/Dialog.h"
#include "platform/win/Message.h"
#include "ui/WindowSide.h"

#include "common/base/Utf8.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Runs the facade's open and save dialogs and compares the status and path that come back. Two
// hooks decide who answers: the facade's hook replaces the dialog altogether, while the window
// layer's hook gets the handle of a running dialog and plays the user. Both outlive a single test,
// so the fixture clears them before and after, and closes the window side first on the way out.
// The font setting is made during static initialisation, before any test runs.
const bool kTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

const FileDialogFilter kFilter = { { u"Places", u"*.kml" } };

class WindowSideFileDialog : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.path().empty());
        std::ofstream(scratch / "place.kml") << "x";
        setFileDialogHook({});
    }
    void TearDown() override
    {
        closeWindowSide();
        setFileDialogHook({});
        win::setFileDialogTestHook({});
    }
    testsupport::ScratchFolder scratch;
    // No display: the dialogs run only for the test hook.
    testsupport::ScopedEnv noDisplay { "DISPLAY", nullptr };
};

TEST_F(WindowSideFileDialog, TheRealDialogAnswersWhenNothingElseDoes)
{
    installWindowSide(nullptr, {});
    std::u16string folder = fromUtf8(scratch.path());
    // The typed path has no extension, so the expected place.kml also shows that the default "kml"
    // was appended.
    win::setFileDialogTestHook([&](win::HWND dialog) {
        win::SetDlgItemTextW(dialog, win::edt1, folder + u"/place");
        win::SendMessage(dialog, win::WM_COMMAND, win::MAKEWPARAM(win::IDOK, 0), 0);
    });
    std::u16string name;
    ASSERT_EQ(showOpenFileDialog(kFilter, u"kml", name), kStatusSuccess);
    EXPECT_EQ(toUtf8(name), scratch / "place.kml");

    // Saving proposes the caller's name; the default extension is added.
    win::setFileDialogTestHook([&](win::HWND dialog) {
        // The edit already holds the proposed "fresh", so the text becomes the folder plus
        // "/fresh". The extension is passed as ".kml" here and as "kml" above; both must give a
        // single dot.
        win::SetDlgItemTextW(dialog, win::edt1, folder + u"/" + win::getDlgItemText(dialog, win::edt1));
        win::SendMessage(dialog, win::WM_COMMAND, win::MAKEWPARAM(win::IDOK, 0), 0);
    });
    name = u"fresh";
    ASSERT_EQ(showSaveFileDialog(kFilter, u".kml", name), kStatusSuccess);
    EXPECT_EQ(toUtf8(name), scratch / "fresh.kml");

    win::setFileDialogTestHook(
        [&](win::HWND dialog) { win::SendMessage(dialog, win::WM_COMMAND, win::MAKEWPARAM(win::IDCANCEL, 0), 0); });
    EXPECT_EQ(showOpenFileDialog(kFilter, u"kml", name), kUiDialogCancelled);

    // Closing the window side takes its answer away: dialogs are cancelled.
    closeWindowSide();
    win::setFileDialogTestHook([&](win::HWND) { ADD_FAILURE() << "a dialog ran after the window side closed"; });
    EXPECT_EQ(showOpenFileDialog(kFilter, u"kml", name), kUiDialogCancelled);
}

TEST_F(WindowSideFileDialog, AnAnswerInstalledBeforeStaysInstalled)
{
    // Counts the calls to the scripted answer: one while the window side is installed and one
    // after it closed. A total of 2 shows that closing leaves a foreign hook in place.
    int asked = 0;
    setFileDialogHook([&](const FileDialogRequest&) -> std::optional<std::u16string> {
        ++asked;
        return u"/scripted.kml";
    });
    win::setFileDialogTestHook([&](win::HWND) { ADD_FAILURE() << "the window layer's dialog ran"; });
    installWindowSide(nullptr, {});
    std::u16string name;
    ASSERT_EQ(showOpenFileDialog(kFilter, u"kml", name), kStatusSuccess);
    EXPECT_EQ(name, u"/scripted.kml");
    closeWindowSide();
    ASSERT_EQ(showOpenFileDialog(kFilter, u"kml", name), kStatusSuccess);
    EXPECT_EQ(asked, 2);
}

} // namespace
