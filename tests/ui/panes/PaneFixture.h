// The settings tree of the program (with the installation's templates) and
// a tree view in a parent window under the window layer's null backend: what
// the pane helpers read, write and fill. Items carry any item data the test
// gives them; texts are the values' names.
#pragma once

#include "common/settings/SettingsFixture.h"
#include "platform/win/CommonControls.h"
#include "platform/win/Controls.h"
#include "platform/win/WindowFixture.h"

#include <cstdlib>
#include <string>

// Panels measure their font: only the fonts the install script installs.
inline const bool kPaneTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

using win::HWND;
using win::LPARAM;
using win::WPARAM;

class PaneTest : public SettingsTest {
protected:
    PaneTest()
    {
        std::filesystem::copy_file(std::string(OV3D_SOURCE_DIR) + "/data/templates.ini", install / "templates.ini");
        wintest::registerTestClasses();
        const win::INITCOMMONCONTROLSEX init { sizeof(win::INITCOMMONCONTROLSEX), win::ICC_WIN95_CLASSES };
        win::InitCommonControlsEx(&init);
    }
    ~PaneTest() override
    {
        if (parent && win::IsWindow(parent))
            win::DestroyWindow(parent);
    }

    HWND makeTree()
    {
        parent = win::CreateWindowEx(
            0, u"TestWindow", u"", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 240, 200, nullptr, 0, nullptr);
        tree = win::CreateWindowEx(
            0, win::WC_TREEVIEWW, u"", win::WS_CHILD | win::WS_VISIBLE, 0, 0, 200, 160, parent, 100, nullptr);
        EXPECT_NE(tree, nullptr);
        return tree;
    }
    win::HTREEITEM add(win::HTREEITEM under, LPARAM data, std::u16string text = u"item")
    {
        win::TVINSERTSTRUCTW insert;
        insert.parent = under;
        insert.insertAfter = win::TVI_LAST;
        insert.item.mask = win::TVIF_TEXT | win::TVIF_PARAM;
        insert.item.text = text.data();
        insert.item.param = data;
        return reinterpret_cast<win::HTREEITEM>(win::SendMessage(tree, win::TVM_INSERTITEMW, 0, LPARAM(&insert)));
    }
    win::HTREEITEM addValue(win::HTREEITEM under, mwValue* value) { return add(under, LPARAM(value)); }
    win::HTREEITEM next(win::HTREEITEM item, WPARAM relation)
    {
        return reinterpret_cast<win::HTREEITEM>(win::SendMessage(tree, win::TVM_GETNEXTITEM, relation, LPARAM(item)));
    }
    bool expanded(win::HTREEITEM item)
    {
        win::TVITEMW query;
        query.mask = win::TVIF_STATE;
        query.item = item;
        query.stateMask = win::TVIS_EXPANDED;
        win::SendMessage(tree, win::TVM_GETITEMW, 0, LPARAM(&query));
        return (query.state & win::TVIS_EXPANDED) != 0;
    }
    std::u16string text(win::HTREEITEM item)
    {
        char16_t buffer[256] = {};
        win::TVITEMW query;
        query.mask = win::TVIF_TEXT;
        query.item = item;
        query.text = buffer;
        query.textMax = 256;
        win::SendMessage(tree, win::TVM_GETITEMW, 0, LPARAM(&query));
        return buffer;
    }
    // A struct value under parent (a folder).
    mwValue* folder(const char16_t* name, mwValue* under)
    {
        return mwValue::create(findType(u"<mwStruct>"), name, under, nullptr);
    }

    HWND parent = nullptr;
    HWND tree = nullptr;
};
