// The layers pane on a real X server over the installed layers: a click of
// the user (XTest) on a row switches its layer and the row's icon on the
// screen. The pane's picture is written beside the build's other test
// pictures, to be looked at.
#include "common/base/Utf8.h"
#include "common/registry/Arena.h"
#include "common/registry/SettingsSchema.h"
#include "common/registry/Value.h"
#include "platform/win/CommonControls.h"
#include "platform/win/PngFile.h"
#include "platform/win/ResourceBundle.h"
#include "ui/LayersWnd.h"
#include "ui/SkinImage.h"

// X headers last: Xlib's Status and None macros would rename other names.
#include "platform/winx11/X11Fixture.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace x11test;

// Text is drawn with the project's fonts only.
const bool kTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

constexpr RECT kPanePlace { 60, 50, 60 + 200, 50 + 160 };
const std::filesystem::path kSourceData = std::filesystem::path(OV3D_SOURCE_DIR) / "data";
constexpr uint32_t kHiddenGrey = 0x95A5A6; // the hidden cell of every pair past the first four

std::string pictureFolder()
{
    std::string folder = std::string(OV3D_BINARY_DIR) + "/test-failures/panes";
    std::filesystem::create_directories(folder);
    return folder;
}

class LayersPaneOnX : public X11Test {
public:
    void SetUp() override
    {
        X11Test::SetUp();
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/layers_pane.XXXXXX";
        top = mkdtemp(pattern.data());
        std::filesystem::create_directories(top / "install");
        std::filesystem::create_directories(top / "user");
        std::filesystem::copy_file(kSourceData / "options.ini", top / "install" / "options.ini");
        changeCounter = 1;
        arena = std::make_unique<mwArena>();
        arena->initTables();
        arena->setFolders(fromUtf8((top / "install").string()), fromUtf8((top / "user").string()));
        block = std::make_unique<mwRoot>();
        buildSettingsSchema(block.get());
        openBackend();
        INITCOMMONCONTROLSEX init { sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES };
        ASSERT_TRUE(InitCommonControlsEx(&init));
        ui::setSkinResourceModule(
            openResourceModule(kSourceData, "orrinres", "en", std::filesystem::path(OV3D_BINARY_DIR) / "data"));
    }
    void TearDown() override
    {
        pane.reset();
        ui::setSkinResourceModule(nullptr);
        X11Test::TearDown();
        block.reset();
        arena.reset();
        std::filesystem::remove_all(top);
    }
    // The screen point of the middle of row's icon.
    POINT iconCentre(int row)
    {
        RECT icon {};
        icon.left = LVIR_ICON;
        SendMessage(pane->list(), LVM_GETITEMRECT, WPARAM(row), LPARAM(&icon));
        POINT point { (icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2 };
        ClientToScreen(pane->list(), &point);
        return point;
    }
    uint32_t screenPixel(POINT point)
    {
        std::vector<uint32_t> pixel = screen({ point.x, point.y, point.x + 1, point.y + 1 });
        return pixel.empty() ? 0xFFFFFFFFu : pixel[0];
    }
    void clickAt(POINT point)
    {
        fake([&] {
            XTestFakeMotionEvent(user, DefaultScreen(user), point.x, point.y, CurrentTime);
            XTestFakeButtonEvent(user, 1, True, CurrentTime);
            XTestFakeButtonEvent(user, 1, False, CurrentTime);
        });
    }
    float weight(int layer) { return block->self.find(u"export.layers")->childAt(layer)->childAt(1)->getFloat(); }

    std::filesystem::path top;
    std::unique_ptr<mwArena> arena;
    std::unique_ptr<mwRoot> block;
    std::unique_ptr<ui::CLayersWnd> pane;
};

TEST_F(LayersPaneOnX, AClickOnARowSwitchesTheLayerAndItsIcon)
{
    pane = std::make_unique<ui::CLayersWnd>(nullptr);
    ASSERT_NE(pane->CreateSkinWindow(nullptr, kPanePlace, u"", WS_POPUP | WS_VISIBLE, 0, 0), nullptr);
    ShowWindow(pane->window(), SW_SHOWNOACTIVATE);
    ASSERT_EQ(SendMessage(pane->list(), LVM_GETITEMCOUNT, 0, 0), 5) << "the installed layers";

    const int row = 1; // "Borders"
    const POINT icon = iconCentre(row);
    uint32_t shown = 0;
    ASSERT_TRUE(serveUntil([&] {
        shown = screenPixel(icon);
        return shown != 0xFFFFFFFFu && !near(shown, kHiddenGrey) && !near(shown, pane->backgroundColor() & 0xFFFFFF);
    })) << std::hex
        << "the shown icon is drawn: " << shown;
    ASSERT_EQ(weight(row), 1.0f);

    clickAt(icon);
    uint32_t hidden = 0;
    EXPECT_TRUE(serveUntil([&] {
        hidden = screenPixel(icon);
        return weight(row) == 0.0f && near(hidden, kHiddenGrey);
    })) << std::hex
        << "weight " << weight(row) << ", icon " << hidden;
    EXPECT_EQ(weight(0), 1.0f) << "the other layers stay";

    std::vector<uint32_t> picture = screen(kPanePlace);
    const std::string written = pictureFolder() + "/layers-pane.png";
    EXPECT_TRUE(win::writePng(written, picture.data(), kPanePlace.right - kPanePlace.left,
        kPanePlace.bottom - kPanePlace.top, kPanePlace.right - kPanePlace.left))
        << written;

    // A second click this soon would be a double click: the space bar switches the focused row back.
    fake([&] {
        const KeyCode space = XKeysymToKeycode(user, XK_space);
        XTestFakeKeyEvent(user, space, True, CurrentTime);
        XTestFakeKeyEvent(user, space, False, CurrentTime);
    });
    EXPECT_TRUE(serveUntil([&] { return weight(row) == 1.0f && near(screenPixel(icon), shown); })) << "shown again";
}

} // namespace
