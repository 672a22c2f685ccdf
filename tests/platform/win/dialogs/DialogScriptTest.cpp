// A dialog from a bundle template, driven by a script of keystrokes inside
// its own modal loop. Each step runs on a timer of the dialog, which the
// loop produces only once the input of the previous step has been taken, so
// the steps see the dialog as a user would between two keys.
#include "platform/registry/ScratchFolder.h"
#include "platform/win/Dialog.h"
#include "platform/win/Menu.h"
#include "platform/win/MessageBox.h"
#include "platform/win/WindowFixture.h"

#include <fstream>

namespace {

using namespace win;
using namespace wintest;

// The initializer of a global runs before main, so the variable is set by the time a test can ask
// for a font.
const bool kTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

constexpr UINT kScriptTimer = 99;
constexpr UINT kScriptStep = 10; // ms the clock moves per step, the step timer's period
constexpr UINT kServedTimer = 7;
constexpr UINT kPostedMessage = WM_APP + 5;
constexpr int kEdit1 = 10, kEdit2 = 11, kCheck = 12, kRadio1 = 13, kRadio2 = 14;
// Differs from the button ids, so getting it back proves that EndDialog's value passes through
// DialogBoxParamW.
constexpr intptr_t kOkResult = 4242;

// Control order is tab order. The WS_GROUP on 13 and the next one on OK bound the radio group the
// arrow keys move in; 14 has no WS_TABSTOP, and Tab reaches the group at its checked button.
const char* kBundle = R"(dialog 300 10 10 200 90
  caption "Script"
  style WS_POPUP|WS_CAPTION|DS_SETFONT
  font 8 "MS Shell Dlg"
  control 10 EDIT "" 7 7 100 12 ES_AUTOHSCROLL|WS_BORDER|WS_TABSTOP|WS_VISIBLE
  control 11 EDIT "" 7 22 100 12 ES_AUTOHSCROLL|WS_BORDER|WS_TABSTOP|WS_VISIBLE
  control 12 BUTTON "Check" 7 37 100 10 BS_AUTOCHECKBOX|WS_TABSTOP|WS_VISIBLE
  control 13 BUTTON "One" 7 50 100 10 BS_AUTORADIOBUTTON|WS_GROUP|WS_TABSTOP|WS_VISIBLE
  control 14 BUTTON "Two" 7 62 100 10 BS_AUTORADIOBUTTON|WS_VISIBLE
  control -1 STATIC "not a stop" 7 75 100 10 SS_LEFT|WS_VISIBLE
  control 1 BUTTON "OK" 140 7 50 14 BS_DEFPUSHBUTTON|WS_GROUP|WS_TABSTOP|WS_VISIBLE
  control 2 BUTTON "Cancel" 140 24 50 14 BS_PUSHBUTTON|WS_TABSTOP|WS_VISIBLE
end
menu 400
  popup "context"
    item 501 "First"
    separator
    item 502 "Grey" grayed
    item 503 "Third"
  end
end
)";

// Only queues the key: the effect shows once a message loop has taken it. The character goes with
// the press, none with the release.
void press(UINT key, char16_t text = 0)
{
    routeKey(key, true, text, false);
    routeKey(key, false, 0, false);
}

void type(std::u16string_view text)
{
    for (char16_t c : text)
        press(UINT(c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c), c);
}

struct Step {
    const char* what;
    std::function<void(HWND dialog)> action;
    int focusAfter; // control id that must have the focus once the step's input is taken
};

// What the dialog saw, kept beyond its life.
struct Script {
    ManualClock* clock = nullptr;
    HINSTANCE module = nullptr;
    HWND owner = nullptr;
    std::vector<Step> steps;
    size_t next = 0;
    std::vector<std::string> failures;
    bool timerServed = false;
    bool postedServed = false;
    bool ownerDisabledWhileModal = false;
    int maxTextNotices = 0;
    std::vector<int> clicked;
    std::u16string edit1, edit2;
    UINT check = 0, radio1 = 0, radio2 = 0;
    std::vector<int> menuAnswers;
    std::vector<int> boxAnswers;
};
// The dialog procedure and the steps reach the running test through this; SetUp sets it and
// TearDown clears it.
Script* script = nullptr;

void recordControls(HWND dialog)
{
    script->edit1 = getDlgItemText(dialog, kEdit1);
    script->edit2 = getDlgItemText(dialog, kEdit2);
    script->check = IsDlgButtonChecked(dialog, kCheck);
    script->radio1 = IsDlgButtonChecked(dialog, kRadio1);
    script->radio2 = IsDlgButtonChecked(dialog, kRadio2);
}

void runStep(HWND dialog)
{
    // Makes the step timer due again, so that the next call comes after the input queued below is
    // used up.
    script->clock->advance(kScriptStep);
    // A step's action only queues its input, so its focus is checked one timer later, before the
    // next action. The step that closes the dialog gets no such check, as no later timer comes.
    if (script->next > 0) {
        const Step& done = script->steps[script->next - 1];
        int focus = GetDlgCtrlID(GetFocus());
        if (focus != done.focusAfter) {
            script->failures.push_back(std::string(done.what) + ": focus on " + std::to_string(focus));
            // This -3 and the -2 below match neither expected result; ending the dialog makes a
            // failed script return from run() instead of waiting for ever.
            EndDialog(dialog, -3);
            return;
        }
    }
    if (script->next == script->steps.size()) {
        script->failures.push_back("the script ended and the dialog did not");
        EndDialog(dialog, -2);
        return;
    }
    script->steps[script->next++].action(dialog);
}

intptr_t scriptProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        // Four characters at most: typing "abcdef" leaves "abcd" and gives two EN_MAXTEXT notices.
        SendDlgItemMessageW(dialog, kEdit1, EM_LIMITTEXT, 4, 0);
        CheckRadioButton(dialog, kRadio1, kRadio2, kRadio1);
        // Due after three steps' worth of clock, to show that the modal loop serves a timer other
        // than the script's.
        SetTimer(dialog, kServedTimer, 3 * kScriptStep, nullptr);
        SetTimer(dialog, kScriptTimer, kScriptStep, nullptr);
        PostMessage(dialog, kPostedMessage, 0, 0);
        script->clock->advance(kScriptStep); // the first step is due
        return true;
    case WM_TIMER:
        if (wParam == kScriptTimer)
            runStep(dialog);
        if (wParam == kServedTimer) {
            script->timerServed = true;
            KillTimer(dialog, kServedTimer);
        }
        return true;
    case kPostedMessage:
        script->postedServed = true;
        return true;
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        if (HIWORD(wParam) == EN_MAXTEXT)
            ++script->maxTextNotices;
        if (HIWORD(wParam) == BN_CLICKED)
            script->clicked.push_back(id);
        // Tested by id alone, so Enter, Escape and a clicked button end here alike. The controls
        // are read now because they are gone once DialogBoxParamW returns.
        if (id == IDOK || id == IDCANCEL) {
            recordControls(dialog);
            EndDialog(dialog, id == IDOK ? kOkResult : intptr_t(IDCANCEL));
        }
        return true;
    }
    }
    return false;
}

class DialogScript : public WindowTest {
public:
    void SetUp() override
    {
        WindowTest::SetUp();
        std::filesystem::create_directories(scratch / "bundle");
        // The stream is a temporary, closed and flushed at the end of this statement, before the
        // module reads the file.
        std::ofstream(scratch / "bundle/dialogs.txt") << kBundle;
        module = openResourceModule(scratch.path(), "bundle", "en");
        ASSERT_TRUE(module);
        ASSERT_TRUE(module->table.errors.empty()) << module->table.errors.front();
        owner = make(WS_VISIBLE, 0, 0, 400, 300);
        SetActiveWindow(owner);
        state.clock = &clock;
        state.module = module.get();
        state.owner = owner;
        script = &state;
    }
    void TearDown() override
    {
        // The hook is global: left in place, it would answer the boxes of later tests.
        setMessageBoxHook(nullptr);
        script = nullptr;
        WindowTest::TearDown();
    }
    // Blocks until the script ends the dialog, so state.steps has to be filled first.
    intptr_t run() { return DialogBoxParamW(module.get(), 300, owner, scriptProc, 0); }
    testsupport::ScratchFolder scratch;
    std::shared_ptr<ResourceModule> module;
    HWND owner = nullptr;
    Script state;
};

int trackContextMenu(HWND dialog)
{
    // The popup is the first entry of menu 400, hence GetSubMenu with 0. TPM_RETURNCMD makes the
    // call return the chosen id, or 0 when cancelled, and post no WM_COMMAND.
    HMENU menu = LoadMenuW(script->module, 400);
    RECT rect;
    GetWindowRect(dialog, &rect);
    int answer = TrackPopupMenu(
        GetSubMenu(menu, 0), TPM_RETURNCMD | TPM_RIGHTBUTTON, rect.left + 5, rect.top + 5, 0, dialog, nullptr);
    DestroyMenu(menu);
    return answer;
}

TEST_F(DialogScript, KeysWalkTheDialogAndEnterPressesTheDefaultButton)
{
    // Radio path: One starts checked, Down selects Two, Down goes back to One, Up to Two, so Two
    // ends checked. Tab from there leaves the group for OK, passing the static control.
    state.steps = {
        { "start", [](HWND) { script->ownerDisabledWhileModal = !IsWindowEnabled(script->owner); }, kEdit1 },
        { "type past the limit", [](HWND) { type(u"abcdef"); }, kEdit1 },
        { "tab to the second edit", [](HWND) { press(VK_TAB, u'\t'); }, kEdit2 },
        { "type", [](HWND) { type(u"xy"); }, kEdit2 },
        { "tab to the check box", [](HWND) { press(VK_TAB, u'\t'); }, kCheck },
        { "space checks it", [](HWND) { press(VK_SPACE, u' '); }, kCheck },
        { "tab to the checked radio", [](HWND) { press(VK_TAB, u'\t'); }, kRadio1 },
        { "down selects the next radio", [](HWND) { press(VK_DOWN); }, kRadio2 },
        { "down wraps within the group", [](HWND) { press(VK_DOWN); }, kRadio1 },
        { "up wraps back", [](HWND) { press(VK_UP); }, kRadio2 },
        { "tab lands on the checked radio's group end: OK", [](HWND) { press(VK_TAB, u'\t'); }, IDOK },
        { "tab to Cancel", [](HWND) { press(VK_TAB, u'\t'); }, IDCANCEL },
        { "tab wraps to the first edit", [](HWND) { press(VK_TAB, u'\t'); }, kEdit1 },
        { "shift+tab wraps back",
            [](HWND) {
                // Shift is held around the whole Tab, since the direction depends on it being
                // down.
                routeKey(VK_SHIFT, true, 0, false);
                press(VK_TAB, u'\t');
                routeKey(VK_SHIFT, false, 0, false);
            },
            IDCANCEL },
        { "tab to the first edit again", [](HWND) { press(VK_TAB, u'\t'); }, kEdit1 },
        { "a menu chooses with the keys, skipping the separator",
            [](HWND dialog) {
                // Keys are queued first because TrackPopupMenu does not return until the menu
                // closes. Three Downs go First, Grey, Third, as the separator is passed over but a
                // grey item is not, and Enter gives 503. The second menu meets only Escape and
                // gives 0.
                press(VK_DOWN);
                press(VK_DOWN);
                press(VK_DOWN);
                press(VK_RETURN, u'\r');
                script->menuAnswers.push_back(trackContextMenu(dialog));
                press(VK_ESCAPE, 0x1B);
                script->menuAnswers.push_back(trackContextMenu(dialog));
            },
            kEdit1 },
        { "message boxes take the script's answers",
            [](HWND dialog) {
                // An answer of 0 leaves the box to its default button: "pick" gives IDNO by the
                // hook, the second box IDNO by MB_DEFBUTTON2, the third IDOK as its first button.
                setMessageBoxHook([](const MessageBoxRequest& r) { return r.caption == u"pick" ? IDNO : 0; });
                script->boxAnswers.push_back(MessageBoxW(dialog, u"?", u"pick", MB_YESNOCANCEL));
                script->boxAnswers.push_back(MessageBoxW(dialog, u"?", u"other", MB_YESNO | MB_DEFBUTTON2));
                script->boxAnswers.push_back(MessageBoxW(dialog, u"?", u"other", MB_OKCANCEL));
            },
            kEdit1 },
        { "enter in an edit presses OK", [](HWND) { press(VK_RETURN, u'\r'); }, kEdit1 },
    };
    EXPECT_EQ(run(), kOkResult);
    EXPECT_TRUE(state.failures.empty()) << state.failures.front();
    EXPECT_TRUE(state.ownerDisabledWhileModal);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_TRUE(state.timerServed);
    EXPECT_TRUE(state.postedServed);
    EXPECT_EQ(state.edit1, u"abcd");
    EXPECT_EQ(state.edit2, u"xy");
    EXPECT_GE(state.maxTextNotices, 2); // "e" and "f" were refused
    EXPECT_EQ(state.check, UINT(BST_CHECKED));
    EXPECT_EQ(state.radio1, UINT(BST_UNCHECKED));
    EXPECT_EQ(state.radio2, UINT(BST_CHECKED));
    EXPECT_EQ(state.menuAnswers, (std::vector<int> { 503, 0 }));
    EXPECT_EQ(state.boxAnswers, (std::vector<int> { IDNO, IDNO, IDOK }));
    EXPECT_EQ(state.clicked.back(), IDOK);
}

TEST_F(DialogScript, EscapeGivesCancelAndTheOwnersInputIsNotDelivered)
{
    state.steps = {
        { "type", [](HWND) { type(u"q"); }, kEdit1 },
        { "escape", [](HWND) { press(VK_ESCAPE, 0x1B); }, kEdit1 },
    };
    // Drops what SetUp logged for the owner, so the messages checked below are those of the run.
    clear();
    EXPECT_EQ(run(), IDCANCEL);
    EXPECT_TRUE(state.failures.empty()) << state.failures.front();
    EXPECT_EQ(state.edit1, u"q");
    for (UINT m : messagesOf(owner))
        EXPECT_FALSE(m == WM_KEYDOWN || m == WM_CHAR) << m;
}

TEST_F(DialogScript, MissingTemplateFailsAtOnce)
{
    // A modal call reports failure as -1, the modeless one as null; the owner must not be left
    // disabled by either.
    EXPECT_EQ(DialogBoxParamW(module.get(), 301, owner, scriptProc, 0), -1);
    EXPECT_EQ(DialogBoxParamW(nullptr, 300, owner, scriptProc, 0), -1);
    EXPECT_EQ(CreateDialogParamW(module.get(), 301, owner, scriptProc, 0), nullptr);
    EXPECT_TRUE(IsWindowEnabled(owner));
}

} // namespace
