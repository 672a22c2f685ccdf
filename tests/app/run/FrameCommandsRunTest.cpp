// The main frame's commands as a user meets them in the program itself on
// the test's X display: a position typed into the street field and Enter
// fly the view there; the e-mail button, "place file" and OK then hand the
// desktop's mail program (a fake xdg-email first on PATH that records its
// arguments and copies the attachment) a view file of that place. The
// find-&-display button shows the layers pane, where a click on the borders
// row switches that layer off. The maximise button fills the screen and
// restores the frame. The frame is written as PNGs into the test's folder on
// the way (address-typed.png, arrived.png, email-dialog.png, places-pane.png,
// layers-pane.png, borders-off.png, maximised.png, restored.png).
// The frame's layout before Xlib, whose macros would rename its names.
#include "ui/MainFrameLayout.h"

#include "FrameScreen.h"
#include "XUser.h"

#include <X11/keysym.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace programrun;

constexpr char kFakeMailProgram[] = "#!/bin/sh\n"
                                    "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$MAIL_RECORD/args\"\n"
                                    "for a in \"$@\"; do last=\"$a\"; done\n"
                                    "cp \"$last\" \"$MAIL_RECORD/attachment\"\n";

constexpr double kLatitude = 37.5, kLongitude = -122.25;
// The grey of a hidden layer's icon in the layers pane.
constexpr unsigned long kHiddenGrey = 0x95A5A6;

class FrameCommandsRun : public ProgramRun {
protected:
    FrameCommandsRun()
    {
        fs::create_directories(bin);
        fs::create_directories(record);
        fs::create_directories(temporary);
        std::ofstream(bin / "xdg-email") << kFakeMailProgram;
        fs::permissions(bin / "xdg-email", fs::perms::owner_all);
    }

    std::map<std::string, std::string> environment() const
    {
        const char* path = std::getenv("PATH");
        return { { "PATH", bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin") },
            { "MAIL_RECORD", record.string() }, { "TMPDIR", temporary.string() } };
    }
    std::vector<std::string> mailArguments() const
    {
        std::vector<std::string> list;
        const std::string all = readText(record / "args");
        for (size_t start = 0, end; (end = all.find('\0', start)) != std::string::npos; start = end + 1)
            list.push_back(all.substr(start, end - start));
        return list;
    }
    // The middle of frame item `item` in a frame of the start-up size (or the size given).
    static win::POINT middleOf(int item, int width = kFrameWidth, int height = kFrameHeight)
    {
        const mainframe::Layout layout = mainframe::computeLayout({ width, height });
        const win::RECT& r = layout.items[size_t(item)];
        return { (r.left + r.right) / 2, (r.top + r.bottom) / 2 };
    }
    // Waits until the program has drawn a few more frames: what the X
    // server queued before (a click that moves the focus) has been handled.
    static void settle(Program& program) { ASSERT_TRUE(program.waitForFrames(program.frames() + 3)); }
    // What `window` shows, as a PNG.
    static bool savePng(User& user, Window window, const fs::path& path)
    {
        int width = 0, height = 0;
        std::vector<uint8_t> rgb = user.capture(window, width, height);
        if (rgb.empty())
            return false;
        png_image png {};
        png.version = PNG_IMAGE_VERSION;
        png.width = png_uint_32(width);
        png.height = png_uint_32(height);
        png.format = PNG_FORMAT_RGB;
        return png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
    }
    // Types plain text (letters, digits, blanks, '.', '-') key by key.
    static void type(User& user, const std::string& text)
    {
        for (char c : text) {
            KeySym symbol = NoSymbol;
            if (c == ' ')
                symbol = XK_space;
            else if (c == '.')
                symbol = XK_period;
            else if (c == '-')
                symbol = XK_minus;
            else
                symbol = XStringToKeysym(std::string(1, c).c_str());
            user.press(symbol);
        }
    }

    fs::path bin = top / "bin";
    fs::path record = top / "record";
    fs::path temporary = top / "tmp";
};

TEST_F(FrameCommandsRun, APositionTypedInTheStreetFieldFliesThereAndTheEmailButtonSendsItAsAPlaceFile)
{
    FrameScreen screen;
    User user;
    ASSERT_TRUE(screen.open() && user.connected()) << "this test needs an X server with XTest in $DISPLAY";
    Program program(top, { "-view.sizex", std::to_string(kFrameWidth), "-view.sizey", std::to_string(kFrameHeight) },
        environment());
    ASSERT_TRUE(program.waitForFrames(2)) << program.errors();
    ASSERT_TRUE(screen.findFrame()) << program.errors();

    // The field shows its hint: the typed text takes its place.
    const win::POINT street = middleOf(mainframe::kAddress0);
    screen.click(street.x, street.y);
    settle(program);
    user.press(XK_Home);
    user.key(XK_Shift_L, true);
    user.press(XK_End);
    user.key(XK_Shift_L, false);
    type(user, "latlon 37.5 -122.25");
    settle(program);
    EXPECT_TRUE(screen.save(top / "address-typed.png", kFrameWidth, kFrameHeight));
    user.press(XK_Return);

    ASSERT_TRUE(program.waitForLog("the autopilot arrived at")) << program.errors();
    const std::string log = program.log();
    double longitude = NAN, latitude = NAN;
    ASSERT_EQ(std::sscanf(log.c_str() + log.find("the autopilot arrived at"),
                  "the autopilot arrived at longitude %lf latitude %lf", &longitude, &latitude),
        2);
    EXPECT_NEAR(longitude, kLongitude, 1e-3);
    EXPECT_NEAR(latitude, kLatitude, 1e-3);
    EXPECT_TRUE(screen.save(top / "arrived.png", kFrameWidth, kFrameHeight));

    const win::POINT mail = middleOf(mainframe::kMail);
    settle(program);
    screen.click(mail.x, mail.y);
    const Window dialog = user.waitForWindow("E-mail");
    ASSERT_NE(dialog, 0u) << program.errors();
    // Mapped is not yet painted: the dialog's light face shows once it is.
    auto painted = [&] {
        int width = 0, height = 0;
        const std::vector<uint8_t> rgb = user.capture(dialog, width, height);
        size_t light = 0;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3)
            light += rgb[i] > 180 && rgb[i + 1] > 180 && rgb[i + 2] > 180;
        return !rgb.empty() && light * 3 > rgb.size() / 2;
    };
    EXPECT_TRUE(waitUntil(top, painted));
    EXPECT_TRUE(savePng(user, dialog, top / "email-dialog.png"));
    // The picture is chosen at first; the arrow moves to the place file, Enter is OK.
    user.press(XK_Down);
    user.press(XK_Return);

    // The fake copies the attachment while the test watches: whole once its last line has come.
    auto copied = [&] {
        const std::string text = readText(record / "attachment");
        return text.size() >= 4 && text.compare(text.size() - 4, 4, " }\r\n") == 0;
    };
    ASSERT_TRUE(waitUntil(record, [&] { return copied() || !program.running(); }) && copied()) << program.errors();
    const std::vector<std::string> sent = mailArguments();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(fs::path(sent.back()).extension(), ".mwa");
    const std::string file = readText(record / "attachment");
    const size_t line = file.find("[autopilot] { \t");
    ASSERT_NE(line, std::string::npos) << file;
    double fileLongitude = NAN, fileLatitude = NAN;
    ASSERT_EQ(std::sscanf(file.c_str() + line, "[autopilot] { \t%lf\t%lf", &fileLongitude, &fileLatitude), 2) << file;
    EXPECT_NEAR(fileLongitude, kLongitude, 1e-3);
    EXPECT_NEAR(fileLatitude, kLatitude, 1e-3);

    ASSERT_TRUE(program.running()) << program.errors();
    expectOrderedShutdown(program);
}

TEST_F(FrameCommandsRun, FindAndDisplayShowsTheLayersPaneWhoseBordersRowSwitchesTheLayerOff)
{
    FrameScreen screen;
    User user;
    ASSERT_TRUE(screen.open() && user.connected()) << "this test needs an X server with XTest in $DISPLAY";
    const fs::path view = top / "north-sea.mwa";
    std::ofstream(view) << "[autopilot] { \t6.5\t52\t0.4\t0\t0 }\r\n";
    Program program(top,
        { view.string(), "-view.sizex", std::to_string(kFrameWidth), "-view.sizey", std::to_string(kFrameHeight) });
    ASSERT_TRUE(program.waitForLog("the autopilot arrived at")) << program.errors();
    ASSERT_TRUE(screen.findFrame()) << program.errors();
    // The layers pane's list fills the pane; its rows are the height of the
    // 16-pixel icons with a pixel above and below, borders the second row.
    constexpr int kRowHeight = 17;
    constexpr int kIconX = kDataLeft + 25, kBordersY = kPaneTop + kRowHeight + kRowHeight / 2;
    // At first the places pane shows: no icon where the borders row's will be.
    const unsigned long placesPixel = screen.pixel(kIconX, kBordersY);
    EXPECT_TRUE(screen.save(top / "places-pane.png", kFrameWidth, kFrameHeight));

    const win::POINT find = middleOf(mainframe::kFindPanelButton);
    screen.click(find.x, find.y);
    ASSERT_TRUE(waitUntil(top / "frames", [&] { return screen.pixel(kIconX, kBordersY) != placesPixel; }))
        << "the layers pane does not show";
    EXPECT_TRUE(screen.save(top / "layers-pane.png", kFrameWidth, kFrameHeight));
    const unsigned long shownIcon = screen.pixel(kIconX, kBordersY);

    // The button follows the pointer while it is over it (it holds the
    // mouse): the pointer leaves it over the pane, and the arrow key that
    // moves the list's focus to the borders row comes after that move, so
    // the focus frame drawn around the row shows the move was handled.
    auto rowTop = [&] {
        std::vector<unsigned long> pixels;
        for (int y = kPaneTop + kRowHeight - 1; y <= kPaneTop + kRowHeight + 1; ++y)
            for (int x = kIconX; x < kIconX + 80; ++x)
                pixels.push_back(screen.pixel(x, y));
        return pixels;
    };
    const std::vector<unsigned long> unfocused = rowTop();
    screen.move(kIconX, kDataBottom - 40);
    user.press(XK_Down);
    ASSERT_TRUE(waitUntil(top / "frames", [&] { return rowTop() != unfocused; }))
        << "the borders row does not take the focus";
    // The globe once it has stopped drawing, with the borders and without:
    // the borders of the Netherlands, Belgium and Germany go, nothing else.
    const Picture withBorders = stillFrame(program);
    screen.click(kIconX, kBordersY);
    EXPECT_TRUE(waitUntil(top / "frames", [&] { return screen.pixel(kIconX, kBordersY) != shownIcon; }))
        << "the borders row keeps its icon";
    EXPECT_TRUE(near(screen.pixel(kIconX, kBordersY), kHiddenGrey)) << std::hex << screen.pixel(kIconX, kBordersY);
    EXPECT_TRUE(screen.save(top / "borders-off.png", kFrameWidth, kFrameHeight));
    const Picture withoutBorders = stillFrame(program);
    ASSERT_EQ(withBorders.width, withoutBorders.width);
    ASSERT_EQ(withBorders.height, withoutBorders.height);
    size_t changed = 0;
    for (int y = 0; y < withBorders.height; ++y)
        for (int x = 0; x < withBorders.width; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(withBorders.at(x, y)[c]) - int(withoutBorders.at(x, y)[c])) > 48) {
                    ++changed;
                    break;
                }
    EXPECT_GT(changed, 100u) << "the globe still draws the borders";
    ASSERT_TRUE(program.running()) << program.errors();
    expectOrderedShutdown(program);
}

// The width of the newest frame the program wrote of its globe window, 0 for none.
int lastFrameWidth(const Program& program)
{
    Picture picture;
    const fs::path last = program.lastFrame();
    return !last.empty() && readPpm(last, picture) ? picture.width : 0;
}

TEST_F(FrameCommandsRun, TheMaximiseButtonFillsTheScreenAndRestoresTheFrame)
{
    FrameScreen screen;
    ASSERT_TRUE(screen.open()) << "this test needs an X server with XTest in $DISPLAY";
    Program program(top, { "-view.sizex", std::to_string(kFrameWidth), "-view.sizey", std::to_string(kFrameHeight) });
    ASSERT_TRUE(program.waitForFrames(2)) << program.errors();
    ASSERT_TRUE(screen.findFrame()) << program.errors();
    // The globe reaches from x 38 to the side panel, 274 pixels from the right edge.
    auto globeWidth = [](int frameWidth) { return frameWidth - 38 - 274; };
    ASSERT_EQ(lastFrameWidth(program), globeWidth(kFrameWidth));

    // No window manager runs: maximised, the frame fills the screen (the test's 1280 x 1024).
    const win::POINT maximise = middleOf(mainframe::kMaximise);
    screen.click(maximise.x, maximise.y);
    EXPECT_TRUE(waitUntil(top / "frames", [&] { return lastFrameWidth(program) == globeWidth(1280); }))
        << "the globe's frames are " << lastFrameWidth(program) << " wide";
    EXPECT_TRUE(screen.save(top / "maximised.png", 1280, 1024));

    // The button has moved with the frame's right edge; clicked again it restores.
    const win::POINT restore = middleOf(mainframe::kMaximise, 1280, 1024);
    screen.click(restore.x + 3, restore.y);
    EXPECT_TRUE(waitUntil(top / "frames", [&] { return lastFrameWidth(program) == globeWidth(kFrameWidth); }))
        << "the globe's frames are " << lastFrameWidth(program) << " wide";
    EXPECT_TRUE(screen.save(top / "restored.png", kFrameWidth, kFrameHeight));
    ASSERT_TRUE(program.running()) << program.errors();
    expectOrderedShutdown(program);
}

} // namespace
