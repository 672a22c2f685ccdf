// A list view with icons on the X server, compared with its golden picture.
// A mismatch (or a missing golden) writes what the screen showed beside the
// build's other failure pictures, to be looked at and, when right, copied
// over the golden.
#include "platform/win/CommonControls.h"
#include "platform/win/PngFile.h"
#include "platform/win/ResourceBundle.h"
#include "platform/winx11/X11Fixture.h"

#include "platform/winx11/controls/GoldenPng.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace win;
using namespace x11test;

// Text is drawn with the project's fonts only.
const bool kListViewX11TestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

constexpr RECT kListPlace { 60, 50, 280, 170 }; // 220 x 120 on the screen
constexpr int kTolerance = 24; // per channel: anti-aliased text edges may shift a little between builds

const std::string kListViewX11Golden = OV3D_SOURCE_DIR "/tests/platform/winx11/controls/golden/listview-icons.png";

using controlstest::readPng;

// Returns the folder for failure pictures and makes it on the way with any missing parents; a
// folder that is already there is no error.
std::string failureFolder()
{
    std::string folder = std::string(OV3D_BINARY_DIR) + "/test-failures/wincontrols";
    std::filesystem::create_directories(folder);
    return folder;
}

class ListViewX11 : public X11Test { };

TEST_F(ListViewX11, IconsTextAndSelectionMatchTheGolden)
{
    openBackend();
    INITCOMMONCONTROLSEX init { sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES };
    // The window class has to be registered before make() below can create a WC_LISTVIEWW window.
    ASSERT_TRUE(InitCommonControlsEx(&init));
    auto module = openResourceModule(OV3D_SOURCE_DIR "/data", "orrinres", "en", OV3D_BINARY_DIR "/data");
    ASSERT_TRUE(module);
    // The strip is cut into cells 16 pixels wide. The key 0xFF00FF is magenta in either byte
    // order, so it needs no swap to become a COLORREF.
    HIMAGELIST images = ImageList_LoadImage(module.get(), 10100, 16, 4, 0xFF00FF, IMAGE_BITMAP, LR_CREATEDIBSECTION);
    ASSERT_NE(images, nullptr) << "bitmap 10100 is drawn at build time (skin_art)";
    // Frees the list on every way out of the body, the early return and failed assertions
    // included. It is declared after the null check, so it holds a real list.
    struct Release {
        HIMAGELIST images;
        ~Release() { ImageList_Destroy(images); }
    } release { images };
    ASSERT_GE(ImageList_GetImageCount(images), 4);

    int width = kListPlace.right - kListPlace.left, height = kListPlace.bottom - kListPlace.top;
    // Made without WS_VISIBLE, so nothing reaches the screen until ShowWindow below, when the rows
    // and the selection are in place.
    HWND top = make(WS_POPUP, kListPlace.left, kListPlace.top, width, height);
    HWND list = make(WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS
            | LVS_NOCOLUMNHEADER | LVS_ALIGNLEFT,
        0, 0, width, height, top, 400, WC_LISTVIEWW);
    SendMessage(list, LVM_SETBKCOLOR, 0, LPARAM(RGB(250, 250, 240)));
    SendMessage(list, LVM_SETTEXTBKCOLOR, 0, LPARAM(RGB(250, 250, 240)));
    SendMessage(list, LVM_SETTEXTCOLOR, 0, LPARAM(RGB(20, 30, 90)));
    LVCOLUMNW column;
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.width = width - 20;
    column.text = const_cast<char16_t*>(u"");
    SendMessage(list, LVM_INSERTCOLUMNW, 0, LPARAM(&column));
    // The message answers with the list set before; 0 means there was none.
    EXPECT_EQ(SendMessage(list, LVM_SETIMAGELIST, LVSIL_SMALL, LPARAM(images)), 0);
    const struct {
        const char16_t* text;
        int image;
        int indent;
    } rows[] = {
        { u"Parks", 0, 0 },
        { u"Dining", 1, 1 },
        { u"Transportation", 2, 1 },
        { u"Recreation", 3, 0 },
        { u"No image", -1, 0 },
        { u"Lodging", 5, 1 },
        { u"Shopping", 6, 0 },
        { u"Below the last whole row", 7, 0 },
        { u"Out of view", 4, 0 },
    };
    int index = 0;
    for (const auto& row : rows) {
        LVITEMW item;
        // A row with image -1 leaves LVIF_IMAGE out, so its image member is not offered to the
        // control.
        item.mask = LVIF_TEXT | LVIF_INDENT | LVIF_PARAM | (row.image >= 0 ? UINT(LVIF_IMAGE) : 0u);
        item.item = index++;
        item.text = const_cast<char16_t*>(row.text);
        item.image = row.image;
        item.indent = row.indent;
        // The insert answers with the new row's index, or -1 on failure. Equality shows that the
        // rows keep the order of the table.
        ASSERT_EQ(SendMessage(list, LVM_INSERTITEMW, 0, LPARAM(&item)), item.item);
    }
    LVITEMW state;
    state.state = LVIS_FOCUSED | LVIS_SELECTED;
    state.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
    // The row's index goes in wParam: 2 is "Transportation". LVS_SHOWSELALWAYS keeps its selection
    // drawn although the window is shown without being activated.
    SendMessage(list, LVM_SETITEMSTATE, 2, LPARAM(&state));
    ShowWindow(top, SW_SHOWNOACTIVATE);

    RECT shown = kListPlace;
    std::vector<uint32_t> actual;
    int width0 = 0, height0 = 0;
    std::vector<uint32_t> golden = readPng(kListViewX11Golden, &width0, &height0);
    auto matches = [&] {
        // The size checks come before the loop because it indexes both pictures with one index. An
        // unreadable golden is empty and never matches, so the wait runs to its end and the
        // failure path below writes the screen's picture.
        if (golden.empty() || width0 != width || height0 != height || actual.size() != golden.size())
            return false;
        for (size_t i = 0; i < actual.size(); ++i)
            for (int shift : { 0, 8, 16 })
                if (std::abs(int((actual[i] >> shift) & 0xFF) - int((golden[i] >> shift) & 0xFF)) > kTolerance)
                    return false;
        return true;
    };
    // Served until the picture settles on the golden (or five seconds pass).
    bool same = serveUntil([&] {
        // Captured anew at each attempt; the last capture is the one written and counted after a
        // mismatch.
        actual = screen(shown);
        return matches();
    });
    if (same)
        return;
    std::string written = failureFolder() + "/listview-icons-actual.png";
    // Written before the assertion that follows, so a picture exists even when there is no golden
    // yet.
    writePng(written, actual.data(), width, height, width);
    ASSERT_FALSE(golden.empty()) << "no golden at " << kListViewX11Golden << "; the screen is in " << written;
    // Counts pixels, not channels: the break leaves the channel loop at the first one out of
    // range. With a tolerance of 24, 0x50 against 0x68 passes and 0x50 against 0x69 counts.
    int bad = 0;
    for (size_t i = 0; i < actual.size() && i < golden.size(); ++i)
        for (int shift : { 0, 8, 16 })
            if (std::abs(int((actual[i] >> shift) & 0xFF) - int((golden[i] >> shift) & 0xFF)) > kTolerance) {
                ++bad;
                break;
            }
    // Added whatever the count is, since a golden of other dimensions is a failure too.
    ADD_FAILURE() << bad << " pixels differ from " << kListViewX11Golden << "; the screen is in " << written;
}

} // namespace
