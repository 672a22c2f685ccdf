// Every page of the options dialog as the X server shows it, over the
// program's settings tree: each page draws its controls inside the tab
// control, and its picture is written to options_<page>.png for review.
#include "app/UiFacade.h"
#include "common/base/Utf8.h"
#include "common/registry/Arena.h"
#include "common/registry/SettingsSchema.h"
#include "common/registry/Value.h"
#include "platform/win/Dialog.h"
#include "platform/win/PngFile.h"
#include "platform/win/ResourceBundle.h"
#include "ui/OptionsDialog.h"

// X headers last: Xlib's Status and Bool macros would rename the registry's names.
#include "platform/winx11/X11Fixture.h"

#include <set>

namespace x11test {
namespace {

const bool kTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

class OptionsOnX : public X11Test {
public:
    void SetUp() override
    {
        X11Test::SetUp();
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/options_x11.XXXXXX";
        folder = mkdtemp(pattern.data());
        std::filesystem::create_directories(folder / "install");
        std::filesystem::create_directories(folder / "user");
        changeCounter = 1;
        arena = std::make_unique<mwArena>();
        arena->initTables();
        arena->setFolders(fromUtf8((folder / "install").string()), fromUtf8((folder / "user").string()));
        block = std::make_unique<mwRoot>();
        buildSettingsSchema(block.get());
        setUiResourceModule(openResourceModule(OV3D_SOURCE_DIR "/data", "orrinres", "en"));
    }
    void TearDown() override
    {
        dialog.reset();
        setUiResourceModule(nullptr);
        block.reset();
        arena.reset();
        std::filesystem::remove_all(folder);
        X11Test::TearDown();
    }

    std::filesystem::path folder;
    std::unique_ptr<mwArena> arena;
    std::unique_ptr<mwRoot> block;
    std::unique_ptr<CMyTabDlg> dialog;
};

TEST_F(OptionsOnX, EveryPageDrawsItsControlsInsideTheTabs)
{
    openBackend();
    arena->root->find(u"gps.enable")->setBool(true);
    arena->root->find(u"appVersion")->setString(u"4.0.2416.1");
    OptionsDialogServices services;
    services.root = arena->root;
    services.maxAnisotropy = 16;
    services.physicalMemoryBytes = uint64_t(8) << 30;
    services.productName = u"Quorvex PL";
    services.buildDate = u"Oct 13 2003";
    services.buildTime = u"11:30:57";
    dialog = std::make_unique<CMyTabDlg>(services);
    ASSERT_TRUE(dialog->Create(nullptr));
    SetWindowPos(dialog->window(), nullptr, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    dialog->Show(true);
    const char* names[] = { "view", "cache", "control", "server", "about", "gps" };
    for (int tab = kViewTab; tab <= kGpsTab; ++tab) {
        SCOPED_TRACE(names[tab]);
        dialog->selectTab(tab);
        RECT frame, page;
        GetWindowRect(dialog->window(), &frame);
        GetWindowRect(dialog->page(), &page);
        // The page lies inside the dialog, below the tabs' row.
        EXPECT_GT(page.top, frame.top + 20);
        EXPECT_LE(page.right, frame.right);
        EXPECT_LE(page.bottom, frame.bottom - 30) << "the buttons' band stays free";
        std::vector<uint32_t> pixels;
        auto pageDrawn = [&] {
            pixels = screen(page);
            return std::set<uint32_t>(pixels.begin(), pixels.end()).size() > 2; // text in more than one shade
        };
        EXPECT_TRUE(serveUntil(pageDrawn));
        const std::vector<uint32_t> whole = screen(frame);
        const int width = frame.right - frame.left;
        EXPECT_TRUE(writePng(
            std::string("options_") + names[tab] + ".png", whole.data(), width, frame.bottom - frame.top, width));
    }
}

// A size typed into the memory edit with the X server's keyboard reaches the
// edit once the click has given it the focus.
TEST_F(OptionsOnX, TypingIntoAnEditOfThePage)
{
    openBackend();
    OptionsDialogServices services;
    services.root = arena->root;
    dialog = std::make_unique<CMyTabDlg>(services);
    ASSERT_TRUE(dialog->Create(nullptr));
    SetWindowPos(dialog->window(), nullptr, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    dialog->Show(true);
    dialog->selectTab(kCacheTab);
    HWND edit = GetDlgItem(dialog->page(), 1429);
    RECT place;
    GetWindowRect(edit, &place);
    fake([&] {
        XTestFakeMotionEvent(
            user, DefaultScreen(user), (place.left + place.right) / 2, (place.top + place.bottom) / 2, 0);
        XTestFakeButtonEvent(user, 1, True, 0);
        XTestFakeButtonEvent(user, 1, False, 0);
    });
    // Keys go where the focus is when they arrive: the click first.
    ASSERT_TRUE(serveUntil([&] { return GetFocus() == edit; })) << "the page's edit lies above the tabs";
    fake([&] {
        for (KeySym key : { XK_End, XK_BackSpace, XK_BackSpace, XK_6, XK_4 }) {
            XTestFakeKeyEvent(user, XKeysymToKeycode(user, key), True, 0);
            XTestFakeKeyEvent(user, XKeysymToKeycode(user, key), False, 0);
        }
    });
    EXPECT_TRUE(serveUntil([&] { return getDlgItemText(dialog->page(), 1429) == u"64"; }))
        << toUtf8(getDlgItemText(dialog->page(), 1429));
}

} // namespace
} // namespace x11test
