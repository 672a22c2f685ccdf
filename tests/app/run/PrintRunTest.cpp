// Printing as a user meets it in the program: the frame's print button opens
// the print options, their Print button makes the main loop capture the view
// and ask for a printer, "Print to file (PDF)" and a file name typed into the
// save dialog write a one-page PDF. Rendered back by poppler, the page holds
// the frame where the fit puts it: the pictures of the dialogs and of the
// page are written to the test folder (print-options.png, printer.png,
// printed-page.png; kept when the test fails).
#include "FrameScreen.h"
#include "XUser.h"

#include "../../ui/printing/PdfRender.h"
#include "platform/print/PrinterPage.h"
#include "ui/MainFrameLayout.h"
#include "ui/Printing.h"

#include <X11/XKBlib.h>

namespace {

using namespace programrun;

// Places in the dialogs' windows, in pixels at the test's fonts (dialog
// units scale by the font: the same fonts, the same places).
constexpr int kOptionsPrintX = 261, kOptionsPrintY = 22;
constexpr int kPrinterOkX = 319, kPrinterOkY = 22;
// The page is read back at 100 dpi; the capture is 700 pixels wide.
constexpr int kRenderDpi = 100;
constexpr int kSnapshotWidth = 700;
// Render pixels an edge may move by rounding (a quarter of a millimetre each).
constexpr double kEdgeTolerance = 3;
// The logos stamped on the capture shift its average a little.
constexpr double kMeanTolerance = 20;

class PrintRun : public ProgramRun {
protected:
    // Types `text` as key presses, with Shift where the character needs it.
    static void type(User& user, const std::string& text)
    {
        Display* display = user.display();
        for (char c : text) {
            const std::string name = c == '/' ? "slash"
                : c == '.'                    ? "period"
                : c == '_'                    ? "underscore"
                : c == '-'                    ? "minus"
                                              : std::string(1, c);
            const KeySym symbol = XStringToKeysym(name.c_str());
            const KeyCode code = XKeysymToKeycode(display, symbol);
            const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != symbol;
            if (shifted)
                user.key(XK_Shift_L, true);
            user.press(symbol);
            if (shifted)
                user.key(XK_Shift_L, false);
        }
    }
    // A click at (x, y) of the window once the program holds no pointer
    // grab: a bitmap button keeps the pointer while it is lit under it and
    // lets go at the first motion away, so a click that came at once would
    // still go to the button.
    void clickWhenFree(User& user, Window window, int x, int y)
    {
        Display* display = user.display();
        Window child;
        int rootX = 0, rootY = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
        user.movePointer(rootX, rootY);
        EXPECT_TRUE(waitUntil(
            top,
            [&] {
                if (XGrabPointer(display, DefaultRootWindow(display), False, 0, GrabModeAsync, GrabModeAsync, None,
                        None, CurrentTime)
                    != GrabSuccess)
                    return false;
                XUngrabPointer(display, CurrentTime);
                XSync(display, False);
                return true;
            },
            10000))
            << "the program keeps the pointer";
        user.click(window, x, y);
    }
    // The dialog's picture once it is drawn: mostly its light grey face.
    bool save(User& user, Window window, const fs::path& path)
    {
        int width = 0, height = 0;
        std::vector<uint8_t> rgb;
        waitUntil(
            top,
            [&] {
                rgb = user.capture(window, width, height);
                size_t face = 0;
                for (size_t i = 0; i + 2 < rgb.size(); i += 3)
                    face += rgb[i] == rgb[i + 1] && rgb[i + 1] == rgb[i + 2] && rgb[i] >= 0xC0;
                return face * 2 > rgb.size() / 3;
            },
            10000);
        printtest::Page page;
        page.width = width;
        page.height = height;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3)
            page.pixels.push_back(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
        printtest::savePng(page, path);
        return !rgb.empty();
    }
};

TEST_F(PrintRun, PrintToPdfGivesAPageWithTheFrame)
{
    FrameScreen screen;
    User user;
    ASSERT_TRUE(screen.open() && user.connected()) << "this test needs an X server with XTest in $DISPLAY";
    // No scheduler answers: the file is the one choice.
    Program program(top, { "-view.sizex", std::to_string(kFrameWidth), "-view.sizey", std::to_string(kFrameHeight) },
        { { "CUPS_SERVER", "127.0.0.1:9" } });
    ASSERT_TRUE(program.waitForFrames(2)) << program.errors();
    ASSERT_TRUE(screen.findFrame()) << program.errors();

    const mainframe::Layout layout = mainframe::computeLayout({ kFrameWidth, kFrameHeight });
    const win::RECT button = layout.items[mainframe::kPrint];
    const int buttonX = (button.left + button.right) / 2, buttonY = (button.top + button.bottom) / 2;
    screen.click(buttonX, buttonY);
    const Window options = user.waitForWindow("Print");
    ASSERT_NE(options, 0u) << program.errors();
    save(user, options, top / "print-options.png");
    clickWhenFree(user, options, kOptionsPrintX, kOptionsPrintY);
    const Window printer = user.waitForWindow("Printer");
    ASSERT_NE(printer, 0u) << program.errors();
    save(user, printer, top / "printer.png");
    clickWhenFree(user, printer, kPrinterOkX, kPrinterOkY);
    const Window saveAs = user.waitForWindow("Save As");
    ASSERT_NE(saveAs, 0u) << program.errors();
    save(user, saveAs, top / "save-as.png");
    // The proposed name is selected: typing replaces it.
    const fs::path pdf = top / "printed.pdf";
    type(user, pdf.string());
    user.press(XK_Return);
    ASSERT_TRUE(waitUntil(top, [&] { return fs::exists(pdf) || !program.running(); }) && fs::exists(pdf))
        << program.errors();
    // The file appears whole (renamed into place); the view goes on drawing.
    const size_t framesBefore = program.frames();
    ASSERT_TRUE(program.waitForFrames(framesBefore + 1)) << program.errors();

    printtest::Page page;
    ASSERT_TRUE(printtest::renderPdf(pdf, kRenderDpi, page));
    printtest::savePng(page, top / "printed-page.png");
    // What is not white on the page is the frame: the capture, 700 pixels
    // wide, fitted into the margins and centred.
    int inkLeft = page.width, inkTop = page.height, inkRight = -1, inkBottom = -1;
    uint64_t sum[3] = {};
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) {
            const uint32_t pixel = page.at(x, y);
            if (printtest::near(pixel, 0xFFFFFF, 6))
                continue;
            inkLeft = std::min(inkLeft, x);
            inkTop = std::min(inkTop, y);
            inkRight = std::max(inkRight, x);
            inkBottom = std::max(inkBottom, y);
        }
    ASSERT_GE(inkRight, 0) << "the page is blank";
    const int captureHeight = kSnapshotWidth * (inkBottom - inkTop + 1) / (inkRight - inkLeft + 1);
    const platform::PrinterPage paper = platform::defaultFilePage();
    const ui::PrintPlacement place = ui::fitOnPage(paper, kSnapshotWidth, captureHeight, ui::kDefaultPrintMargin);
    const double scale = double(kRenderDpi) / paper.dpi;
    EXPECT_NEAR(inkLeft, (paper.physicalOffsetX + place.x) * scale, kEdgeTolerance);
    EXPECT_NEAR(inkTop, (paper.physicalOffsetY + place.y) * scale, kEdgeTolerance);
    EXPECT_NEAR(inkRight + 1, (paper.physicalOffsetX + place.x + place.width) * scale, kEdgeTolerance);
    EXPECT_NEAR(inkBottom + 1, (paper.physicalOffsetY + place.y + place.height) * scale, kEdgeTolerance);
    // The frame's own colours: the page's picture and the globe's last frame
    // agree on average.
    Picture frame;
    ASSERT_TRUE(readPpm(program.lastFrame(), frame));
    for (int y = inkTop; y <= inkBottom; ++y)
        for (int x = inkLeft; x <= inkRight; ++x)
            for (int c = 0; c < 3; ++c)
                sum[c] += (page.at(x, y) >> (16 - 8 * c)) & 0xFF;
    uint64_t frameSum[3] = {};
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            for (int c = 0; c < 3; ++c)
                frameSum[c] += frame.at(x, y)[c];
    const double area = double(inkRight - inkLeft + 1) * (inkBottom - inkTop + 1),
                 frameArea = double(frame.width) * frame.height;
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(sum[c] / area, frameSum[c] / frameArea, kMeanTolerance) << "channel " << c;
    ASSERT_TRUE(program.running()) << program.errors();
    expectOrderedShutdown(program);
}

TEST_F(PrintRun, WithPrintingLockedThePrintButtonOpensNothing)
{
    FrameScreen screen;
    User user;
    ASSERT_TRUE(screen.open() && user.connected()) << "this test needs an X server with XTest in $DISPLAY";
    Program program(top,
        { "-view.sizex", std::to_string(kFrameWidth), "-view.sizey", std::to_string(kFrameHeight), "-gui.lockPrinting",
            "1" },
        { { "CUPS_SERVER", "127.0.0.1:9" } });
    ASSERT_TRUE(program.waitForFrames(2)) << program.errors();
    ASSERT_TRUE(screen.findFrame()) << program.errors();
    const win::RECT button = mainframe::computeLayout({ kFrameWidth, kFrameHeight }).items[mainframe::kPrint];
    screen.click((button.left + button.right) / 2, (button.top + button.bottom) / 2);
    // The program takes its input in order: once the options dialog that
    // Ctrl+H asks for is up, the click before it has had its answer.
    user.key(XK_Control_L, true);
    user.press(XK_h);
    user.key(XK_Control_L, false);
    ASSERT_NE(user.waitForWindow("Options"), 0u) << program.errors();
    EXPECT_EQ(user.waitForWindow("Print", 0), 0u) << "the print options opened although printing is locked";
    ASSERT_TRUE(program.running()) << program.errors();
    expectOrderedShutdown(program);
}

} // namespace
