// A tree view in a parent window that records every notification the tree
// sends (with the items, data and texts it carries, copied at once) and
// answers through a replaceable function, which may also act on the tree
// in the middle of the notification the way a pane's handler does.
#pragma once

#include "platform/win/CommonControls.h"
#include "platform/win/Controls.h"
#include "platform/win/WindowFixture.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wintest {

// One notification, copied by value because the structure it came in is only good while the
// notification is being handled. Fields that a code does not fill keep their defaults; label edits
// put their item in newItem.
struct Notice {
    int code = 0;
    UINT action = 0;
    HTREEITEM oldItem = nullptr;
    HTREEITEM newItem = nullptr;
    LPARAM oldParam = 0;
    LPARAM newParam = 0;
    std::optional<std::u16string> text; // label edits: null text stays empty
    POINT ptDrag;
};

// SetUp registers the class but makes no window, so a test calls makeTree before using the other
// helpers, which send to tree.
class TreeViewTest : public WindowTest {
public:
    void SetUp() override
    {
        WindowTest::SetUp();
        INITCOMMONCONTROLSEX init { sizeof(INITCOMMONCONTROLSEX), ICC_TREEVIEW_CLASSES };
        ASSERT_TRUE(InitCommonControlsEx(&init));
    }
    void TearDown() override
    {
        // Dropped before the windows go, because it may refer to locals of a test body that has
        // already returned. Notifications sent during the tear-down are then answered with 0.
        answer = nullptr;
        WindowTest::TearDown();
    }

    // The tree (id 100) at the parent's origin.
    HWND makeTree(DWORD style, int width = 200, int height = 160)
    {
        // The parent is 40 larger each way, so the default 200 by 160 tree sits in a parent of 240
        // by 200.
        parent = make(WS_POPUP | WS_VISIBLE, 0, 0, width + 40, height + 40);
        hook(parent, [this](HWND, UINT message, WPARAM, LPARAM lParam, LRESULT& result) {
            if (message != WM_NOTIFY)
                return false;
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            // Recorded before the answer runs. If the answer acts on the tree and causes more
            // notifications, those come later in notices than the one that led to them.
            record(header);
            result = answer ? answer(header) : 0;
            return true;
        });
        // The hook is already in place, so notifications sent during creation are recorded too,
        // but tree is not yet set at that time.
        tree = CreateWindowEx(
            0, WC_TREEVIEWW, u"", WS_CHILD | WS_VISIBLE | style, 0, 0, width, height, parent, 100, nullptr);
        EXPECT_NE(tree, nullptr);
        made.push_back(tree);
        return tree;
    }

    // Adds an item, by default as the last one under its parent, and returns its handle. The text
    // is taken by value so that the item structure can point at a writable buffer that lasts
    // through the call.
    HTREEITEM add(HTREEITEM under, std::u16string text, LPARAM param = 0, UINT state = 0, HTREEITEM after = TVI_LAST,
        int image = 0)
    {
        TVINSERTSTRUCTW insert;
        insert.parent = under;
        insert.insertAfter = after;
        insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        insert.item.text = text.data();
        insert.item.param = param;
        insert.item.state = state;
        // Takes the low 16 state bits from state, so a test can insert an item that is already
        // expanded or bold.
        insert.item.stateMask = 0xFFFF;
        insert.item.image = image;
        insert.item.selectedImage = image;
        return reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_INSERTITEMW, 0, LPARAM(&insert)));
    }

    LRESULT send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return SendMessage(tree, message, wParam, lParam);
    }
    // Relations such as TVGN_ROOT and TVGN_CARET need no starting item, hence the null default.
    HTREEITEM next(WPARAM relation, HTREEITEM item = nullptr)
    {
        return reinterpret_cast<HTREEITEM>(send(TVM_GETNEXTITEM, relation, LPARAM(item)));
    }
    HTREEITEM caret() { return next(TVGN_CARET); }

    // The item's text; "<none>" when the tree does not know the item.
    std::u16string textOf(HTREEITEM item)
    {
        char16_t buffer[256] = {};
        TVITEMW record;
        record.mask = TVIF_TEXT;
        record.item = item;
        record.text = buffer;
        // Room for 255 characters and the terminator; a longer text comes back cut.
        record.textMax = 256;
        return send(TVM_GETITEMW, 0, LPARAM(&record)) ? std::u16string(buffer) : u"<none>";
    }
    UINT stateOf(HTREEITEM item)
    {
        TVITEMW record;
        record.mask = TVIF_STATE;
        record.item = item;
        // 0xDEAD marks an item the tree does not know.
        return send(TVM_GETITEMW, 0, LPARAM(&record)) ? record.state : 0xDEADu;
    }
    bool expanded(HTREEITEM item) { return stateOf(item) & TVIS_EXPANDED; }

    // The codes in the order they arrived. Focus changes are left out unless asked for, so that
    // they do not disturb the sequences a test compares.
    std::vector<int> codes(bool withFocus = false)
    {
        std::vector<int> out;
        for (const Notice& n : notices)
            if (withFocus || (n.code != NM_SETFOCUS && n.code != NM_KILLFOCUS))
                out.push_back(n.code);
        return out;
    }
    // The first notice with this code, or null. The pointer goes into notices and becomes invalid
    // when another notification is recorded or the list is cleared.
    const Notice* find(int code)
    {
        for (const Notice& n : notices)
            if (n.code == code)
                return &n;
        return nullptr;
    }

    // Items reachable by walking the tree, checked against its count: what a
    // consistent control answers after any sequence of messages.
    void expectConsistent()
    {
        // A handler may have destroyed the tree, and then there is nothing to check.
        if (!IsWindow(tree))
            return;
        size_t walked = 0;
        // Holds the first item of each sibling chain still to be walked. For a root A with
        // children B and C, the first pass counts A and pushes B, the second counts B and C, which
        // makes 3. An empty tree starts with null and counts 0.
        std::vector<HTREEITEM> pending { next(TVGN_ROOT) };
        while (!pending.empty()) {
            HTREEITEM item = pending.back();
            pending.pop_back();
            for (; item; item = next(TVGN_NEXT, item)) {
                ++walked;
                EXPECT_NE(textOf(item), u"<none>");
                if (HTREEITEM child = next(TVGN_CHILD, item)) {
                    EXPECT_EQ(next(TVGN_PARENT, child), item);
                    pending.push_back(child);
                }
            }
        }
        EXPECT_EQ(size_t(send(TVM_GETCOUNT)), walked);
        // Each of these may be unset, but one that is set must name an item the tree still knows,
        // which catches a handle kept after its item was deleted.
        for (WPARAM relation : { WPARAM(TVGN_CARET), WPARAM(TVGN_FIRSTVISIBLE), WPARAM(TVGN_DROPHILITE) }) {
            if (HTREEITEM item = next(relation)) {
                EXPECT_NE(textOf(item), u"<none>") << "relation " << relation;
            }
        }
        if (walked > 0) {
            EXPECT_NE(next(TVGN_FIRSTVISIBLE), nullptr);
        }
        // Painting and a hit test go through the tree's layout. Their results are not compared;
        // they only have to run to the end after whatever the test did.
        InvalidateRect(tree, nullptr, true);
        UpdateWindow(tree);
        TVHITTESTINFO hit;
        hit.pt = { 30, 5 };
        send(TVM_HITTEST, 0, LPARAM(&hit));
    }

    HWND parent = nullptr;
    HWND tree = nullptr;
    std::vector<Notice> notices;
    // Its return value becomes the answer to the notification; when empty, the answer is 0.
    std::function<LRESULT(const NMHDR*)> answer;

private:
    void record(const NMHDR* header)
    {
        Notice n;
        n.code = header->code;
        // The header is read as a larger structure only for codes known to carry it. For other
        // codes just the code is kept.
        switch (header->code) {
        case TVN_SELCHANGEDW:
        case TVN_ITEMEXPANDINGW:
        case TVN_ITEMEXPANDEDW:
        case TVN_BEGINDRAGW: {
            const auto* tv = reinterpret_cast<const NMTREEVIEWW*>(header);
            n.action = tv->action;
            n.oldItem = tv->itemOld.item;
            n.newItem = tv->itemNew.item;
            n.oldParam = tv->itemOld.param;
            n.newParam = tv->itemNew.param;
            n.ptDrag = tv->ptDrag;
            break;
        }
        case TVN_BEGINLABELEDITW:
        case TVN_ENDLABELEDITW: {
            const auto* info = reinterpret_cast<const NMTVDISPINFOW*>(header);
            n.newItem = info->item.item;
            n.newParam = info->item.param;
            // Null text must be tested first, since a string cannot be built from a null pointer.
            // It also keeps null text apart from an empty one.
            if (info->item.text)
                n.text = std::u16string(info->item.text);
            break;
        }
        }
        notices.push_back(n);
    }
};

} // namespace wintest
