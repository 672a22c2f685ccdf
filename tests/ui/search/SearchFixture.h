// The business-search pane over the program's settings tree with the
// installed options (its categories), the window layer's null backend with
// the English bundle's button pictures, the "Search" tree the results live
// in, and a change queue that the test dispatches as the main loop would:
// it counts the starts the pane asks for and runs the search's own clearing.
#pragma once

#include "common/settings/SettingsFixture.h"
#include "ui/skinwindows/SkinFixture.h"

#include "app/BusinessSearch.h"
#include "common/registry/ChangeQueue.h"
#include "common/registry/Value.h"
#include "globe/QuadTree.h"
#include "globe/SceneRoots.h"
#include "kit/core/igCore.h"
#include "navigation/InputSettings.h"
#include "platform/win/CommonControls.h"
#include "platform/win/Controls.h"
#include "platform/win/ResourceBundle.h"
#include "ui/SearchWnd.h"
#include "ui/SkinImage.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace searchtest {

using namespace win;
using ui::CSearchWnd;

inline const std::filesystem::path kSourceData = std::filesystem::path(OV3D_SOURCE_DIR) / "data";

// A listing reply of count records named "<prefix> <i>".
inline std::string listingReply(int count, const char* prefix = "Shop")
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += "<mwSite> [" + std::string(prefix) + " " + std::to_string(i) + "]\n[minLevel] 3\n[pos] { "
            + std::to_string(-0.68 + i * 1e-4) + " 0.208 } [size] { 0.0001 0.0001 }\n[phone] 555-" + std::to_string(i)
            + "\n}\n";
    return out;
}

class SearchTest : public SettingsTest {
protected:
    SearchTest()
    {
        std::filesystem::copy_file(kSourceData / "templates.ini", install / "templates.ini");
        std::filesystem::copy_file(kSourceData / "options.ini", install / "options.ini");
        build();
        setInputSettingsRoot(arena->root);
        createSceneRoots(StreamedQuadTree::defaultRootId());
        INITCOMMONCONTROLSEX init { sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES };
        InitCommonControlsEx(&init);
        setClock(&clock);
        ui::setSkinResourceModule(
            openResourceModule(kSourceData, "orrinres", "en", std::filesystem::path(OV3D_BINARY_DIR) / "data"));
        at(u"searchControl.start").addWatch(&queue, countStart, this);
        at(u"searchControl.clear").addWatch(&queue, clearBusinessResults, nullptr);
    }
    ~SearchTest() override
    {
        if (pane && IsWindow(pane->window()))
            DestroyWindow(pane->window());
        pane.reset();
        skintest::pump();
        destroySceneRoots();
        ui::setSkinResourceModule(nullptr);
        setClock(nullptr);
        setInputSettingsRoot(nullptr);
    }

    // Short enough that a category deep in the list can scroll to the top.
    CSearchWnd& makePane(RECT rect = { 0, 0, 215, 320 })
    {
        pane = std::make_unique<CSearchWnd>(nullptr);
        EXPECT_NE(pane->CreateSkinWindow(nullptr, rect, u"", WS_POPUP | WS_VISIBLE, 0, 0), nullptr);
        return *pane;
    }
    // What the main loop does between messages.
    void dispatch()
    {
        while (queue.dispatch() > 0) { }
    }
    // A button of the pane pressed.
    void command(int item)
    {
        SendMessage(pane->window(), WM_COMMAND, MAKEWPARAM(ui::kSubViewIdBase + item, BN_CLICKED), 0);
        dispatch();
    }
    // The form filled in as the user would; a null category selects none.
    void fillForm(const char16_t* category, const char16_t* name, bool combine)
    {
        SendMessage(
            pane->categoryTree(), TVM_SELECTITEM, TVGN_CARET, LPARAM(category ? categoryItem(category) : nullptr));
        SetWindowText(pane->nameBox(), name);
        SendMessage(pane->combineBox(), BM_SETCHECK, combine ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    void search(const char16_t* category, const char16_t* name, bool combine)
    {
        fillForm(category, name, combine);
        command(CSearchWnd::kSearch);
    }

    HTREEITEM treeNext(HWND tree, HTREEITEM item, WPARAM relation) const
    {
        return reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, relation, LPARAM(item)));
    }
    static std::u16string itemText(HWND tree, HTREEITEM item)
    {
        if (!item)
            return {};
        char16_t buffer[300] = {};
        TVITEMW query;
        query.mask = TVIF_TEXT | TVIF_HANDLE;
        query.item = item;
        query.text = buffer;
        query.textMax = 300;
        SendMessage(tree, TVM_GETITEMW, 0, LPARAM(&query));
        return buffer;
    }
    std::vector<std::u16string> topLevelTexts(HWND tree) const
    {
        std::vector<std::u16string> texts;
        for (HTREEITEM item = treeNext(tree, nullptr, TVGN_ROOT); item; item = treeNext(tree, item, TVGN_NEXT))
            texts.push_back(itemText(tree, item));
        return texts;
    }
    HTREEITEM categoryItem(std::u16string_view name) const
    {
        HWND tree = pane->categoryTree();
        for (HTREEITEM item = treeNext(tree, nullptr, TVGN_ROOT); item; item = treeNext(tree, item, TVGN_NEXT))
            if (itemText(tree, item) == name)
                return item;
        ADD_FAILURE() << "no category item";
        return nullptr;
    }
    std::u16string selectedCategory() const
    {
        HWND tree = pane->categoryTree();
        return itemText(tree, treeNext(tree, nullptr, TVGN_CARET));
    }
    std::u16string text(const char16_t* path)
    {
        const char16_t* value = at(path).getString();
        return value ? value : u"";
    }
    bool combineChecked() const { return SendMessage(pane->combineBox(), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    bool enabled(int item) const { return IsWindowEnabled(pane->GetChildWindow(item)); }
    bool visible(int item) const { return IsWindowVisible(pane->GetChildWindow(item)); }
    // Results as a reply gives them: sites in the "Search" tree and values of root.export.results.
    void giveResults(int count)
    {
        bool truncated = false;
        ASSERT_EQ(
            addListingSites(listingReply(count), sceneRoots().search->getRoot(), &at(u"export.results"), truncated),
            count);
        at(u"export.results").notifyChanged();
    }
    // The search's own clearing, as a new search would ask for it.
    void clearSearch()
    {
        at(u"searchControl.clear").setBool(true);
        dispatch();
    }

    static int countStart(const mwValue*, void* context)
    {
        ++static_cast<SearchTest*>(context)->starts;
        return 1;
    }

    CoreStartupRef core;
    skintest::ManualClock clock;
    mwChangeQueue queue;
    std::unique_ptr<CSearchWnd> pane;
    int starts = 0;
};

} // namespace searchtest
