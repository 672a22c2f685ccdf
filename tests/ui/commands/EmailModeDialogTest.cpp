// The e-mail dialog over the program's bundle without a display, driven by
// the messages a user's clicks send: what it leaves in root.send.mode and
// whether the e-mail command then asks the main loop for a capture.
#include "ui/EmailModeDialog.h"

#include "common/settings/SettingsFixture.h"

#include "app/UiFacade.h"
#include "common/registry/Value.h"
#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"
#include "platform/win/Message.h"
#include "platform/win/ResourceBundle.h"
#include "platform/win/Window.h"

#include <string>
#include <vector>

namespace {

using namespace win;

const bool kTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

// What the user does while the dialog is up: buttons clicked in turn.
struct Answer {
    const char* name;
    std::vector<int> clicks;
    int mode; // root.send.mode afterwards
};

void PrintTo(const Answer& answer, std::ostream* out)
{
    *out << answer.name;
}

class EmailDialog : public SettingsTest {
protected:
    EmailDialog()
    {
        build();
        module = openResourceModule(std::string(OV3D_SOURCE_DIR) + "/data", "orrinres", "en");
        setUiResourceModule(module);
    }
    ~EmailDialog() override
    {
        ui::setEmailModeDialogTestHook({});
        setUiResourceModule(nullptr);
    }

    // Every run of the dialog gets these clicks, posted as a user's would
    // arrive; the radio buttons are clicked through the control itself.
    void answerWith(std::vector<int> clicks)
    {
        ui::setEmailModeDialogTestHook([this, clicks](HWND dialog) {
            ++shown;
            pictureCheckedAtStart = IsDlgButtonChecked(dialog, ui::kEmailPictureRadio) == BST_CHECKED;
            modeAtStart = at(u"send.mode").getInt();
            for (int id : clicks) {
                if (id == IDOK || id == IDCANCEL)
                    PostMessage(dialog, WM_COMMAND, WPARAM(id), 0);
                else
                    PostMessage(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
            }
        });
    }

    std::shared_ptr<ResourceModule> module;
    int shown = 0;
    bool pictureCheckedAtStart = false;
    int modeAtStart = 99;
};

class EmailDialogAnswers : public EmailDialog, public ::testing::WithParamInterface<Answer> { };

TEST_P(EmailDialogAnswers, LeaveTheModeTheUserChose)
{
    // A mode left over from an earlier mail must not carry into this one.
    at(u"send.mode").setInt(1);
    answerWith(GetParam().clicks);
    const bool chosen = ui::runEmailModeDialog(nullptr);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(pictureCheckedAtStart);
    EXPECT_EQ(modeAtStart, ui::kSendPicture);
    EXPECT_EQ(at(u"send.mode").getInt(), GetParam().mode);
    EXPECT_EQ(chosen, GetParam().mode != ui::kSendCancelled);
}

INSTANTIATE_TEST_SUITE_P(Clicks, EmailDialogAnswers,
    ::testing::Values(Answer { "OkAtOnceSendsThePicture", { IDOK }, 0 },
        Answer { "ViewFileThenOk", { ui::kEmailViewFileRadio, IDOK }, 1 },
        Answer { "ViewFileAndBackThenOk", { ui::kEmailViewFileRadio, ui::kEmailPictureRadio, IDOK }, 0 },
        Answer { "ViewFileThenCancel", { ui::kEmailViewFileRadio, IDCANCEL }, -1 },
        Answer { "CancelAtOnce", { IDCANCEL }, -1 }),
    [](const ::testing::TestParamInfo<Answer>& info) { return std::string(info.param.name); });

TEST_F(EmailDialog, ADialogThatCannotBeMadeSendsNothing)
{
    // A bundle without template 123.
    setUiResourceModule(std::make_shared<ResourceModule>());
    answerWith({ IDOK });
    EXPECT_FALSE(ui::runEmailModeDialog(nullptr));
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(at(u"send.mode").getInt(), ui::kSendCancelled);
}

struct Request {
    const char* name;
    bool locked;
    std::vector<int> clicks;
    bool requested; // root.userRequest becomes 4
    bool stopped; // root.state.stop becomes true
    int mode;
};

void PrintTo(const Request& request, std::ostream* out)
{
    *out << request.name;
}

class EmailRequests : public EmailDialog, public ::testing::WithParamInterface<Request> { };

TEST_P(EmailRequests, AskTheMainLoopForACaptureOnlyWhenTheUserSends)
{
    const Request& c = GetParam();
    at(u"gui.lockEmail").setBool(c.locked);
    at(u"state.stop").setBool(false);
    at(u"send.mode").setInt(7);
    at(u"userRequest").setInt(0);
    answerWith(c.clicks);
    EXPECT_EQ(ui::requestEmailOfView(nullptr), c.requested);
    EXPECT_EQ(shown, c.locked ? 0 : 1);
    EXPECT_EQ(at(u"userRequest").getInt(), c.requested ? 4 : 0);
    EXPECT_EQ(at(u"state.stop").getBool(), c.stopped);
    EXPECT_EQ(at(u"send.mode").getInt(), c.mode);
}

INSTANTIATE_TEST_SUITE_P(Cases, EmailRequests,
    ::testing::Values(Request { "Picture", false, { IDOK }, true, true, 0 },
        Request { "ViewFile", false, { ui::kEmailViewFileRadio, IDOK }, true, true, 1 },
        Request { "Cancelled", false, { ui::kEmailViewFileRadio, IDCANCEL }, false, true, -1 },
        Request { "Locked", true, { IDOK }, false, false, 7 }),
    [](const ::testing::TestParamInfo<Request>& info) { return std::string(info.param.name); });

} // namespace
