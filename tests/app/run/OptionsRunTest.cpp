// The options as a user meets them in the program: Ctrl+H over the view opens
// the dialog, 64 typed into the memory cache's edit and OK write "Memory
// Usage" 64 to the user's myoptions.ini, the cache takes the budget at once,
// and the next start shows 64 again. The dialog's picture of each start is
// written to options-first.png and options-second.png in the test folder.
// The dialog's keys: Tab and Shift+Tab walk its fields, Enter is OK and Esc
// Cancel, and the view has the keys again once it is gone.
#include "ProgramHarness.h"
#include "XUser.h"

#include <gtest/gtest.h>

#include <png.h>

#include <regex>
#include <set>

namespace {

using namespace programrun;

// Places in the dialog's window, in pixels at the test's fonts (the dialog's
// units scale by the font: the same fonts, the same places).
constexpr int kCacheTabX = 66, kCacheTabY = 12;
constexpr int kMemoryEditX = 232, kMemoryEditY = 49;
constexpr int kOkX = 107, kOkY = 337;
constexpr int kEditLeft = 200, kEditTop = 42, kEditWidth = 14,
              kEditHeight = 16; // two digits, short of the caret after them

struct Shot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    std::vector<uint8_t> region(int left, int top, int width, int height) const
    {
        std::vector<uint8_t> out;
        for (int y = top; y < top + height; ++y)
            out.insert(out.end(), rgb.begin() + (y * this->width + left) * 3,
                rgb.begin() + (y * this->width + left + width) * 3);
        return out;
    }
};

bool writePng(const fs::path& path, const Shot& shot)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(shot.width);
    image.height = png_uint_32(shot.height);
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, shot.rgb.data(), 0, nullptr) != 0;
}

class OptionsRun : public ProgramRun {
protected:
    // Ctrl+H over the view, then the Cache page of the dialog it opens.
    Window openCachePage(User& user, Program& program)
    {
        // A click on the view first, as a user back from the dialog gives the
        // keys to the view again.
        user.click(DefaultRootWindow(user.display()), 300, 300);
        EXPECT_TRUE(program.waitForFrames(program.frames() + 2)) << program.errors();
        user.key(XK_Control_L, true);
        user.press(XK_h);
        user.key(XK_Control_L, false);
        const Window dialog = user.waitForWindow("Options");
        EXPECT_NE(dialog, 0u) << program.errors();
        if (dialog != 0)
            user.click(dialog, kCacheTabX, kCacheTabY);
        return dialog;
    }
    // The dialog's picture once the memory edit shows text other than
    // `unlike` (or the time is up).
    Shot shotOnceEditChanges(User& user, Program& program, Window dialog, const std::vector<uint8_t>& unlike)
    {
        Shot shot;
        waitUntil(top, [&] {
            shot.rgb = user.capture(dialog, shot.width, shot.height);
            if (!program.running())
                return true;
            if (shot.width < kEditLeft + kEditWidth || shot.height < kOkY)
                return false;
            const std::vector<uint8_t> edit = shot.region(kEditLeft, kEditTop, kEditWidth, kEditHeight);
            std::set<uint32_t> colours;
            for (size_t i = 0; i + 2 < edit.size(); i += 3)
                colours.insert(uint32_t(edit[i]) << 16 | uint32_t(edit[i + 1]) << 8 | edit[i + 2]);
            const bool text = colours.size() > 2; // glyphs over the field, not a bare field
            return text && edit != unlike;
        });
        return shot;
    }
    bool optionsSay64()
    {
        static const std::regex memory64("Memory Usage[^\\n]*[^0-9.]64[^0-9.]");
        return std::regex_search(readText(userFolder() / "myoptions.ini"), memory64);
    }
    // A key typed, taken by the program before the next one comes: the pump
    // routes each key to the focus that the keys before it left (the loop
    // draws a frame after each pass).
    void type(User& user, Program& program, KeySym symbol)
    {
        user.press(symbol);
        EXPECT_TRUE(program.waitForFrames(program.frames() + 2)) << program.errors();
    }
    void typeShifted(User& user, Program& program, KeySym symbol)
    {
        user.key(XK_Shift_L, true);
        user.press(symbol);
        user.key(XK_Shift_L, false);
        EXPECT_TRUE(program.waitForFrames(program.frames() + 2)) << program.errors();
    }
    // Ctrl+H with no click on the view first: only a view that has the keys opens the dialog.
    void pressCtrlH(User& user)
    {
        user.key(XK_Control_L, true);
        user.press(XK_h);
        user.key(XK_Control_L, false);
    }
    bool mapped(User& user, Window window)
    {
        XWindowAttributes attributes {};
        return XGetWindowAttributes(user.display(), window, &attributes) && attributes.map_state == IsViewable;
    }
    bool waitUntilHidden(User& user, Program& program, Window window)
    {
        return waitUntil(top, [&] { return !mapped(user, window) || !program.running(); }) && !mapped(user, window);
    }
};

TEST_F(OptionsRun, TabShiftTabEnterAndEscWorkInTheDialogAndTheViewHasTheKeysAfterIt)
{
    User user;
    ASSERT_TRUE(user.connected()) << "these tests need an X server with XTest in $DISPLAY";
    Program program(top, {});
    ASSERT_TRUE(program.waitForFrames(3)) << program.errors();
    const Window dialog = openCachePage(user, program);
    ASSERT_NE(dialog, 0u);
    shotOnceEditChanges(user, program, dialog, {});
    user.click(dialog, kMemoryEditX, kMemoryEditY);
    ASSERT_TRUE(program.waitForFrames(program.frames() + 2)) << program.errors();
    // The page's tab stops: memory edit, its Clear button, the disk edit. A
    // field reached by Tab has its text selected, so typing replaces it.
    type(user, program, XK_Tab);
    type(user, program, XK_Tab);
    for (KeySym digit : { XK_3, XK_0, XK_0 })
        type(user, program, digit);
    typeShifted(user, program, XK_Tab);
    typeShifted(user, program, XK_Tab);
    for (KeySym digit : { XK_4, XK_8 })
        type(user, program, digit);
    user.press(XK_Return);
    auto saved = [&] {
        const std::string options = readText(userFolder() / "myoptions.ini");
        return std::regex_search(options, std::regex("Memory Usage[^\\n]*[^0-9.]48[^0-9.]"))
            && std::regex_search(options, std::regex("Disk Usage[^\\n]*[^0-9.]300[^0-9.]"));
    };
    ASSERT_TRUE(waitUntil(userFolder(), [&] { return saved() || !program.running(); }) && saved())
        << readText(userFolder() / "myoptions.ini") << program.errors();
    EXPECT_TRUE(waitUntilHidden(user, program, dialog)) << "Enter is OK, which hides the dialog";

    // Back from the dialog, the view has the keys without a click.
    pressCtrlH(user);
    ASSERT_EQ(user.waitForWindow("Options"), dialog) << program.errors();
    ASSERT_TRUE(program.waitForFrames(program.frames() + 2)) << program.errors();
    user.press(XK_Escape);
    EXPECT_TRUE(waitUntilHidden(user, program, dialog)) << "Esc is Cancel";
    pressCtrlH(user);
    EXPECT_EQ(user.waitForWindow("Options"), dialog) << "the view had the keys again after Esc";
    program.signal(SIGTERM);
    expectOrderedEnd(program);
}

TEST_F(OptionsRun, MemoryCacheSizeTypedInTheOptionsIsSavedAndShownAtTheNextStart)
{
    User user;
    ASSERT_TRUE(user.connected()) << "these tests need an X server with XTest in $DISPLAY";
    std::vector<uint8_t> defaultEdit;
    std::vector<uint8_t> typedEdit;
    {
        Program program(top, {});
        ASSERT_TRUE(program.waitForFrames(3)) << program.errors();
        const Window dialog = openCachePage(user, program);
        ASSERT_NE(dialog, 0u);
        const Shot before = shotOnceEditChanges(user, program, dialog, {});
        defaultEdit = before.region(kEditLeft, kEditTop, kEditWidth, kEditHeight);
        user.click(dialog, kMemoryEditX, kMemoryEditY);
        // Keys go where the focus is when they arrive: the click is taken first
        // (the loop draws a frame after each pass of the pump).
        ASSERT_TRUE(program.waitForFrames(program.frames() + 2)) << program.errors();
        user.press(XK_End);
        for (int i = 0; i < 4; ++i)
            user.press(XK_BackSpace);
        user.press(XK_6);
        user.press(XK_4);
        shotOnceEditChanges(user, program, dialog, defaultEdit);
        user.click(dialog, kOkX, kOkY);
        ASSERT_TRUE(waitUntil(userFolder(), [&] { return optionsSay64() || !program.running(); }) && optionsSay64())
            << readText(userFolder() / "myoptions.ini") << program.errors();
        EXPECT_TRUE(program.waitForLog("node cache: memory budget 64 MB")) << program.log();
        // Shown again, the dialog keeps its page and shows what was applied.
        ASSERT_EQ(openCachePage(user, program), dialog);
        const Shot applied = shotOnceEditChanges(user, program, dialog, defaultEdit);
        typedEdit = applied.region(kEditLeft, kEditTop, kEditWidth, kEditHeight);
        EXPECT_TRUE(writePng(top / "options-first.png", applied));
        program.signal(SIGTERM);
        expectOrderedEnd(program);
    }
    Program program(top, {});
    ASSERT_TRUE(program.waitForFrames(3)) << program.errors();
    const Window dialog = openCachePage(user, program);
    ASSERT_NE(dialog, 0u);
    const Shot again = shotOnceEditChanges(user, program, dialog, defaultEdit);
    EXPECT_TRUE(writePng(top / "options-second.png", again));
    EXPECT_EQ(again.region(kEditLeft, kEditTop, kEditWidth, kEditHeight), typedEdit)
        << "the next start shows 64 again; see " << (top / "options-second.png");
    program.signal(SIGTERM);
    expectOrderedEnd(program);
}

} // namespace
