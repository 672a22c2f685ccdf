// The overlays pane on a real X server with two overlays listed: both rows
// are drawn with their names and check boxes, and a click of the user
// (XTest) on the first row's check box hides its overlay and redraws the
// box. The pane's picture is written beside the build's other test pictures,
// to be looked at.
#include "app/UiFacade.h"
#include "common/base/Utf8.h"
#include "common/dbase/DrawableServices.h"
#include "common/dbase/OverlayTexture.h"
#include "common/dbase/overlays/TestPictures.h"
#include "common/registry/Arena.h"
#include "common/registry/ChangeQueue.h"
#include "common/registry/SettingsSchema.h"
#include "kit/core/igCore.h"
#include "platform/win/CommonControls.h"
#include "platform/win/MessageBox.h"
#include "platform/win/PngFile.h"
#include "platform/win/ResourceBundle.h"
#include "support/gl/RecordingGlApi.h"
#include "ui/OverlaysWnd.h"
#include "ui/SkinImage.h"
#include "win32OGL/igOglVisualContext.h"

// X headers last: Xlib's Status and None macros would rename other names.
#include "platform/winx11/X11Fixture.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace x11test;
namespace fs = std::filesystem;

// Text is drawn with the project's fonts only.
const bool kTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

// RECT holds edges, not sizes, so the pane is 215 wide and 320 high with its corner at 60, 50. The
// same rectangle places the window and cuts its picture out of the screen, so the two cannot drift
// apart.
constexpr RECT kPanePlace { 60, 50, 60 + 215, 50 + 320 };
const fs::path kSourceData = fs::path(OV3D_SOURCE_DIR) / "data";

std::string pictureFolder()
{
    std::string folder = std::string(OV3D_BINARY_DIR) + "/test-failures/overlays";
    fs::create_directories(folder);
    return folder;
}

// The southern edge lies ten below the northern one and the other two edges are fixed. North 50
// gives the box 40 to 50 and north 60 gives 50 to 60, so the two overlays touch but do not cover
// each other.
std::string descriptor(int north)
{
    return "<Quorvex> <North> " + std::to_string(north) + " </North> <South> " + std::to_string(north - 10)
        + " </South> <East> 30 </East> <West> 20 </West> <URL> NONE </URL> </Quorvex>\r\n";
}

class OverlaysPaneOnX : public X11Test {
public:
    // The order matters: the arena has its tables and folders before the schema is built, the
    // resource module is open before a window asks for a picture, and the core is running before
    // the visual context is made.
    void SetUp() override
    {
        X11Test::SetUp();
        const char* base = std::getenv("TMPDIR");
        // mkdtemp writes the final name over the six X characters, so the pattern must be a
        // writable string. An empty TMPDIR counts as an unset one.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/overlays_pane.XXXXXX";
        top = mkdtemp(pattern.data());
        fs::create_directories(top / "install");
        fs::create_directories(top / "user");
        fs::copy_file(kSourceData / "templates.ini", top / "install" / "templates.ini");
        changeCounter = 1;
        arena = std::make_unique<mwArena>();
        arena->initTables();
        arena->setFolders(fromUtf8((top / "install").string()), fromUtf8((top / "user").string()));
        block = std::make_unique<mwRoot>();
        buildSettingsSchema(block.get());
        openBackend();
        INITCOMMONCONTROLSEX init { sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES };
        ASSERT_TRUE(InitCommonControlsEx(&init));
        module = openResourceModule(kSourceData, "orrinres", "en", fs::path(OV3D_BINARY_DIR) / "data");
        ui::setSkinResourceModule(module);
        setUiResourceModule(module);
        coreStartup();
        igOglVisualContext::getClassMeta();
        gl = std::make_unique<RecordingGlApi>();
        context = igVisualContext::create(nullptr);
        DrawableServices services;
        services.visualContext = context;
        setDrawableServices(services);
        initOverlayList(2);
        // Any box would wait for a user: none is expected.
        setMessageBoxHook([this](const MessageBoxRequest& request) {
            // The text is kept so that a failing test can print it. The hook holds this fixture's
            // pointer, which is why TearDown puts an empty hook in its place.
            boxes.push_back(toUtf8(request.text));
            return 0;
        });
    }
    void TearDown() override
    {
        // The queued outline changes reach the pane while it lives; their
        // snapshots go before the types they were made of.
        queue.dispatch();
        // The pane goes before the overlay list is freed and before the core shuts down, since it
        // still lists overlays that come from both.
        pane.reset();
        setMessageBoxHook({});
        freeOverlayList();
        setDrawableServices(DrawableServices {});
        // SetUp can stop at its assertion before a context exists, so the pointer is tested. The
        // recording GL goes after the context that was created over it.
        if (context)
            context->release();
        gl.reset();
        coreShutdown();
        setUiResourceModule(nullptr);
        ui::setSkinResourceModule(nullptr);
        X11Test::TearDown();
        block.reset();
        arena.reset();
        // The folder is removed last, when the arena that was pointed at its two subfolders is
        // gone.
        fs::remove_all(top);
    }
    // Writes a one-coloured picture and a descriptor of the same base name beside it, then hands
    // the pane the picture's path alone. The pane must exist already. The result stays null if the
    // load gives no overlay, which the test checks.
    mwOverlayTexture* load(const std::string& name, testpictures::Rgba colour, int north)
    {
        testpictures::writeFile(top / (name + ".jpg"), testpictures::jpegBytes(64, 32, testpictures::plain(colour)));
        testpictures::writeFile(top / (name + ".mwa"), descriptor(north));
        mwOverlayTexture* overlay = nullptr;
        EXPECT_EQ(pane->loadOverlay(fromUtf8((top / (name + ".jpg")).string()), &overlay), 0);
        return overlay;
    }
    RECT screenRect(HWND window)
    {
        // A client rectangle starts at 0, 0, so its right and bottom are the width and height to
        // add to the corner in screen coordinates.
        RECT rect {};
        GetClientRect(window, &rect);
        POINT corner { 0, 0 };
        ClientToScreen(window, &corner);
        return { corner.x, corner.y, corner.x + rect.right, corner.y + rect.bottom };
    }
    // Pixels of area (screen) that are darker than mid-grey: text and lines.
    int darkPixels(const RECT& area)
    {
        // The three colour bytes are summed and compared with 288: grey 95 gives 285 and counts,
        // grey 96 gives 288 and does not. A pure red or blue pixel sums to 255 and counts too.
        int dark = 0;
        for (uint32_t pixel : screen(area))
            dark += ((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF) < 3 * 96;
        return dark;
    }
    // The tree takes the item's handle in the first bytes of the rectangle it then fills. Only the
    // top and bottom of the answer are used; the sides are the tree's left edge and 200 pixels
    // from there, so the check box and the name both fall inside.
    RECT rowRect(HTREEITEM item)
    {
        RECT rect {};
        *reinterpret_cast<HTREEITEM*>(&rect) = item;
        SendMessage(pane->tree(), TVM_GETITEMRECT, 0, LPARAM(&rect));
        POINT corner { 0, 0 };
        ClientToScreen(pane->tree(), &corner);
        return { corner.x, corner.y + rect.top, corner.x + 200, corner.y + rect.bottom };
    }

    fs::path top;
    std::unique_ptr<mwArena> arena;
    std::unique_ptr<mwRoot> block;
    std::shared_ptr<ResourceModule> module;
    std::unique_ptr<RecordingGlApi> gl;
    igVisualContext* context = nullptr;
    mwChangeQueue queue;
    std::vector<std::string> boxes;
    // Declared after the queue whose address it is given, so it would also be destroyed before the
    // queue.
    std::unique_ptr<ui::COverlaysWnd> pane;
};

TEST_F(OverlaysPaneOnX, TwoOverlaysAreListedAndTheCheckBoxHidesOne)
{
    pane = std::make_unique<ui::COverlaysWnd>(nullptr);
    pane->setChangeQueue(&queue);
    ASSERT_NE(pane->CreateSkinWindow(nullptr, kPanePlace, u"", WS_POPUP | WS_VISIBLE, 0, 0), nullptr);
    ShowWindow(pane->window(), SW_SHOWNOACTIVATE);
    mwOverlayTexture* red = load("red map", { 255, 0, 0, 255 }, 50);
    mwOverlayTexture* blue = load("blue map", { 0, 0, 255, 255 }, 60);
    ASSERT_TRUE(red && blue);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(boxes.empty()) << boxes.front();

    auto first = reinterpret_cast<HTREEITEM>(SendMessage(pane->tree(), TVM_GETNEXTITEM, TVGN_ROOT, 0));
    auto second = reinterpret_cast<HTREEITEM>(SendMessage(pane->tree(), TVM_GETNEXTITEM, TVGN_NEXT, LPARAM(first)));
    ASSERT_TRUE(first && second);
    const RECT firstRow = rowRect(first), secondRow = rowRect(second);
    // Drawing reaches the screen through events, so the rows are polled while the windows are
    // served instead of being read once.
    EXPECT_TRUE(serveUntil([&] { return darkPixels(firstRow) > 20 && darkPixels(secondRow) > 20; }))
        << "both rows are drawn: " << darkPixels(firstRow) << ", " << darkPixels(secondRow);

    // The screen is read before the click, so the written picture shows both boxes still checked.
    std::vector<uint32_t> picture = screen(kPanePlace);
    const std::string written = pictureFolder() + "/overlays-pane.png";
    EXPECT_TRUE(win::writePng(written, picture.data(), kPanePlace.right - kPanePlace.left,
        kPanePlace.bottom - kPanePlace.top, kPanePlace.right - kPanePlace.left))
        << written;

    // The user clicks the first row's check box.
    POINT box {};
    // The box is searched for, not computed: x moves right through the middle of the first row
    // until the hit test names this item's state icon. The point found is therefore the box's left
    // edge, not its centre.
    for (int x = 0; x < 100; ++x) {
        TVHITTESTINFO hit;
        // The row is in screen coordinates and the hit test wants the tree's own, so the tree's
        // top is taken off. With the tree at 50 and a row from 50 to 66, y is 8.
        hit.pt = { x, (firstRow.top + firstRow.bottom) / 2 - screenRect(pane->tree()).top };
        SendMessage(pane->tree(), TVM_HITTEST, 0, LPARAM(&hit));
        if (hit.item == first && (hit.flags & TVHT_ONITEMSTATEICON)) {
            box = hit.pt;
            break;
        }
    }
    ClientToScreen(pane->tree(), &box);
    // These 8 by 8 pixels around the clicked point are the state to compare with, so they must be
    // read before the click.
    const std::vector<uint32_t> checkedBox = screen({ box.x - 4, box.y - 4, box.x + 4, box.y + 4 });
    fake([&] {
        XTestFakeMotionEvent(user, DefaultScreen(user), box.x, box.y, CurrentTime);
        XTestFakeButtonEvent(user, 1, True, CurrentTime);
        XTestFakeButtonEvent(user, 1, False, CurrentTime);
    });
    EXPECT_TRUE(serveUntil([&] {
        // Both must hold at once: the overlay's flag is cleared and the pixels of its box differ
        // from those read before.
        return !red->enabled && screen({ box.x - 4, box.y - 4, box.x + 4, box.y + 4 }) != checkedBox;
    })) << "the red overlay is hidden and its box redrawn";
    // The second overlay keeps its state, and the click also leaves the first row as the selected
    // item.
    EXPECT_TRUE(blue->enabled);
    EXPECT_EQ(pane->selectedItem(), first);
}

} // namespace
