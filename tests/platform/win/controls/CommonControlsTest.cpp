/*
 * Asks for the common control classes to be registered and then creates a window of five of them,
 * and sends a notification from a child window to its parent. The parent's hook stands in for a
 * window procedure: it keeps the header it is handed and returns a result that the sender gets
 * back.
 */
#include "platform/win/CommonControls.h"
#include "platform/win/WindowFixture.h"

namespace {

using namespace win;
using namespace wintest;

class CommonControls : public WindowTest { };

TEST_F(CommonControls, InitRefusesAWrongRecordAndRegistersEveryClass)
{
    // The first member is the record's size, and 4 is not the size of this record.
    INITCOMMONCONTROLSEX wrong { 4, ICC_USEREX_CLASSES };
    EXPECT_FALSE(InitCommonControlsEx(&wrong));
    EXPECT_FALSE(InitCommonControlsEx(nullptr));
    INITCOMMONCONTROLSEX init { sizeof(INITCOMMONCONTROLSEX), ICC_USEREX_CLASSES };
    ASSERT_TRUE(InitCommonControlsEx(&init));
    HWND parent = make(WS_VISIBLE, 0, 0, 300, 200);
    for (const char16_t* name : { WC_TREEVIEWW, WC_LISTVIEWW, TRACKBAR_CLASSW, WC_TABCONTROLW, WC_COMBOBOXEXW }) {
        HWND control = CreateWindowEx(0, name, u"", WS_CHILD, 0, 0, 100, 100, parent, 7, nullptr);
        EXPECT_NE(control, nullptr) << std::string(name, name + std::char_traits<char16_t>::length(name));
        DestroyWindow(control);
    }
}

TEST_F(CommonControls, NotifyReachesTheParentWithTheControlsId)
{
    HWND parent = make(WS_VISIBLE, 0, 0, 300, 200);
    HWND child = make(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent, 42);
    NMHDR seen;
    hook(parent, [&](HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
        if (message != WM_NOTIFY)
            return false;
        seen = *reinterpret_cast<const NMHDR*>(lParam);
        // With id 42 in wParam the sender gets 43, which shows that the id arrived and the answer
        // came back.
        result = LRESULT(wParam) + 1;
        return true;
    });
    NMHDR header;
    EXPECT_EQ(sendNotify(child, header, NM_CLICK), 43);
    EXPECT_EQ(seen.from, child);
    EXPECT_EQ(seen.idFrom, 42u);
    EXPECT_EQ(seen.code, NM_CLICK);
    // No parent to notify, so the result is 0.
    HWND orphan = make(WS_VISIBLE, 0, 0, 10, 10);
    EXPECT_EQ(sendNotify(orphan, header, NM_CLICK), 0);
}

} // namespace
