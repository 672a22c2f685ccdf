// The business-search pane on a real X server: the form with the installed
// categories, a name and the buttons' pictures, a click of the user (XTest)
// on the search button starting a search, and the results view with two
// results under its header. Both pictures are written beside the build's
// other test pictures, to be looked at.
#include "app/BusinessSearch.h"
#include "common/base/Utf8.h"
#include "common/registry/Arena.h"
#include "common/registry/ChangeQueue.h"
#include "common/registry/SettingsSchema.h"
#include "common/registry/Value.h"
#include "globe/QuadTree.h"
#include "globe/SceneRoots.h"
#include "kit/core/igCore.h"
#include "navigation/InputSettings.h"
#include "platform/win/CommonControls.h"
#include "platform/win/Controls.h"
#include "platform/win/PngFile.h"
#include "platform/win/ResourceBundle.h"
#include "ui/SearchWnd.h"
#include "ui/SkinImage.h"

// X headers last: Xlib's Status and None macros would rename other names.
#include "platform/winx11/X11Fixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace x11test;
namespace fs = std::filesystem;

// Text is drawn with the project's fonts only.
const bool kTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

// The pane is 215 pixels wide and 420 high with its corner at 60, 50 on the screen. The test
// creates the window here and writePicture copies the same rectangle, so both follow a change of
// this one value.
constexpr RECT kPanePlace { 60, 50, 60 + 215, 50 + 420 };
const fs::path kSourceData = fs::path(OV3D_SOURCE_DIR) / "data";

std::string pictureFolder()
{
    std::string folder = std::string(OV3D_BINARY_DIR) + "/test-failures/search";
    fs::create_directories(folder);
    return folder;
}

// Sets up the settings, the scene roots and the skin resources on top of X11Test, and measures
// what was drawn by reading pixels back from the screen. SetUp leaves pane empty; the test creates
// it once all of that is in place.
class SearchPaneOnX : public X11Test {
public:
    void SetUp() override
    {
        X11Test::SetUp();
        const char* base = std::getenv("TMPDIR");
        // mkdtemp writes the folder's final name over the six X characters, so the pattern has to
        // be a writable string. An unset or empty TMPDIR falls back to /tmp.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/search_pane.XXXXXX";
        top = mkdtemp(pattern.data());
        fs::create_directories(top / "install");
        fs::create_directories(top / "user");
        fs::copy_file(kSourceData / "templates.ini", top / "install" / "templates.ini");
        fs::copy_file(kSourceData / "options.ini", top / "install" / "options.ini");
        changeCounter = 1;
        arena = std::make_unique<mwArena>();
        arena->initTables();
        arena->setFolders(fromUtf8((top / "install").string()), fromUtf8((top / "user").string()));
        block = std::make_unique<mwRoot>();
        buildSettingsSchema(block.get());
        setInputSettingsRoot(arena->root);
        coreStartup();
        createSceneRoots(StreamedQuadTree::defaultRootId());
        openBackend();
        INITCOMMONCONTROLSEX init { sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES };
        ASSERT_TRUE(InitCommonControlsEx(&init));
        ui::setSkinResourceModule(
            openResourceModule(kSourceData, "orrinres", "en", fs::path(OV3D_BINARY_DIR) / "data"));
        // The fixture itself is the watch's context, which countStart casts back to reach starts.
        // The result of findValue is used unchecked, so the settings schema has to be built before
        // this line.
        findValue(u"searchControl.start")->addWatch(&queue, countStart, this);
    }
    // The pane goes first, while the scene roots, the core and the skin resources it was built on
    // still exist. The settings block and the arena go after the base class's teardown, the block
    // before the arena that was made ahead of it.
    void TearDown() override
    {
        pane.reset();
        destroySceneRoots();
        coreShutdown();
        ui::setSkinResourceModule(nullptr);
        setInputSettingsRoot(nullptr);
        X11Test::TearDown();
        block.reset();
        arena.reset();
        fs::remove_all(top);
    }
    RECT screenRect(HWND window)
    {
        // A client rectangle starts at 0, 0, so its right and bottom are the width and height. A
        // client area of 200 by 16 whose corner is at 70, 90 on the screen gives 70, 90, 270, 106.
        RECT rect {};
        GetClientRect(window, &rect);
        POINT corner { 0, 0 };
        ClientToScreen(window, &corner);
        return { corner.x, corner.y, corner.x + rect.right, corner.y + rect.bottom };
    }
    // Pixels of area (screen) that are darker than mid-grey: text and lines.
    int darkPixels(const RECT& area)
    {
        // A pixel counts when its three channels add up to less than 288, an average below 96.
        // Pure red, with 255, therefore counts, while a grey of 96 on each channel does not.
        int dark = 0;
        for (uint32_t pixel : screen(area))
            dark += ((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF) < 3 * 96;
        return dark;
    }
    // How many colours the area shows: a picture has many, an empty button one.
    size_t colours(const RECT& area)
    {
        std::vector<uint32_t> pixels = screen(area);
        // unique drops only equal neighbours, so the pixels must be sorted before the distinct
        // ones can be counted.
        std::sort(pixels.begin(), pixels.end());
        return size_t(std::unique(pixels.begin(), pixels.end()) - pixels.begin());
    }
    void writePicture(const std::string& name)
    {
        std::vector<uint32_t> picture = screen(kPanePlace);
        const std::string written = pictureFolder() + "/" + name;
        const int width = kPanePlace.right - kPanePlace.left;
        EXPECT_TRUE(win::writePng(written, picture.data(), width, kPanePlace.bottom - kPanePlace.top, width))
            << written;
    }
    static int countStart(const mwValue*, void* context)
    {
        ++static_cast<SearchPaneOnX*>(context)->starts;
        return 1;
    }

    fs::path top;
    std::unique_ptr<mwArena> arena;
    std::unique_ptr<mwRoot> block;
    mwChangeQueue queue;
    std::unique_ptr<ui::CSearchWnd> pane;
    int starts = 0;
};

TEST_F(SearchPaneOnX, FormSearchesOnAClickAndResultsShowUnderTheirHeader)
{
    using ui::CSearchWnd;
    pane = std::make_unique<CSearchWnd>(nullptr);
    ASSERT_NE(pane->CreateSkinWindow(nullptr, kPanePlace, u"", WS_POPUP | WS_VISIBLE, 0, 0), nullptr);
    ShowWindow(pane->window(), SW_SHOWNOACTIVATE);
    HWND tree = pane->categoryTree();
    auto first = reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    auto second = reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, TVGN_NEXT, LPARAM(first)));
    ASSERT_TRUE(first && second);
    // The selected row is Bars/Clubs, whose name and code are checked after the click.
    SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, LPARAM(second));
    SetWindowText(pane->nameBox(), u"Corner Bar");

    const RECT treeRect = screenRect(tree);
    const RECT firstRow { treeRect.left, treeRect.top, treeRect.right, treeRect.top + 16 };
    const RECT nameRect = screenRect(pane->nameBox());
    const RECT searchRect = screenRect(pane->GetChildWindow(CSearchWnd::kSearch));
    // Drawing happens while serveUntil serves the windows, so the pixels are read again until they
    // show enough. The numbers in the message are measured only if the wait fails.
    EXPECT_TRUE(serveUntil([&] {
        return darkPixels(firstRow) > 20 && darkPixels(nameRect) > 20 && colours(searchRect) > 4;
    })) << "a category row, the name and the search button's picture are drawn: "
        << darkPixels(firstRow) << ", " << darkPixels(nameRect) << ", " << colours(searchRect);
    writePicture("search-pane-form.png");

    // The user clicks the search button.
    const POINT click { (searchRect.left + searchRect.right) / 2, (searchRect.top + searchRect.bottom) / 2 };
    // A faked button event carries no position and acts where the pointer is, so the motion has to
    // come first.
    fake([&] {
        XTestFakeMotionEvent(user, DefaultScreen(user), click.x, click.y, CurrentTime);
        XTestFakeButtonEvent(user, 1, True, CurrentTime);
        XTestFakeButtonEvent(user, 1, False, CurrentTime);
    });
    // The watch counts a start when the queue is dispatched, and the click has to reach the button
    // before that, so each turn of the wait dispatches again.
    EXPECT_TRUE(serveUntil([&] {
        queue.dispatch();
        return starts == 1;
    })) << "the click started one search";
    // A null string is turned into an empty one, since u16string cannot be built from null.
    const char16_t* categories = findValue(u"export.search.categories")->getString();
    EXPECT_EQ(std::u16string(categories ? categories : u""), u"Bars/Clubs");
    EXPECT_EQ(findValue(u"export.search.siccode")->getInt(), 581301);

    // Two results arrive and the user looks at them.
    bool truncated = false;
    const std::string reply = "<mwSite> [Corner Bar]\n[minLevel] 3\n[pos] { -0.68 0.208 } [size] { 0.0001 0.0001 }\n"
                              "[phone] 555-0100\n[address] 1 Main St\n}\n"
                              "<mwSite> [Corner Bar Two]\n[minLevel] 3\n[pos] { -0.679 0.208 } "
                              "[size] { 0.0001 0.0001 }\n[phone] 555-0101\n}\n";
    ASSERT_EQ(addListingSites(reply, sceneRoots().search->getRoot(), findValue(u"export.results"), truncated), 2);
    // The two sites were put under export.results directly, so the pane is told to read them
    // before the view is switched.
    pane->Refresh(CSearchWnd::kRefreshResults);
    pane->showResults(true);
    const RECT resultsRect = screenRect(pane->resultsTree());
    const RECT headerRect = screenRect(pane->resultsHeader());
    const RECT resultRow { resultsRect.left, resultsRect.top, resultsRect.right, resultsRect.top + 16 };
    EXPECT_TRUE(serveUntil([&] { return darkPixels(resultRow) > 20 && darkPixels(headerRect) > 40; }))
        << "a result row and the header are drawn: " << darkPixels(resultRow) << ", " << darkPixels(headerRect);
    EXPECT_FALSE(IsWindowVisible(tree));
    writePicture("search-pane-results.png");
}

} // namespace
