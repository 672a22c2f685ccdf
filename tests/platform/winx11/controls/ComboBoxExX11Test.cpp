// "ComboBoxEx32" on a real X server: opened by a click of the pointer, its
// field and drop-down list with images on the screen compared with a golden
// picture, and an item chosen by a click in the list.
#include "platform/win/CommonControls.h"
#include "platform/win/Controls.h"
#include "platform/win/PixelCheck.h"
#include "platform/winx11/X11Fixture.h"

#include "platform/winx11/controls/GoldenPng.h"

#include <filesystem>

namespace {

using namespace win;
using namespace x11test;

const bool kTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

constexpr int kTopX = 40, kTopY = 30; // the dialog on the screen
constexpr RECT kCombo { 20, 16, 160, 16 + 22 + 4 * 18 + 2 }; // field and list, as the caller gives it
// What the golden picture holds, on the screen: the field and the open list below it, with a margin.
constexpr RECT kShot { kTopX + kCombo.left - 4, kTopY + kCombo.top - 4, kTopX + kCombo.right + 4,
    kTopY + kCombo.bottom + 4 };
const std::string kGolden = OV3D_SOURCE_DIR "/tests/platform/winx11/controls/golden/comboboxex-open.png";

using controlstest::readPng;

// Images like the bundle's strips: 16-pixel discs of distinct colours on the magenta key.
HIMAGELIST makeImages()
{
    static const uint32_t colours[] = { 0x7f8c8d, 0xc0392b, 0x27ae60, 0x3a7bd5, 0xd4ac0d, 0x8e44ad };
    constexpr int kCells = 6;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP strip = CreateCompatibleBitmap(dc, 16 * kCells, 16);
    HGDIOBJ old = SelectObject(dc, strip);
    for (int cell = 0; cell < kCells; ++cell)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const double dx = x + 0.5 - 8, dy = y + 0.5 - 8;
                const uint32_t c = dx * dx + dy * dy <= 36 ? colours[cell] : 0xFF00FF;
                SetPixel(dc, cell * 16 + x, y, RGB(c >> 16, c >> 8, c));
            }
    SelectObject(dc, old);
    DeleteDC(dc);
    HIMAGELIST list = ImageList_Create(16, 16, ILC_MASK | ILC_COLOR24, kCells, 2);
    ImageList_AddMasked(list, strip, RGB(0xFF, 0, 0xFF));
    DeleteObject(strip);
    return list;
}

class ComboBoxExX11 : public X11Test {
protected:
    void SetUp() override
    {
        X11Test::SetUp();
        ASSERT_TRUE(kTestFonts);
        INITCOMMONCONTROLSEX init { sizeof(INITCOMMONCONTROLSEX), ICC_USEREX_CLASSES };
        ASSERT_TRUE(InitCommonControlsEx(&init));
        images = makeImages();
    }
    void TearDown() override
    {
        X11Test::TearDown();
        ImageList_Destroy(images);
    }
    void click(int x, int y)
    {
        const int screenNumber = DefaultScreen(user);
        fake([&] {
            XTestFakeMotionEvent(user, screenNumber, x, y, CurrentTime);
            XTestFakeButtonEvent(user, 1, True, CurrentTime);
            XTestFakeButtonEvent(user, 1, False, CurrentTime);
        });
    }
    std::vector<int> codes(HWND parent, HWND combo)
    {
        std::vector<int> out;
        for (const Entry& e : log())
            if (e.window == parent && e.message == WM_COMMAND && HWND(e.lParam) == combo
                && HIWORD(e.wParam) != CBN_SETFOCUS && HIWORD(e.wParam) != CBN_KILLFOCUS)
                out.push_back(HIWORD(e.wParam));
        return out;
    }
    HIMAGELIST images = nullptr;
};

TEST_F(ComboBoxExX11, AnOpenBoxWithImagesMatchesItsGoldenPictureAndAClickChooses)
{
    openBackend();
    HWND dialog = make(WS_POPUP | WS_VISIBLE, kTopX, kTopY, 200, 160, nullptr, 0, u"TestErased");
    HWND combo = make(WS_CHILD | WS_VISIBLE | WS_BORDER | CBS_DROPDOWNLIST, kCombo.left, kCombo.top,
        kCombo.right - kCombo.left, kCombo.bottom - kCombo.top, dialog, 1200, WC_COMBOBOXEXW);
    SendMessage(combo, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
    // Items as the place dialogs make them (images only), and some with text and an indent.
    const struct {
        const char16_t* text;
        int image, indent;
    } items[] = { { u"", 1, 0 }, { u"", 3, 0 }, { u"Places", 2, 0 }, { u"Layers", 4, 1 }, { u"Search", 5, 1 } };
    for (const auto& i : items) {
        COMBOBOXEXITEMW item;
        item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_INDENT;
        std::u16string text = i.text;
        item.text = text.data();
        item.image = item.selectedImage = i.image;
        item.indent = i.indent;
        SendMessage(combo, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    SendMessage(combo, CB_SETCURSEL, 2, 0);
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    const uint32_t background
        = uint32_t(GetRValue(window)) << 16 | uint32_t(GetGValue(window)) << 8 | GetBValue(window);
    ASSERT_TRUE(serveUntil([&] {
        const auto corner = screen({ kTopX + 1, kTopY + 1, kTopX + 2, kTopY + 2 });
        return !corner.empty() && near(corner[0], background);
    })) << "the dialog shows";
    RECT field;
    GetWindowRect(combo, &field);
    clear();
    click(field.right - 6, (field.top + field.bottom) / 2); // the drop button
    HWND list = nullptr;
    ASSERT_TRUE(serveUntil([&] {
        list = FindWindow(u"ov3d.ComboBoxExList", u"");
        return list && IsWindowVisible(list) && !codes(dialog, combo).empty();
    })) << "the click opens the list";
    EXPECT_EQ(codes(dialog, combo), std::vector<int>({ CBN_DROPDOWN }));

    // The screen settles on the picture; a mismatch writes what it shows.
    int width = 0, height = 0;
    const std::vector<uint32_t> golden = readPng(kGolden, &width, &height);
    const int shotWidth = kShot.right - kShot.left, shotHeight = kShot.bottom - kShot.top;
    std::vector<uint32_t> shown;
    auto matches = [&] {
        shown = screen(kShot);
        if (golden.size() != shown.size())
            return false;
        for (size_t i = 0; i < shown.size(); ++i)
            if (!near(shown[i], golden[i]))
                return false;
        return true;
    };
    const bool same = serveUntil(matches);
    if (!same) {
        ASSERT_EQ(shown.size(), size_t(shotWidth * shotHeight));
        const std::string actual = failureFolder() + "/comboboxex-open-actual.png";
        writePng(actual, shown.data(), shotWidth, shotHeight, shotWidth);
        if (golden.empty())
            FAIL() << "no golden picture at " << kGolden << "; the screen is in " << actual;
        ASSERT_EQ(width, shotWidth);
        ASSERT_EQ(height, shotHeight);
        expectPixels(shown, golden, shotWidth, shotHeight, "comboboxex-open", 2);
    }

    // A click on the fourth row ("Layers") chooses it and closes the list.
    RECT placed;
    GetWindowRect(list, &placed);
    clear();
    click(placed.left + 40, placed.top + 1 + 3 * 18 + 9);
    ASSERT_TRUE(serveUntil([&] { return !IsWindow(list) && codes(dialog, combo).size() == 3; }));
    EXPECT_EQ(codes(dialog, combo), std::vector<int>({ CBN_SELENDOK, CBN_CLOSEUP, CBN_SELCHANGE }));
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 3);
    fake([&] { XTestFakeMotionEvent(user, DefaultScreen(user), 900, 900, CurrentTime); });
}

} // namespace
