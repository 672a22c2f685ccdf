// "ComboBoxEx32" driven by message, keys and clicks under the null backend:
// items with images, the selection, the drop-down list popup and the
// notifications to the parent in order, including handlers that delete
// items or the control while it notifies.
#include "ImageListFixture.h"

#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"
#include "platform/win/PixelCheck.h"
#include "platform/win/WindowFixture.h"

namespace {

using namespace win;
using namespace wintest;

// Text is measured and drawn with the fonts the project's fontconfig file names.
const bool kTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

constexpr UINT VK_F4 = 0x73;
// The combo's position is relative to `top`, whose own position is in screen coordinates. The
// field's left edge is therefore at screen x 100 + 10 = 110 and its right edge at 230, which keeps
// the clicks at `kTopX + 250` clear of both the field and its list.
constexpr int kComboX = 10, kComboY = 10, kComboWidth = 120;
constexpr int kTopX = 100, kTopY = 100;

// Fixture for a combo that is a child of the popup window `top`. Tests act on the combo by sending
// messages directly or by routing mouse and key input, then read back its state, the open list and
// the WM_COMMAND messages logged for `top`. The log keeps growing until clear(), so a test clears
// it after its preparation and before the steps it measures.
class ComboBoxEx : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(kTestFonts);
        INITCOMMONCONTROLSEX init { sizeof(INITCOMMONCONTROLSEX), ICC_USEREX_CLASSES };
        ASSERT_TRUE(InitCommonControlsEx(&init));
        // Four 16-pixel images of distinct colours on a keyed ring.
        Picture strip = stripPicture(4, 16, 16);
        Canvas source(strip.width, strip.height, 0);
        for (int y = 0; y < strip.height; ++y)
            for (int x = 0; x < strip.width; ++x) {
                const uint32_t p = strip.at(x, y);
                // The picture packs a pixel as 0xRRGGBB, while a COLORREF holds red in its lowest
                // byte. RGB narrows each argument to a byte, so the shifts need no masks: 0x112233
                // gives 0x11, 0x22 (from 0x1122) and 0x33.
                SetPixel(source.dc, x, y, RGB(p >> 16, p >> 8, p));
            }
        images = ImageList_Create(16, 16, ILC_MASK, 4, 2);
        // ImageList_AddMasked cuts the bitmap into images as wide as the list's, and turns magenta
        // pixels transparent. It returns the index of the first image added, so 0 means that the
        // strip went in as images 0 to 3; a failure would be -1.
        ASSERT_EQ(ImageList_AddMasked(images, source.bitmap, RGB(0xFF, 0, 0xFF)), 0);
        top = make(WS_POPUP | WS_VISIBLE, kTopX, kTopY, 300, 300);
    }
    void TearDown() override
    {
        // The image list goes last because a combo refers to it without owning it. Destroying it
        // before the base class has cleaned up could leave a control holding a dead handle.
        WindowTest::TearDown();
        ImageList_Destroy(images);
    }
    // Makes a combo under `top` holding `items` entries named "item A", "item B" and so on. Images
    // repeat every four entries, so entry 4 is "item E" with image 0, and the item data equals the
    // index. `height` is that of the field plus the dropped list, as usual for a combo box, and
    // not the height of the visible window.
    HWND makeCombo(DWORD kind, int items, int height = 200)
    {
        HWND combo = make(
            WS_CHILD | WS_VISIBLE | WS_BORDER | kind, kComboX, kComboY, kComboWidth, height, top, 77, WC_COMBOBOXEXW);
        SendMessage(combo, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
        for (int i = 0; i < items; ++i)
            insert(combo, -1, u"item " + std::u16string(1, char16_t(u'A' + i)), i % 4, i);
        // Drops what creating and filling the control logged, so that codes() starts empty for the
        // caller.
        clear();
        return combo;
    }
    // Returns the new item's index, or CB_ERR if it was refused; `at` -1 appends. `text` is taken
    // by value because the structure needs a writable pointer. That buffer dies on return, so
    // later reads through textOf() also show that the control kept its own copy.
    static LRESULT insert(HWND combo, intptr_t at, std::u16string text, int image, LPARAM param, int indent = 0)
    {
        COMBOBOXEXITEMW item;
        item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_LPARAM | CBEIF_INDENT;
        item.item = at;
        item.text = text.data();
        item.image = image;
        item.selectedImage = image;
        item.param = param;
        item.indent = indent;
        return SendMessage(combo, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    static std::u16string textOf(HWND combo, intptr_t index)
    {
        // The question mark makes a call that reports success without writing any text visible:
        // the result would then be "?" instead of an empty string.
        char16_t buffer[64] = { u'?' };
        COMBOBOXEXITEMW item;
        item.mask = CBEIF_TEXT;
        item.item = index;
        item.text = buffer;
        item.textMax = 64;
        if (!SendMessage(combo, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)))
            return u"<none>";
        return buffer;
    }
    // The combo's notifications to the parent, in order.
    std::vector<int> codes(HWND combo)
    {
        std::vector<int> out;
        // Only messages that reached `top` and name this combo in lParam count, so a combo with
        // another parent, such as the one in the dialog test, gives an empty result. The high word
        // of wParam is the CBN_ code.
        for (const Entry& e : log())
            if (e.window == top && e.message == WM_COMMAND && HWND(e.lParam) == combo)
                out.push_back(HIWORD(e.wParam));
        return out;
    }
    // The list is a top-level window found by its class, so null means that no list is open. The
    // search cannot tell whose list it is, which is why the tests destroy one combo before they
    // open the list of the next.
    static HWND dropList() { return FindWindow(u"ov3d.ComboBoxExList", u""); }
    static int selection(HWND combo) { return int(SendMessage(combo, CB_GETCURSEL, 0, 0)); }
    // Where keys go: the edit of a CBS_DROPDOWN box, else the box.
    static HWND keyTarget(HWND combo)
    {
        HWND edit = HWND(SendMessage(combo, CBEM_GETEDITCONTROL, 0, 0));
        return edit ? edit : combo;
    }
    // Sends the key straight to the window, past the message queue, the focus and any dialog key
    // handling. Keys pressed with Alt arrive as WM_SYSKEYDOWN in Windows, so `alt` selects that
    // message instead of setting a key state.
    static void key(HWND combo, UINT vk, bool alt = false)
    {
        SendMessage(keyTarget(combo), alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, 0);
    }
    void click(int screenX, int screenY)
    {
        // The queue is pumped between press and release, so that whatever the press causes, such
        // as the list opening and taking the capture, is in place before the release is routed.
        routeButton(MouseButton::left, true, screenX, screenY);
        pump();
        routeButton(MouseButton::left, false, screenX, screenY);
        pump();
    }
    // Opens the list by a click on the drop button.
    void openByClick(HWND combo)
    {
        RECT r;
        GetWindowRect(combo, &r);
        click(r.right - 5, (r.top + r.bottom) / 2);
    }
    // The screen point in the middle of row `row` of the open list.
    static POINT rowPoint(int row)
    {
        // Needs an open list, since the rectangle comes from its window. `row` counts visible rows
        // and not items, so after scrolling row 0 is the first item in view. Skipping the 1-pixel
        // border, row 2 gives 1 + 36 + 9 = 46 pixels below the list's top.
        RECT r;
        GetWindowRect(dropList(), &r);
        const int rowHeight = 18; // 16-pixel images and a 2-pixel padding beat the dialog font's height
        return { r.left + 30, r.top + 1 + row * rowHeight + rowHeight / 2 };
    }
    HIMAGELIST images = nullptr;
    HWND top = nullptr;
};

TEST_F(ComboBoxEx, ItemsAndSelectionByMessageNotifyNothing)
{
    for (DWORD kind : { DWORD(CBS_DROPDOWN), DWORD(CBS_DROPDOWNLIST) }) {
        SCOPED_TRACE(kind == CBS_DROPDOWN ? "drop-down" : "drop-down list");
        HWND combo = makeCombo(kind, 0);
        // A made-up handle that just has to differ from the real one. CBEM_SETIMAGELIST returns
        // the list it replaces, so the second call both checks that this value was stored and puts
        // the real list back before any items go in.
        HIMAGELIST other = reinterpret_cast<HIMAGELIST>(uintptr_t(0x77));
        EXPECT_EQ(SendMessage(combo, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(other)),
            reinterpret_cast<LRESULT>(images));
        EXPECT_EQ(SendMessage(combo, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images)),
            reinterpret_cast<LRESULT>(other));
        // The control answers with itself: the extended combo has no separate inner combo box
        // window, so CB_ messages can go to the same handle.
        EXPECT_EQ(HWND(SendMessage(combo, CBEM_GETCOMBOCONTROL, 0, 0)), combo);
        HWND edit = HWND(SendMessage(combo, CBEM_GETEDITCONTROL, 0, 0));
        EXPECT_EQ(edit != nullptr, kind == CBS_DROPDOWN);
        EXPECT_EQ(selection(combo), CB_ERR);

        struct Step {
            const char* name;
            std::function<LRESULT()> call;
            LRESULT result;
            std::u16string items; // first letters of the items afterwards
            int selection;
        };
        // The steps build on each other and must stay in this order. An insertion returns the new
        // index and a deletion returns the number of items left. The selection follows its item:
        // "b" is at 1 in "ab", moves to 2 when "c" goes in front, returns to 1 when "c" is
        // deleted, and becomes -1 when "b" itself goes. Inserting at 3 with two items is refused,
        // as 2 is the last position that would append.
        const Step steps[] = {
            { "insert at the end", [&] { return insert(combo, -1, u"b", 1, 20); }, 0, u"b", -1 },
            { "insert at the front", [&] { return insert(combo, 0, u"a", 0, 10); }, 0, u"ab", -1 },
            { "insert past the end is refused", [&] { return insert(combo, 3, u"x", 0, 0); }, CB_ERR, u"ab", -1 },
            { "select", [&] { return SendMessage(combo, CB_SETCURSEL, 1, 0); }, 1, u"ab", 1 },
            { "insert before the selection moves it", [&] { return insert(combo, 0, u"c", 2, 30); }, 0, u"cab", 2 },
            { "insert after it leaves it", [&] { return insert(combo, -1, u"d", 3, 40); }, 3, u"cabd", 2 },
            { "delete before the selection", [&] { return SendMessage(combo, CBEM_DELETEITEM, 0, 0); }, 3, u"abd", 1 },
            { "delete past the end", [&] { return SendMessage(combo, CBEM_DELETEITEM, 3, 0); }, CB_ERR, u"abd", 1 },
            { "delete the selection", [&] { return SendMessage(combo, CBEM_DELETEITEM, 1, 0); }, 2, u"ad", -1 },
            { "select past the end clears", [&] { return SendMessage(combo, CB_SETCURSEL, 5, 0); }, CB_ERR, u"ad", -1 },
            { "select the last", [&] { return SendMessage(combo, CB_SETCURSEL, 1, 0); }, 1, u"ad", 1 },
            { "select -1 clears", [&] { return SendMessage(combo, CB_SETCURSEL, WPARAM(-1), 0); }, CB_ERR, u"ad", -1 },
            { "item data", [&] { return SendMessage(combo, CB_GETITEMDATA, 1, 0); }, 40, u"ad", -1 },
            { "item data past the end", [&] { return SendMessage(combo, CB_GETITEMDATA, 2, 0); }, CB_ERR, u"ad", -1 },
            { "reset", [&] { return SendMessage(combo, CB_RESETCONTENT, 0, 0); }, 0, u"", -1 },
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.name);
            EXPECT_EQ(s.call(), s.result);
            std::u16string items;
            const int count = int(SendMessage(combo, CB_GETCOUNT, 0, 0));
            for (int i = 0; i < count; ++i)
                items += textOf(combo, i).substr(0, 1);
            EXPECT_TRUE(items == s.items);
            EXPECT_EQ(selection(combo), s.selection == -1 ? LRESULT(CB_ERR) : s.selection);
        }
        EXPECT_TRUE(codes(combo).empty()) << "changes by message notify nothing";
        DestroyWindow(combo);
    }
}

TEST_F(ComboBoxEx, GetAndSetItemKeepEachFieldAndTruncateText)
{
    HWND combo = makeCombo(CBS_DROPDOWN, 0);
    insert(combo, -1, u"a long item text", 2, 1234, 3);
    // Filled with "x" so that a missing terminator would show. The size passed includes the NUL,
    // so five characters leave room for four of text, "a lo".
    char16_t small[5] = { u'x', u'x', u'x', u'x', u'x' };
    COMBOBOXEXITEMW item;
    item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_LPARAM | CBEIF_INDENT;
    item.item = 0;
    item.text = small;
    item.textMax = 5;
    ASSERT_TRUE(SendMessage(combo, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    EXPECT_TRUE(std::u16string(small) == u"a lo") << "cut to fit with its NUL";
    EXPECT_EQ(item.image, 2);
    EXPECT_EQ(item.selectedImage, 2);
    EXPECT_EQ(item.param, 1234);
    EXPECT_EQ(item.indent, 3);

    SendMessage(combo, CB_SETCURSEL, 0, 0);
    HWND edit = HWND(SendMessage(combo, CBEM_GETEDITCONTROL, 0, 0));
    EXPECT_TRUE(GetWindowText(edit) == u"a long item text") << "the edit shows the selection";
    COMBOBOXEXITEMW change;
    // CBEIF_IMAGE is left out on purpose: the checks below expect image 2 to survive while the
    // selected image becomes 3.
    change.mask = CBEIF_TEXT | CBEIF_SELECTEDIMAGE;
    change.item = 0;
    std::u16string renamed = u"renamed";
    change.text = renamed.data();
    change.selectedImage = 3;
    ASSERT_TRUE(SendMessage(combo, CBEM_SETITEMW, 0, reinterpret_cast<LPARAM>(&change)));
    EXPECT_TRUE(textOf(combo, 0) == u"renamed");
    EXPECT_TRUE(GetWindowText(edit) == u"renamed") << "a renamed selection shows at once";
    // The mask still asks for text, but there is no buffer to receive it. The call must still
    // succeed and fill in the other fields.
    item.text = nullptr;
    ASSERT_TRUE(SendMessage(combo, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(item.image, 2) << "fields outside the mask stay";
    EXPECT_EQ(item.selectedImage, 3);
    // The combo holds one item, so index 1 is the first invalid one. Bad indexes and a null
    // structure must be refused through the return value: FALSE for get and set, CB_ERR for
    // insert.
    change.item = 1;
    EXPECT_FALSE(SendMessage(combo, CBEM_SETITEMW, 0, reinterpret_cast<LPARAM>(&change)));
    item.item = 7;
    EXPECT_FALSE(SendMessage(combo, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    EXPECT_FALSE(SendMessage(combo, CBEM_GETITEMW, 0, 0));
    EXPECT_EQ(SendMessage(combo, CBEM_INSERTITEMW, 0, 0), CB_ERR);
    EXPECT_TRUE(codes(combo).empty());
}

TEST_F(ComboBoxEx, KeysMoveTheSelectionWithTheListClosed)
{
    struct Case {
        const char* name;
        int start;
        UINT key;
        int end;
        std::vector<int> codes;
    };
    // With five items the ends are 0 and 4, and the selection stops there without wrapping. A key
    // that leaves the selection where it was sends no CBN_SELCHANGE. With nothing selected, both
    // arrows choose item 0.
    const Case cases[] = {
        { "down", 1, VK_DOWN, 2, { CBN_SELCHANGE } },
        { "up", 1, VK_UP, 0, { CBN_SELCHANGE } },
        { "down from nothing takes the first", -1, VK_DOWN, 0, { CBN_SELCHANGE } },
        { "up from nothing takes the first", -1, VK_UP, 0, { CBN_SELCHANGE } },
        { "down at the last changes nothing", 4, VK_DOWN, 4, {} },
        { "up at the first changes nothing", 0, VK_UP, 0, {} },
        { "enter does nothing with the list closed", 2, VK_RETURN, 2, {} },
        { "escape does nothing with the list closed", 2, VK_ESCAPE, 2, {} },
    };
    for (DWORD kind : { DWORD(CBS_DROPDOWN), DWORD(CBS_DROPDOWNLIST) })
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (kind == CBS_DROPDOWN ? " (drop-down)" : " (drop-down list)"));
            HWND combo = makeCombo(kind, 5);
            SendMessage(combo, CB_SETCURSEL, WPARAM(c.start), 0);
            clear();
            key(combo, c.key);
            EXPECT_EQ(codes(combo), c.codes);
            EXPECT_EQ(selection(combo), c.end);
            EXPECT_EQ(dropList(), nullptr);
            if (kind == CBS_DROPDOWN && c.end >= 0) {
                EXPECT_TRUE(GetWindowText(HWND(SendMessage(combo, CBEM_GETEDITCONTROL, 0, 0))) == textOf(combo, c.end));
            }
            DestroyWindow(combo);
        }
}

TEST_F(ComboBoxEx, TheOpenListWorksByKeysAndNotifiesInOrder)
{
    struct Case {
        const char* name;
        std::vector<std::pair<UINT, bool>> keys; // after opening; (key, with Alt)
        int end;
        std::vector<int> codes; // after CBN_DROPDOWN
    };
    // Every case starts with item 1 selected. Arrow keys change the real selection while the list
    // is open and notify each time. In the long escape case it goes 1, 2, 1, 0; cancelling closes
    // the list first, then restores 1 and sends one more CBN_SELCHANGE for that. When nothing
    // changed, escape ends with CBN_CLOSEUP.
    const Case cases[] = {
        { "enter keeps what the keys chose", { { VK_DOWN, false }, { VK_DOWN, false }, { VK_RETURN, false } }, 3,
            { CBN_SELCHANGE, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP } },
        { "escape puts the selection back",
            { { VK_DOWN, false }, { VK_UP, false }, { VK_UP, false }, { VK_ESCAPE, false } }, 1,
            { CBN_SELCHANGE, CBN_SELCHANGE, CBN_SELCHANGE, CBN_SELENDCANCEL, CBN_CLOSEUP, CBN_SELCHANGE } },
        { "escape without a change", { { VK_ESCAPE, false } }, 1, { CBN_SELENDCANCEL, CBN_CLOSEUP } },
        { "F4 closes and keeps", { { VK_DOWN, false }, { VK_F4, false } }, 2,
            { CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP } },
        { "alt+up closes and keeps", { { VK_UP, true } }, 1, { CBN_SELENDOK, CBN_CLOSEUP } },
    };
    for (DWORD kind : { DWORD(CBS_DROPDOWN), DWORD(CBS_DROPDOWNLIST) })
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (kind == CBS_DROPDOWN ? " (drop-down)" : " (drop-down list)"));
            HWND combo = makeCombo(kind, 5);
            SendMessage(combo, CB_SETCURSEL, 1, 0);
            SetFocus(keyTarget(combo));
            clear();
            key(combo, VK_DOWN, true); // alt+down opens
            ASSERT_NE(dropList(), nullptr);
            EXPECT_EQ(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0), 1);
            // The list holds the mouse capture while it is open, so it also gets the clicks made
            // outside it and can close on them. Keys keep going to the combo or its edit, as the
            // loop below does.
            EXPECT_EQ(GetCapture(), dropList());
            for (auto [vk, alt] : c.keys)
                key(combo, vk, alt);
            std::vector<int> expected { CBN_DROPDOWN };
            expected.insert(expected.end(), c.codes.begin(), c.codes.end());
            EXPECT_EQ(codes(combo), expected);
            EXPECT_EQ(selection(combo), c.end);
            EXPECT_EQ(dropList(), nullptr);
            EXPECT_EQ(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0), 0);
            EXPECT_EQ(GetCapture(), nullptr);
            DestroyWindow(combo);
        }
}

TEST_F(ComboBoxEx, AClickInTheListChoosesAndAClickOutsideCancels)
{
    for (DWORD kind : { DWORD(CBS_DROPDOWN), DWORD(CBS_DROPDOWNLIST) }) {
        SCOPED_TRACE(kind == CBS_DROPDOWN ? "drop-down" : "drop-down list");
        HWND combo = makeCombo(kind, 5);
        SendMessage(combo, CB_SETCURSEL, 0, 0);
        SetFocus(keyTarget(combo));
        clear();
        openByClick(combo);
        HWND list = dropList();
        ASSERT_NE(list, nullptr);
        RECT field, placed;
        GetWindowRect(combo, &field);
        GetWindowRect(list, &placed);
        EXPECT_EQ(placed.top, field.bottom) << "the list opens right below the field";
        EXPECT_EQ(placed.left, field.left);
        EXPECT_EQ(placed.right, field.right);
        EXPECT_EQ(GetAncestor(list, GA_PARENT), nullptr) << "a top-level popup, not a child";
        EXPECT_EQ(GetActiveWindow(), top) << "opening takes no activation";
        EXPECT_EQ(codes(combo), std::vector<int>({ CBN_DROPDOWN })) << "the release that opened it chose nothing";

        const POINT third = rowPoint(2);
        routePointerMove(third.x, third.y);
        pump();
        EXPECT_EQ(selection(combo), 0) << "hovering only highlights";
        click(third.x, third.y);
        EXPECT_EQ(selection(combo), 2);
        EXPECT_EQ(dropList(), nullptr);
        // With the mouse the change is reported after the list has closed, whereas the arrow keys
        // report theirs before CBN_SELENDOK. Hovering did not touch the selection, so the choice
        // takes effect at the click.
        EXPECT_EQ(codes(combo), std::vector<int>({ CBN_DROPDOWN, CBN_SELENDOK, CBN_CLOSEUP, CBN_SELCHANGE }));

        clear();
        openByClick(combo);
        ASSERT_NE(dropList(), nullptr);
        const POINT same = rowPoint(2);
        click(same.x, same.y);
        EXPECT_EQ(codes(combo), std::vector<int>({ CBN_DROPDOWN, CBN_SELENDOK, CBN_CLOSEUP }))
            << "choosing the selected item is no change";

        clear();
        openByClick(combo);
        ASSERT_NE(dropList(), nullptr);
        click(kTopX + 250, kTopY + 250); // elsewhere in the dialog
        EXPECT_EQ(dropList(), nullptr);
        EXPECT_EQ(selection(combo), 2);
        EXPECT_EQ(codes(combo), std::vector<int>({ CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP }));
        EXPECT_EQ(GetCapture(), nullptr);

        clear();
        SendMessage(combo, CB_SHOWDROPDOWN, 1, 0);
        ASSERT_NE(dropList(), nullptr);
        SendMessage(combo, CB_SHOWDROPDOWN, 0, 0);
        EXPECT_EQ(dropList(), nullptr);
        // Closing by message is neither an acceptance nor a cancellation, so CBN_CLOSEUP comes
        // without CBN_SELENDOK or CBN_SELENDCANCEL before it.
        EXPECT_EQ(codes(combo), std::vector<int>({ CBN_DROPDOWN, CBN_CLOSEUP }));
        DestroyWindow(combo);
    }
}

TEST_F(ComboBoxEx, TheHeightGivenBoundsTheListAndALongListScrolls)
{
    // The height is the sum of the 22-pixel field, five rows of 18 pixels and the list's two
    // 1-pixel borders, 114 in all. Twenty items do not fit in five rows, so the list needs its
    // scroll bar.
    HWND combo = makeCombo(CBS_DROPDOWNLIST, 20, 22 + 5 * 18 + 2);
    RECT field;
    GetWindowRect(combo, &field);
    EXPECT_EQ(field.bottom - field.top, 22) << "the window keeps the field's height";
    SendMessage(combo, CB_SETCURSEL, 0, 0);
    key(combo, VK_F4);
    HWND list = dropList();
    ASSERT_NE(list, nullptr);
    RECT placed;
    GetWindowRect(list, &placed);
    EXPECT_EQ(placed.bottom - placed.top, 5 * 18 + 2) << "five rows fit in what the height leaves";
    EXPECT_EQ(GetScrollPos(list, SB_VERT), 0);
    for (int i = 0; i < 7; ++i)
        key(combo, VK_DOWN);
    EXPECT_EQ(selection(combo), 7);
    // Five rows are visible, so bringing item 7 into the last one puts item 7 - 4 = 3 at the top.
    // The scroll position counts items, not pixels.
    EXPECT_EQ(GetScrollPos(list, SB_VERT), 3) << "the selection is kept in view";
    // A click on the list's own scroll bar scrolls it and leaves it open.
    RECT r;
    GetWindowRect(list, &r);
    // This point lies on the arrow at the top of the scroll bar, so one click scrolls up by one
    // row, from 3 to 2. The selection stays at 7 although that item is now out of view.
    click(r.right - 5, r.top + 5);
    EXPECT_EQ(GetScrollPos(list, SB_VERT), 2);
    EXPECT_EQ(dropList(), list);
    // Working the scroll bar involves the mouse capture too. If the list did not hold it again
    // afterwards, a later click outside would not reach the list and could not close it.
    EXPECT_EQ(GetCapture(), list) << "the list still holds the capture after the bar's press";
    const POINT first = rowPoint(0);
    click(first.x, first.y);
    EXPECT_EQ(selection(combo), 2) << "row 0 is item 2 after scrolling";
    EXPECT_EQ(dropList(), nullptr);

    // Opened near the bottom of the screen, the list goes above the field.
    SetWindowPos(top, nullptr, kTopX, GetSystemMetrics(SM_CYSCREEN) - 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // The field now ends 60 - 10 - 22 = 28 pixels above the bottom of the screen, too little for
    // the 92-pixel list, so the list's bottom edge has to meet the field's top.
    key(combo, VK_F4);
    ASSERT_NE(dropList(), nullptr);
    GetWindowRect(combo, &field);
    GetWindowRect(dropList(), &placed);
    EXPECT_EQ(placed.bottom, field.top);
}

TEST_F(ComboBoxEx, HandlersThatDeleteItemsOrTheControlLeaveItConsistent)
{
    struct Case {
        const char* name;
        int onCode; // the notification whose handler acts
        bool destroy; // destroys the control, else empties it
        std::vector<std::pair<UINT, bool>> keys;
    };
    // Each case acts inside one notification and then goes on with keys, so the control must check
    // its state again after every call to the parent. In the last case item 1 is to be restored
    // after CBN_CLOSEUP, but the handler has just removed all items, so the selection has to end
    // as CB_ERR. Where the control is destroyed, the remaining keys are not sent.
    const Case cases[] = {
        { "emptied on the drop-down", CBN_DROPDOWN, false, { { VK_DOWN, false }, { VK_RETURN, false } } },
        { "destroyed on the drop-down", CBN_DROPDOWN, true, { { VK_DOWN, false } } },
        { "emptied on a key's change", CBN_SELCHANGE, false, { { VK_DOWN, false }, { VK_ESCAPE, false } } },
        { "destroyed on a key's change", CBN_SELCHANGE, true, { { VK_DOWN, false }, { VK_DOWN, false } } },
        { "emptied on accept", CBN_SELENDOK, false, { { VK_DOWN, false }, { VK_RETURN, false } } },
        { "destroyed on accept", CBN_SELENDOK, true, { { VK_DOWN, false }, { VK_RETURN, false } } },
        { "destroyed on cancel", CBN_SELENDCANCEL, true, { { VK_DOWN, false }, { VK_ESCAPE, false } } },
        { "emptied on close-up before the reverting change", CBN_CLOSEUP, false,
            { { VK_DOWN, false }, { VK_ESCAPE, false } } },
    };
    for (DWORD kind : { DWORD(CBS_DROPDOWN), DWORD(CBS_DROPDOWNLIST) })
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (kind == CBS_DROPDOWN ? " (drop-down)" : " (drop-down list)"));
            HWND combo = makeCombo(kind, 5);
            HWND edit = HWND(SendMessage(combo, CBEM_GETEDITCONTROL, 0, 0));
            SendMessage(combo, CB_SETCURSEL, 1, 0);
            bool acted = false;
            // The handler runs inside the control's own call to its parent, which is what makes
            // the deletion dangerous. `acted` limits it to the first matching notification. It
            // captures locals by reference, so it must be removed before they go out of scope at
            // the end of each round.
            hook(top, [&](HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT&) {
                if (message != WM_COMMAND || HWND(lParam) != combo || HIWORD(wParam) != c.onCode || acted)
                    return false;
                acted = true;
                if (c.destroy)
                    DestroyWindow(combo);
                else
                    SendMessage(combo, CB_RESETCONTENT, 0, 0);
                return true;
            });
            key(combo, VK_F4);
            for (auto [vk, alt] : c.keys) {
                if (!IsWindow(combo))
                    break;
                // The target is checked again for every key because the previous one may have
                // destroyed the control together with its edit.
                SendMessage(edit && IsWindow(edit) ? edit : combo, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, 0);
            }
            EXPECT_TRUE(acted);
            if (c.destroy) {
                EXPECT_FALSE(IsWindow(combo));
                EXPECT_EQ(dropList(), nullptr) << "the list goes with its control";
            } else {
                EXPECT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), 0);
                EXPECT_EQ(selection(combo), CB_ERR);
                // An emptied control must still take keys: with no items an arrow finds nothing to
                // select. The closing message then shuts a list that may still be open, so the
                // checks below hold for every case that empties it.
                key(combo, VK_DOWN);
                key(combo, VK_ESCAPE);
                EXPECT_EQ(selection(combo), CB_ERR);
                SendMessage(combo, CB_SHOWDROPDOWN, 0, 0);
                EXPECT_EQ(dropList(), nullptr);
            }
            EXPECT_EQ(GetCapture(), nullptr);
            hook(top, nullptr);
            if (IsWindow(combo))
                DestroyWindow(combo);
        }
}

TEST_F(ComboBoxEx, TheOpenListDrawsEachItemsImageAndTheFieldTheSelection)
{
    HWND combo = makeCombo(CBS_DROPDOWNLIST, 3);
    SendMessage(combo, CB_SETCURSEL, 1, 0);
    key(combo, VK_F4);
    HWND list = dropList();
    ASSERT_NE(list, nullptr);
    // Nothing pumps messages here, so pending painting is forced before pixels are read. The
    // parent is painted before the combo, whose field is read from the parent's surface, so that
    // the field ends up over the background.
    UpdateWindow(list);
    UpdateWindow(top);
    UpdateWindow(combo);
    int w = 0, h = 0;
    const uint32_t* pixels = windowSurfacePixels(list, &w, &h);
    ASSERT_NE(pixels, nullptr);
    const Picture strip = stripPicture(4, 16, 16);
    // Row r: image r % 4 at (3, 1 + 18 r + 1); its centre pixel is the image's.
    for (int row = 0; row < 3; ++row) {
        // Takes the centre of each 16-pixel image. For row 2 that is (11, 46) in the list,
        // compared with (40, 8) in the strip.
        const int x = 3 + 8, y = 1 + 18 * row + 1 + 8;
        EXPECT_EQ(pixels[y * w + x] & 0xFFFFFF, strip.at(16 * row + 8, 8)) << "row " << row;
        // The keyed corner of the image shows the row's background, not magenta.
        EXPECT_NE(pixels[(y - 8) * w + (x - 8)] & 0xFFFFFF, kKey) << "row " << row;
    }
    const COLORREF hl = GetSysColor(COLOR_HIGHLIGHT);
    // A COLORREF has blue in its high byte and the surface has red there, so the components are
    // swapped before comparing.
    const uint32_t highlight = uint32_t(GetRValue(hl)) << 16 | uint32_t(GetGValue(hl)) << 8 | GetBValue(hl);
    // Row 1 covers y 19 to 36. The point (60, 20) lies right of the image and close to the row's
    // top edge.
    EXPECT_EQ(pixels[(1 + 18 + 1) * w + 60] & 0xFFFFFF, highlight) << "the selected row is highlighted";
    // This call overwrites `w` with the width of the parent's surface, which the index below needs
    // as its row length. The list's pixels must not be indexed after it.
    const uint32_t* field = windowSurfacePixels(top, &w, &h);
    const int fx = kComboX + 2 + 2 + 8, fy = kComboY + 2 + 1 + 8;
    EXPECT_EQ(field[fy * w + fx] & 0xFFFFFF, strip.at(16 + 8, 8)) << "the field shows the selection's image";
}

} // namespace

namespace {

// Global because the dialog procedure is a plain function with no access to the fixture. It
// outlives a round, so each round clears it first.
std::vector<int> dialogCommands; // the button ids the dialog procedure got

intptr_t placeDialog(HWND, UINT message, WPARAM wParam, LPARAM)
{
    // The combo's CBN_ notifications also arrive as WM_COMMAND, but with another code in the high
    // word, so they are not recorded. Enter and Escape handled by the dialog arrive as clicks of
    // IDOK and IDCANCEL. Nothing here ends the dialog, so it stays open for the checks that
    // follow.
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED)
        dialogCommands.push_back(LOWORD(wParam));
    return message == WM_INITDIALOG;
}

// IsDialogMessage normally turns Enter and Escape into button commands and arrows into focus
// moves, so the control has to claim these keys when it needs them. Each round selects 0, moves to
// 1, opens the list and moves to 2. Escape then restores 1 and Enter keeps 2. The same key pressed
// again, now with the list closed, must reach the dialog.
TEST_F(ComboBoxEx, InADialogEnterAndEscapeWorkTheOpenListNotTheDialog)
{
    DialogTemplate t;
    t.cx = 200;
    t.cy = 100;
    t.style = WS_POPUP;
    const DWORD stop = WS_VISIBLE | WS_TABSTOP;
    t.items = {
        { 1, u"BUTTON", u"OK", 100, 5, 50, 14, stop | BS_DEFPUSHBUTTON, 0 },
        { 2, u"BUTTON", u"Cancel", 100, 22, 50, 14, stop, 0 },
    };
    for (DWORD kind : { DWORD(CBS_DROPDOWN), DWORD(CBS_DROPDOWNLIST) })
        for (UINT closer : { VK_ESCAPE, VK_RETURN }) {
            SCOPED_TRACE(std::string(kind == CBS_DROPDOWN ? "drop-down, " : "drop-down list, ")
                + (closer == VK_ESCAPE ? "escape" : "enter"));
            dialogCommands.clear();
            HWND dialog = createDialogIndirect(t, nullptr, placeDialog, 0);
            ASSERT_NE(dialog, nullptr);
            made.push_back(dialog);
            ShowWindow(dialog, SW_SHOW);
            SetActiveWindow(dialog);
            // Made the way the place dialogs make their icon box: a child of the dialog after it exists.
            HWND combo = make(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | kind, 10, 10, 40, 8 * 16, dialog, 1200,
                WC_COMBOBOXEXW);
            SendMessage(combo, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
            for (int i = 0; i < 3; ++i)
                insert(combo, -1, u"", 2 * i + 1, 0);
            SendMessage(combo, CB_SETCURSEL, 0, 0);
            SetFocus(keyTarget(combo));
            auto run = [&] {
                MSG m;
                // Works like a dialog's message loop: the dialog sees each message first, and what
                // it does not take is dispatched. A WM_TIMER comes when nothing else is waiting,
                // so it marks the end of the work; without that check a repeating timer could keep
                // the loop running.
                while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE) && m.message != WM_TIMER)
                    if (!IsDialogMessageW(dialog, &m))
                        DispatchMessage(&m);
            };
            // Unlike key(), this routes a press and a release through the normal input path, so
            // the focus decides who gets them and the dialog can step in. Escape and Enter also
            // carry the character they type.
            auto press = [&](UINT vk) {
                routeKey(vk, true, vk == VK_ESCAPE ? u'\x1b' : vk == VK_RETURN ? u'\r' : 0, false);
                routeKey(vk, false, 0, false);
                run();
            };
            press(VK_DOWN);
            EXPECT_EQ(selection(combo), 1) << "arrows move the selection, not the focus";
            EXPECT_EQ(GetFocus(), keyTarget(combo));
            press(VK_F4);
            ASSERT_NE(dropList(), nullptr);
            press(VK_DOWN);
            press(closer);
            EXPECT_EQ(dropList(), nullptr);
            EXPECT_EQ(selection(combo), closer == VK_ESCAPE ? 1 : 2);
            EXPECT_TRUE(dialogCommands.empty()) << "the open list took the key";
            press(closer);
            EXPECT_EQ(dialogCommands, std::vector<int>({ closer == VK_ESCAPE ? IDCANCEL : IDOK }))
                << "with the list closed the key is the dialog's";
            DestroyWindow(dialog);
        }
}

} // namespace
