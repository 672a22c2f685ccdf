// A composite window that owns a fixed table of child controls: a derived
// class fills the table (texts, styles) and computes the rectangles; the
// panel creates the children in its WM_CREATE, gives them the window font,
// moves them all in one deferred batch on every size change (before its
// region is re-applied) and can show one child of a range while hiding the
// rest. Child i gets the control id id base + i. A panel is never closed by
// WM_CLOSE. Main thread only.
#pragma once

#include "ui/CompositeWnd.h"

namespace ui {

// The style CreateOwnChild gives an item whose style is 0:
// WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN.
constexpr DWORD kDefaultChildStyle = 0x56000000u;
// Deferred moves keep z-order and let every child repaint whole.
constexpr UINT kLayoutMoveFlags = win::SWP_NOZORDER | win::SWP_NOCOPYBITS;

struct ChildItem {
    const char16_t* text = u""; // not owned
    DWORD style = 0; // 0: the creating operation's default
    DWORD exStyle = 0;
    int left = 0, top = 0, right = 0, bottom = 0; // in the panel's client coordinates
    HWND window = nullptr;
};
using ChildItemArray = RecordArray<ChildItem>;
using ChildWndArray = OwnedPtrArray<CSkinWnd>;

class CPanelWnd : public CCompositeWnd {
public:
    CPanelWnd(int itemCount, int idBase, int imageCount = 0);
    ~CPanelWnd() override;

    bool ProcessWindowMessage(
        HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId = 0) override;
    void ApplyWindowRegion(SIZE newSize, SIZE oldSize) override;
    bool CanClose() override;

    // --- Appended virtual slots, in order ---
    // PrepareItems, ComputeLayout(client) and createChildren(client); answers createChildren.
    virtual bool BuildChildren();
    virtual void ComputeLayout(const RECT& client);
    virtual void PrepareItems();
    virtual bool createChildren(const RECT& client);
    // ComputeLayout, then one deferred batch moving every created child; false when the batch fails.
    virtual bool LayoutChildren(const RECT& rect);
    // Sends the window font (when there is one) to the child; answers the child.
    virtual HWND SetChildFont(HWND child, int index);
    // Shows item `index` and hides the others of [first, last] under an update lock.
    virtual bool ShowOneOf(int index, int first, int last);

    HWND GetChildWindow(int index) const;
    // Creates item `index` through a framework window object as a child of the panel.
    HWND CreateOwnChild(CSkinWnd& child, int index);
    // Creates item `index` as an ActiveX host window ("AtlAxWin").
    HWND CreateAxChild(HWND* out, int index);

    int itemCount() const { return int(items_.count()); }
    ChildItem* item(int index) { return index >= 0 ? items_.at(uint32_t(index)) : nullptr; }
    int idBase() const { return idBase_; }
    int lineHeight() const { return lineHeight_; }
    int currentPage() const { return currentPage_; }
    void setCurrentPage(int page) { currentPage_ = page; }

protected:
    ChildItemArray items_;
    int lineHeight_ = 0;
    int currentPage_ = 0;
    int idBase_ = 0;
};

} // namespace ui
