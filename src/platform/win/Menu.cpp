/*
 * Keeps menus as trees of heap objects and shows them through nested modal popup loops. A handle
 * is the object's own address, and the public functions look it up in a shared set of live menus
 * before reading it. System menus are ordinary menus reached through a second shared map, keyed by
 * window. TrackPopupMenu starts one loop, choose and runPopup call each other for each deeper
 * submenu, and a LoopEnd value travels back up to close one level or the whole chain. menuLock is
 * not recursive, so code holding it must not call alive, makeMenu or DestroyMenu.
 */
#include "platform/win/Menu.h"

#include "platform/win/Controls.h"
#include "platform/win/Gdi.h"
#include "platform/win/Input.h"
#include "platform/win/Message.h"
#include "platform/win/Text.h"
#include "platform/win/Window.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace win {

// The flags decide which other fields count: a separator uses neither id nor text, a popup entry
// uses popup and text, and a plain command uses id and text.
struct MenuItem {
    UINT flags = 0; // MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_POPUP, MF_SEPARATOR
    UINT id = 0;
    std::u16string text;
    HMENU popup = nullptr; // owned
};

struct MenuObject {
    std::vector<MenuItem> items;
};

namespace {

// Painting, hit testing and window sizing all rely on these two heights, so a row must measure the
// same in itemTop, itemAt, popupProc and runPopup.
constexpr int kItemHeight = 18; // pixels: the 11-pixel dialog font with room for the highlight
constexpr int kSeparatorHeight = 8;
constexpr int kTextIndent = 20; // room for the check mark on the left
constexpr int kMinimumMenuWidth = 80;
constexpr size_t kMaxItemsPerMenu = 4096;

std::mutex menuLock; // guards the set of live menus and the system menus
std::set<HMENU> liveMenus;
std::map<HWND, HMENU> systemMenus;

// Looks the pointer up without dereferencing it, so a null or already destroyed handle gives false
// instead of a read of freed memory.
bool alive(HMENU menu)
{
    std::lock_guard guard(menuLock);
    return menu && liveMenus.count(menu);
}

// The new menu belongs to the caller until it is appended to another menu as a popup or stored as
// a system menu; DestroyMenu frees it.
HMENU makeMenu()
{
    auto* menu = new MenuObject;
    std::lock_guard guard(menuLock);
    liveMenus.insert(menu);
    return menu;
}

// The item by command (searching submenus) or by position.
MenuItem* findItem(HMENU menu, UINT item, UINT flags, int depth = 0)
{
    // The depth limit bounds the recursion: the menu passed in is level 0 and nothing below level
    // 16 is searched.
    if (!menu || depth > 16)
        return nullptr;
    // By position, only this menu is searched, and the result may be a separator or a popup entry.
    if (flags & MF_BYPOSITION)
        return item < menu->items.size() ? &menu->items[item] : nullptr;
    // By command, the search is depth first in item order, so with duplicate ids the first one met
    // wins. Popup entries are entered but do not match themselves, since they carry no command id.
    for (MenuItem& entry : menu->items) {
        if (!(entry.flags & (MF_POPUP | MF_SEPARATOR)) && entry.id == item)
            return &entry;
        if (entry.flags & MF_POPUP)
            if (MenuItem* found = findItem(entry.popup, item, flags, depth + 1))
                return found;
    }
    return nullptr;
}

// Recurses once per level of the template. Each submenu is created and filled first, then handed
// to its parent by AppendMenuW, which makes the parent its owner.
void buildFrom(HMENU menu, const std::vector<MenuTemplateItem>& items)
{
    for (const MenuTemplateItem& item : items) {
        UINT flags = (item.grayed ? UINT(MF_GRAYED) : 0u) | (item.disabled ? UINT(MF_DISABLED) : 0u)
            | (item.checked ? UINT(MF_CHECKED) : 0u);
        switch (item.kind) {
        case MenuTemplateItem::Kind::separator:
            AppendMenuW(menu, MF_SEPARATOR, 0, u"");
            break;
        case MenuTemplateItem::Kind::command:
            AppendMenuW(menu, flags, item.id, item.text);
            break;
        case MenuTemplateItem::Kind::popup: {
            HMENU sub = CreatePopupMenu();
            buildFrom(sub, item.children);
            AppendMenuW(menu, flags | MF_POPUP, uintptr_t(sub), item.text);
            break;
        }
        }
    }
}

// ---- the popup loop ----

struct PopupState {
    HMENU menu = nullptr;
    int hot = -1;
};

// Sums the heights of the rows above index. With a command, a separator and a command, the third
// row starts at 18 + 8 = 26.
int itemTop(const PopupState& state, int index)
{
    int y = 0;
    for (int i = 0; i < index; ++i)
        y += (state.menu->items[size_t(i)].flags & MF_SEPARATOR) ? kSeparatorHeight : kItemHeight;
    return y;
}

// The inverse of itemTop, with separators and the space outside all rows giving -1. In a menu of
// command, separator, command, y = 20 falls in the separator (18 to 25) and gives -1, while y = 26
// gives 2.
int itemAt(const PopupState& state, int y)
{
    int top = 0;
    for (size_t i = 0; i < state.menu->items.size(); ++i) {
        int height = (state.menu->items[i].flags & MF_SEPARATOR) ? kSeparatorHeight : kItemHeight;
        if (y >= top && y < top + height)
            return (state.menu->items[i].flags & MF_SEPARATOR) ? -1 : int(i);
        top += height;
    }
    return -1;
}

LRESULT popupProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* state = reinterpret_cast<PopupState*>(GetWindowLongPtr(window, GWLP_USERDATA));
    // Messages can arrive while the window is being created, before runPopup has stored the state
    // pointer, so a null state falls through to the default handling.
    if (message == WM_PAINT && state) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT client;
        GetClientRect(window, &client);
        FillRect(dc, client, GetSysColorBrush(COLOR_MENU));
        SetBkMode(dc, TRANSPARENT);
        for (size_t i = 0; i < state->menu->items.size(); ++i) {
            const MenuItem& item = state->menu->items[i];
            int top = itemTop(*state, int(i));
            if (item.flags & MF_SEPARATOR) {
                // Draws a line one pixel high in the middle of the 8-pixel row, from top + 3 to
                // top + 4.
                RECT line { client.left + 2, top + kSeparatorHeight / 2 - 1, client.right - 2,
                    top + kSeparatorHeight / 2 };
                FillRect(dc, line, GetSysColorBrush(COLOR_BTNSHADOW));
                continue;
            }
            RECT row { client.left, top, client.right, top + kItemHeight };
            bool hot = int(i) == state->hot;
            if (hot)
                FillRect(dc, row, GetSysColorBrush(COLOR_HIGHLIGHT));
            bool inactive = item.flags & (MF_GRAYED | MF_DISABLED);
            // The inactive colour takes precedence over the hot one: a grayed row can be
            // highlighted, but its text stays gray.
            SetTextColor(dc, GetSysColor(inactive ? COLOR_GRAYTEXT : hot ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
            if (item.flags & MF_CHECKED) {
                // The mark is a 6-pixel square, centred in the 18-pixel row and inside the
                // 20-pixel indent, so it does not touch the text.
                RECT mark { row.left + 6, top + 6, row.left + 12, top + 12 };
                FillRect(dc, mark, GetSysColorBrush(hot ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
            }
            RECT text { row.left + kTextIndent, top, row.right - 4, row.bottom };
            DrawText(dc, item.text, &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
        }
        EndPaint(window, &paint);
        return 0;
    }
    // Clicking the popup must not activate it, so the window that was active before stays active
    // while the menu is open.
    if (message == WM_MOUSEACTIVATE)
        return MA_NOACTIVATE;
    return DefWindowProc(window, message, wParam, lParam);
}

void registerPopupClass()
{
    // The initialiser of a static local runs once, so later popups and nested levels do not
    // register the class again.
    static bool done = [] {
        RegisterClass({ 0, popupProc, nullptr, u"#32768" });
        return true;
    }();
    (void)done;
}

// cancelled closes one level and leaves the parent menu open; chosen and cancelledAll close every
// level.
enum class LoopEnd { chosen, cancelled, cancelledAll };

// Moves the highlight by step, skipping separators and wrapping at both ends. With three items,
// going down from 2 gives (2 + 1 + 3) % 3 = 0 and going up from 0 gives 2; from -1 the walk starts
// at the first or last item. Grayed items are not skipped, since choose is what refuses them.
// After count tries without a hit, as in a menu of separators, the result is -1.
int nextSelectable(const PopupState& state, int from, int step)
{
    int count = int(state.menu->items.size());
    if (count == 0)
        return -1;
    int index = from;
    for (int tries = 0; tries < count; ++tries) {
        index = index < 0 ? (step > 0 ? 0 : count - 1) : (index + step + count) % count;
        if (!(state.menu->items[size_t(index)].flags & MF_SEPARATOR))
            return index;
    }
    return -1;
}

// Declared ahead because choose opens submenus through it, while its loop calls choose.
LoopEnd runPopup(HMENU menu, UINT flags, int x, int y, HWND owner, UINT& chosen, int depth);

// Chooses item `index`: a command ends the loop, a popup opens beside it.
bool choose(PopupState& state, HWND popup, int index, UINT flags, HWND owner, UINT& chosen, int depth, LoopEnd& end)
{
    // Returning false means the calling loop goes on, and end is then left untouched. An index of
    // -1, from a separator or from no highlight, ends here.
    if (index < 0 || size_t(index) >= state.menu->items.size())
        return false;
    const MenuItem& item = state.menu->items[size_t(index)];
    if (item.flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR))
        return false;
    if (item.flags & MF_POPUP) {
        if (depth >= 16)
            return false;
        RECT rect;
        GetWindowRect(popup, &rect);
        // Blocks in a nested loop until the submenu closes. It opens at the right edge of this
        // popup, level with the chosen row.
        LoopEnd inner
            = runPopup(item.popup, flags, rect.right, rect.top + itemTop(state, index), owner, chosen, depth + 1);
        // Backing out of the submenu returns to this level; any other result is passed up so that
        // this loop ends too.
        if (inner == LoopEnd::cancelled)
            return false;
        end = inner;
        return true;
    }
    chosen = item.id;
    end = LoopEnd::chosen;
    return true;
}

LoopEnd runPopup(HMENU menu, UINT flags, int x, int y, HWND owner, UINT& chosen, int depth)
{
    registerPopupClass();
    PopupState state;
    state.menu = menu;
    HDC dc = GetDC(nullptr);
    int width = kMinimumMenuWidth;
    int height = 0;
    for (const MenuItem& item : menu->items) {
        SIZE extent;
        // The indent is counted on both sides: a text 50 pixels wide needs 50 + 40 = 90, while one
        // of 30 needs 70 and leaves the minimum of 80 in force.
        if (!(item.flags & MF_SEPARATOR) && GetTextExtentPoint32(dc, item.text, &extent))
            width = std::max(width, extent.cx + kTextIndent * 2);
        height += (item.flags & MF_SEPARATOR) ? kSeparatorHeight : kItemHeight;
    }
    if (dc)
        ReleaseDC(nullptr, dc);
    width = std::min(width, kMaxWindowSize);
    // An empty menu adds up to height 0, so at least one pixel is kept for the window.
    height = std::clamp(height, 1, kMaxWindowSize);
    // Kept on the screen: a menu opened near its right or bottom edge opens to the left or upwards.
    int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // Sideways the menu flips so that its right edge lands on x: with x = 1000, width 90 and a
    // screen of 1024, it opens at 910. Downwards it slides up just far enough to fit: y = 750 with
    // height 100 on a screen of 768 becomes 668.
    if (x + width > screenWidth)
        x = std::max(0, x - width);
    if (y + height > screenHeight)
        y = std::max(0, screenHeight - height);
    HWND popup = CreateWindowEx(WS_EX_TOPMOST, u"#32768", u"", WS_POPUP, x, y, width, height, owner, 0, nullptr);
    if (!popup)
        return LoopEnd::cancelledAll;
    // Stored before the window is shown, so that its painting finds the state. The pointer is
    // valid only until this function returns, which is why the window is destroyed on the way out.
    SetWindowLongPtr(popup, GWLP_USERDATA, intptr_t(&state));
    ShowWindow(popup, SW_SHOWNA);

    LoopEnd end = LoopEnd::cancelled;
    bool done = false;
    MSG message;
    while (!done) {
        // Messages dispatched below can destroy either window, so both are checked again on each
        // turn before the loop waits.
        if (!IsWindow(owner) || !IsWindow(popup)) {
            end = LoopEnd::cancelledAll;
            break;
        }
        if (!GetMessage(&message, nullptr, 0, 0)) {
            // Outer popup loops end through cancelledAll without fetching another message, so the
            // reposted quit is left in the queue.
            PostQuitMessage(int(message.wParam)); // the application's loop still has to see it
            end = LoopEnd::cancelledAll;
            break;
        }
        UINT m = message.message;
        // Keys are taken whichever window they are addressed to, because the popup is shown
        // without activation and the focus stays elsewhere.
        if (m == WM_KEYDOWN || m == WM_SYSKEYDOWN) {
            int before = state.hot;
            switch (message.wParam) {
            case VK_DOWN:
                state.hot = nextSelectable(state, state.hot, 1);
                break;
            case VK_UP:
                state.hot = nextSelectable(state, state.hot, -1);
                break;
            case VK_ESCAPE:
                done = true;
                end = LoopEnd::cancelled;
                break;
            case VK_LEFT:
                // Left closes a submenu and returns to its parent; at the top level there is no
                // parent and the key does nothing.
                if (depth > 0) {
                    done = true;
                    end = LoopEnd::cancelled;
                }
                break;
            case VK_MENU:
                done = true;
                end = LoopEnd::cancelledAll;
                break;
            case VK_RIGHT:
                // Right opens a submenu but does not trigger a plain command, unlike Return and
                // Space.
                if (state.hot >= 0 && (state.menu->items[size_t(state.hot)].flags & MF_POPUP))
                    done = choose(state, popup, state.hot, flags, owner, chosen, depth, end);
                break;
            case VK_RETURN:
            case VK_SPACE:
                done = choose(state, popup, state.hot, flags, owner, chosen, depth, end);
                break;
            }
            if (before != state.hot)
                InvalidateRect(popup, nullptr, false);
            continue;
        }
        if (m == WM_KEYUP || m == WM_SYSKEYUP || m == WM_CHAR || m == WM_SYSCHAR)
            continue; // taken by the menu
        if (m >= WM_MOUSEMOVE && m <= WM_MOUSEWHEEL) {
            // A nested loop counts only its own popup as inside, so pressing a button over a
            // parent menu closes the whole chain.
            bool inside = message.hwnd == popup;
            int index = inside ? itemAt(state, GET_Y_LPARAM(message.lParam)) : -1;
            if (m == WM_MOUSEMOVE && inside && index != state.hot) {
                state.hot = index;
                InvalidateRect(popup, nullptr, false);
            }
            // Items are chosen on release and the menu is dismissed on press. The release of the
            // click that opened the menu, if it lands outside, therefore does not close it again.
            bool up = m == WM_LBUTTONUP || (m == WM_RBUTTONUP && (flags & TPM_RIGHTBUTTON));
            bool down = m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN;
            if (inside && up)
                done = choose(state, popup, index, flags, owner, chosen, depth, end);
            else if (!inside && down) {
                done = true;
                end = LoopEnd::cancelledAll;
            }
            continue; // input never reaches the window beneath
        }
        // Painting, timers and other messages still reach their windows while the menu is open.
        DispatchMessage(&message);
    }
    if (IsWindow(popup))
        DestroyWindow(popup);
    return end;
}

} // namespace

HMENU CreateMenu()
{
    return makeMenu();
}

HMENU CreatePopupMenu()
{
    return makeMenu();
}

// Fails without changing the menu if the handle is not live, the menu is full or the popup handle
// is unusable. On success with MF_POPUP the menu takes ownership of the submenu.
BOOL AppendMenuW(HMENU menu, UINT flags, uintptr_t idOrPopup, std::u16string_view text)
{
    if (!alive(menu) || menu->items.size() >= kMaxItemsPerMenu)
        return false;
    MenuItem item;
    // Other bits are dropped, so the stored flags hold nothing but state and kind.
    item.flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR);
    if (flags & MF_POPUP) {
        HMENU sub = reinterpret_cast<HMENU>(idOrPopup);
        if (!alive(sub) || sub == menu)
            return false;
        item.popup = sub;
    } else if (!(flags & MF_SEPARATOR)) {
        // Ids keep their low 16 bits, so comparisons with a larger constant must mask it too, as
        // systemCloseRefused does.
        item.id = UINT(idOrPopup & 0xFFFF);
        item.text = std::u16string(text.substr(0, kMaxResourceText));
    }
    if (flags & MF_POPUP)
        item.text = std::u16string(text.substr(0, kMaxResourceText));
    menu->items.push_back(std::move(item));
    return true;
}

BOOL DestroyMenu(HMENU menu)
{
    {
        std::lock_guard guard(menuLock);
        // Erasing from the set both checks the handle and retires it, so destroying the same
        // handle a second time returns false instead of deleting twice.
        if (!menu || !liveMenus.erase(menu))
            return false;
        // A system menu can be destroyed through its plain handle, so the map drops it here and
        // does not keep a dangling pointer.
        for (auto it = systemMenus.begin(); it != systemMenus.end();)
            it = it->second == menu ? systemMenus.erase(it) : std::next(it);
    }
    // Runs after the lock is released, because each recursive call takes it again.
    for (MenuItem& item : menu->items)
        if (item.popup)
            DestroyMenu(item.popup);
    delete menu;
    return true;
}

BOOL IsMenu(HMENU menu)
{
    return alive(menu);
}

// Each call builds a separate tree from the template, which the caller owns and can change without
// affecting other menus.
HMENU LoadMenuW(HINSTANCE module, UINT id)
{
    const MenuTemplate* found = findMenuTemplate(module, id);
    if (!found)
        return nullptr;
    HMENU menu = CreateMenu();
    buildFrom(menu, found->items);
    return menu;
}

HMENU GetSubMenu(HMENU menu, int position)
{
    if (!alive(menu) || position < 0 || size_t(position) >= menu->items.size())
        return nullptr;
    return menu->items[size_t(position)].popup;
}

int GetMenuItemCount(HMENU menu)
{
    return alive(menu) ? int(menu->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position)
{
    if (!alive(menu) || position < 0 || size_t(position) >= menu->items.size())
        return kMenuNotFound;
    const MenuItem& item = menu->items[size_t(position)];
    return (item.flags & MF_POPUP) ? kMenuNotFound : item.id;
}

// The flags argument carries both the lookup mode and the new state. Passing neither MF_GRAYED nor
// MF_DISABLED enables the item; the return value is the previous pair of bits.
UINT EnableMenuItem(HMENU menu, UINT item, UINT flags)
{
    MenuItem* entry = alive(menu) ? findItem(menu, item, flags) : nullptr;
    if (!entry)
        return kMenuNotFound;
    UINT previous = entry->flags & (MF_GRAYED | MF_DISABLED);
    entry->flags = (entry->flags & ~UINT(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return previous;
}

// Works like EnableMenuItem, but on the check mark alone: without MF_CHECKED in flags, the mark is
// removed.
UINT CheckMenuItem(HMENU menu, UINT item, UINT flags)
{
    MenuItem* entry = alive(menu) ? findItem(menu, item, flags) : nullptr;
    if (!entry)
        return kMenuNotFound;
    UINT previous = entry->flags & MF_CHECKED;
    entry->flags = (entry->flags & ~UINT(MF_CHECKED)) | (flags & MF_CHECKED);
    return previous;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags)
{
    MenuItem* entry = alive(menu) ? findItem(menu, item, flags) : nullptr;
    return entry ? entry->flags : kMenuNotFound;
}

std::u16string getMenuItemText(HMENU menu, UINT item, UINT flags)
{
    MenuItem* entry = alive(menu) ? findItem(menu, item, flags) : nullptr;
    return entry ? entry->text : std::u16string();
}

// Creates the menu on first request and returns the same handle afterwards. With revert, the
// customised menu is destroyed, a default one takes its place and the result is null, so handles
// from earlier calls are no longer valid.
HMENU GetSystemMenu(HWND window, BOOL revert)
{
    if (!IsWindow(window))
        return nullptr;
    HMENU menu = nullptr;
    {
        std::lock_guard guard(menuLock);
        auto it = systemMenus.find(window);
        if (it != systemMenus.end())
            menu = it->second;
    }
    if (menu && !revert)
        return menu;
    if (menu) {
        {
            std::lock_guard guard(menuLock);
            systemMenus.erase(window);
        }
        DestroyMenu(menu);
    }
    menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, SC_RESTORE, u"&Restore");
    AppendMenuW(menu, MF_STRING, SC_MINIMIZE, u"Mi&nimize");
    AppendMenuW(menu, MF_STRING, SC_MAXIMIZE, u"Ma&ximize");
    AppendMenuW(menu, MF_SEPARATOR, 0, u"");
    AppendMenuW(menu, MF_STRING, SC_CLOSE, u"&Close");
    // Taken only now, since CreatePopupMenu and AppendMenuW lock the same mutex themselves.
    std::lock_guard guard(menuLock);
    systemMenus[window] = menu;
    return revert ? nullptr : menu;
}

// True only if the window has a system menu whose close item is grayed or disabled. A window
// without such a menu, or with a menu lacking that item, gives false.
bool systemCloseRefused(HWND window)
{
    std::lock_guard guard(menuLock);
    auto it = systemMenus.find(window);
    if (it == systemMenus.end())
        return false;
    // Walks the items directly instead of using findItem, so only the top level counts; the lock
    // is held throughout.
    for (const MenuItem& item : it->second->items)
        if (!(item.flags & (MF_POPUP | MF_SEPARATOR)) && item.id == (SC_CLOSE & 0xFFFF))
            return item.flags & (MF_GRAYED | MF_DISABLED);
    return false;
}

void forgetSystemMenu(HWND window)
{
    HMENU menu = nullptr;
    {
        std::lock_guard guard(menuLock);
        auto it = systemMenus.find(window);
        if (it == systemMenus.end())
            return;
        menu = it->second;
        // The entry is removed under the lock, and the menu is destroyed after it is released,
        // because DestroyMenu locks again.
        systemMenus.erase(it);
    }
    DestroyMenu(menu);
}

// Returns once the menu has closed. x and y are screen coordinates.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*)
{
    if (!alive(menu) || !IsWindow(owner))
        return false;
    UINT chosen = 0;
    LoopEnd end = runPopup(menu, flags, x, y, owner, chosen, 0);
    if (end != LoopEnd::chosen)
        return false;
    // The command id is the result itself, so an item with id 0 looks the same as a cancelled
    // menu.
    if (flags & TPM_RETURNCMD)
        return BOOL(chosen);
    if (!(flags & TPM_NONOTIFY))
        PostMessage(owner, WM_COMMAND, MAKEWPARAM(int(chosen), 0), 0);
    return true;
}

} // namespace win
