// Dropped files: a view file is handed to the main window through the
// "OV3DArgs" value, a picture becomes an overlay, only the first file counts,
// and a path too long to hold is refused rather than cut.
#include "RenderWndFixture.h"

#include "common/base/ProductIdentity.h"
#include "platform/win/DragDrop.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

std::u16string argsKey()
{
    return std::u16string(u"Software\\Quorvex\\") + getProductName();
}

// The "OV3DArgs" value as stored, or empty with *size 0 when there is none.
std::u16string storedArgs(uint32_t* size)
{
    char16_t buffer[4096] = {};
    *size = sizeof buffer;
    if (regGetMultiString(kHiveCurrentUser, argsKey().c_str(), u"OV3DArgs", buffer, size) != kStatusSuccess) {
        *size = 0;
        return {};
    }
    return std::u16string(buffer, *size / 2);
}

TEST_F(RenderWndTest, DroppedFilesOpenAsViewFilesOrOverlays)
{
    const std::u16string longName = u"/" + std::u16string(1019, u'x') + u".mwa"; // 1024 characters
    ASSERT_EQ(longName.size(), 1024u);
    struct Case {
        const char* name;
        std::vector<std::u16string> paths;
        std::u16string viewFile; // expected in "OV3DArgs"
        std::vector<std::u16string> overlays;
    };
    const Case cases[] = {
        { "view file in upper case", { u"/home/u/Tour.MWA" }, u"/home/u/Tour.MWA", {} },
        { "view file", { u"/home/u/\u00e9t\u00e9.mwa" }, u"/home/u/\u00e9t\u00e9.mwa", {} },
        { "picture first of three", { u"/p/a.jpg", u"/p/b.mwa", u"/p/c.png" }, {}, { u"/p/a.jpg" } },
        { "view file first of two", { u"/p/b.mwa", u"/p/a.jpg" }, u"/p/b.mwa", {} },
        { "longest path", { longName }, longName, {} },
        { "name only an extension", { u"/p/.mwa" }, u"/p/.mwa", {} },
        { "extension without a dot", { u"/p/xmwa" }, {}, { u"/p/xmwa" } },
    };
    ASSERT_TRUE(create());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        regSetMultiString(kHiveCurrentUser, argsKey().c_str(), u"OV3DArgs", u"\0\0", 4);
        argsPosted = 0;
        overlays.clear();
        ASSERT_TRUE(win::postDroppedFiles(hwnd(), { screenX(5), screenY(5) }, c.paths));
        pump();
        EXPECT_EQ(overlays, c.overlays);
        uint32_t size = 0;
        std::u16string stored = storedArgs(&size);
        if (c.viewFile.empty()) {
            EXPECT_EQ(argsPosted, 0);
            EXPECT_EQ(size, 4u) << "the value was left alone";
            continue;
        }
        EXPECT_EQ(argsPosted, 1);
        EXPECT_EQ(size, (c.viewFile.size() + 2) * 2);
        EXPECT_EQ(stored, c.viewFile + std::u16string(2, u'\0'));
    }
}

TEST_F(RenderWndTest, PathTooLongIsRefusedWhole)
{
    ASSERT_TRUE(create());
    // Cut at 1024 characters this would name "/…x.mwa" beside it: a different file.
    const std::u16string tooLong = u"/" + std::u16string(1019, u'x') + u".mwa.jpg";
    ASSERT_TRUE(win::postDroppedFiles(hwnd(), { screenX(5), screenY(5) }, { tooLong }));
    pump();
    EXPECT_EQ(argsPosted, 0);
    EXPECT_TRUE(overlays.empty());
    EXPECT_NE(errorLogText().find("refused"), std::string::npos);
}

TEST_F(RenderWndTest, ViewFileIsHandedOverEvenWhenTheValueCannotBeWritten)
{
    ASSERT_TRUE(create());
    // The user store's folder lies below a plain file: nothing can be written.
    std::ofstream(top / "blocker") << "x";
    setenv("XDG_CONFIG_HOME", (top / "blocker" / "config").c_str(), 1);
    regCloseKeys();
    ASSERT_TRUE(win::postDroppedFiles(hwnd(), { screenX(5), screenY(5) }, { u"/p/view.mwa" }));
    pump();
    EXPECT_EQ(argsPosted, 1);
    EXPECT_NE(errorLogText().find("could not update MWA path\n"), std::string::npos);
}

TEST_F(RenderWndTest, PictureWithoutAnOverlaysPaneDoesNothing)
{
    renderWndHooks().loadOverlay = nullptr;
    ASSERT_TRUE(create());
    ASSERT_TRUE(win::postDroppedFiles(hwnd(), { screenX(5), screenY(5) }, { u"/p/a.jpg" }));
    pump();
    EXPECT_EQ(argsPosted, 0);
}

} // namespace
