// Printing the captured frame without a display: the fit of a picture into
// a page's margins, the page written as a PDF and read back by poppler (the
// picture where the fit puts it, embedded as JPEG), the dialog cancelled, a
// document that cannot start, a job handed to the queue and taken back by
// the abort dialog's Cancel.
#include "../dialogs/DialogFixture.h"
#include "PdfRender.h"

#include "app/UiFacade.h"
#include "platform/print/PrinterPage.h"
#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"
#include "platform/win/Menu.h"
#include "platform/win/Message.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Window.h"
#include "ui/Printing.h"

#include <cfenv>
#include <cstdlib>
#include <optional>

namespace {

using namespace printtest;
using platform::PrinterPage;
using ui::PrintPlacement;
using ui::PrintServices;
using ui::PrintTarget;

// --- The fit ---

// A4 at 600 dpi as a printer reports it: 4800 x 6600 printable pixels on
// 203 x 279 mm, the sheet 4960 x 7016 with the printable area 80 and 100
// pixels in.
constexpr PrinterPage kA4Printer { 4800, 6600, 203, 279, 4960, 7016, 80, 100, 600 };

TEST(PrintFit, PicturesFillOneDirectionAndAreCentredInTheOther)
{
    // Expected values are x, y, width and height in device pixels, counted from the corner of the
    // printable area and not of the sheet. Fractions are cut off: the tall picture's width of 100
    // x 6.318 = 631.8 becomes 631.
    const struct {
        const char* what;
        PrinterPage page;
        int width, height;
        float margin;
        PrintPlacement expected;
    } cases[] = {
        // Margins 6 x 23.6 = 141; scale (4800 - 282) / 700; 3227 of 6318
        // rows, centred vertically.
        { "wide picture on A4", kA4Printer, 700, 500, 6.0f, { 141, 141 + 1545, 4518, 3227 } },
        // Scale 6318 / 1000 is the height's; centred horizontally.
        { "tall picture on A4", kA4Printer, 100, 1000, 6.0f, { 141 + 1943, 141, 631, 6318 } },
        // Without a margin the unprintable border rules: 4800 x 80 / 4960 =
        // 77 and 6600 x 100 / 7016 = 94; (6412 - 3318.6) / 2 = 1546 below.
        { "no margin", kA4Printer, 700, 500, 0.0f, { 77, 94 + 1546, 4646, 3318 } },
        // A border wider than the margin wins on its side only: 4800 x 400 /
        // 4960 = 387 across, the 141 margin down; (6318 - 2875.7) / 2 = 1721.
        { "wide border", { 4800, 6600, 203, 279, 4960, 7016, 400, 100, 600 }, 700, 500, 6.0f,
            { 387, 141 + 1721, 4026, 2875 } },
    };
    // Each number is compared on its own, so a failure shows whether the place or the size is
    // wrong.
    for (const auto& c : cases) {
        const PrintPlacement got = ui::fitOnPage(c.page, c.width, c.height, c.margin);
        EXPECT_EQ(got.x, c.expected.x) << c.what;
        EXPECT_EQ(got.y, c.expected.y) << c.what;
        EXPECT_EQ(got.width, c.expected.width) << c.what;
        EXPECT_EQ(got.height, c.expected.height) << c.what;
    }
}

TEST(PrintFit, NothingFitsWhereThereIsNoRoom)
{
    // Margins of 150 mm on both sides need 300 mm of a page 203 mm wide, so the room left is
    // negative. The empty page has no printable pixels at all.
    const struct {
        const char* what;
        PrinterPage page;
        int width, height;
        float margin;
    } cases[] = {
        { "empty picture", kA4Printer, 0, 500, 6.0f },
        { "negative height", kA4Printer, 700, -1, 6.0f },
        { "no page", {}, 700, 500, 6.0f },
        { "margins past the middle", kA4Printer, 700, 500, 150.0f },
    };
    for (const auto& c : cases) {
        // Callers tell a failed fit by a width or height that is not positive. The exact numbers
        // are left open, so only that sign is tested.
        const PrintPlacement got = ui::fitOnPage(c.page, c.width, c.height, c.margin);
        EXPECT_TRUE(got.width <= 0 || got.height <= 0) << c.what;
    }
}

TEST(PrinterPage, MediaInHundredthsOfMillimetresBecomeDeviceMetrics)
{
    // Letter with CUPS's usual 6.35 mm (quarter inch) sides and 12.7 mm top
    // and bottom, at 600 dpi.
    const PrinterPage letter = platform::pageFromMedia(21590, 27940, 635, 635, 1270, 1270);
    EXPECT_EQ(letter.physicalWidth, 5100);
    EXPECT_EQ(letter.physicalHeight, 6600);
    EXPECT_EQ(letter.physicalOffsetX, 150);
    EXPECT_EQ(letter.physicalOffsetY, 300);
    EXPECT_EQ(letter.horzRes, 4800);
    EXPECT_EQ(letter.vertRes, 6000);
    EXPECT_EQ(letter.horzSize, 203);
    EXPECT_EQ(letter.vertSize, 254);
    // A refused sheet comes back with a dpi of 0. Margins of 10500 on both sides add up to the
    // whole width of 21000, which already counts as covering it.
    const struct {
        const char* what;
        int width, length, left, right, top, bottom;
    } refused[] = {
        { "no width", 0, 29700, 0, 0, 0, 0 },
        { "margins cover the sheet", 21000, 29700, 10500, 10500, 0, 0 },
        { "negative margin", 21000, 29700, -10, 0, 0, 0 },
    };
    for (const auto& r : refused)
        EXPECT_EQ(platform::pageFromMedia(r.width, r.length, r.left, r.right, r.top, r.bottom).dpi, 0) << r.what;
}

TEST(PrinterPage, PaperFollowsTheLocalesTerritory)
{
    // The territory is what follows the underscore, up to a dot or an at sign. It must match as a
    // whole, so en_USA does not count as US, and a locale without a territory gets A4.
    const struct {
        const char* locale;
        bool letter;
    } cases[] = { { "en_US.UTF-8", true }, { "fr_CA", true }, { "es_MX.UTF-8@euro", true }, { "en_GB.UTF-8", false },
        { "de_DE.UTF-8", false }, { "ja_JP.UTF-8", false }, { "C", false }, { "", false }, { "POSIX", false },
        { "en_USA", false } };
    for (const auto& c : cases)
        EXPECT_EQ(platform::localeUsesLetter(c.locale), c.letter) << c.locale;
}

// --- The page itself ---

constexpr uint32_t kRed = 0xD02020, kGreen = 0x20B020, kBlue = 0x2030D0, kYellow = 0xE0D020, kWhite = 0xFFFFFF;
// Wider than high, so that a swap of the two directions changes the result; the same 700 x 500 as
// in the fit cases above.
constexpr int kPictureWidth = 700, kPictureHeight = 500;
// A sixth of the 600 dpi of the pages: a device position of 600 is rendered pixel 100.
constexpr int kRenderDpi = 100;
// JPEG at quality 75 and poppler's scaling move colours a little.
constexpr int kTolerance = 40;
// Posted to the frame to have Cancel pressed from inside the printing code's own message loop.
constexpr win::UINT kAbortNow = win::WM_APP + 21;

// Four quadrants of distinct colours: a picture flipped or mirrored on the
// page shows it.
std::vector<uint32_t> quadrants()
{
    std::vector<uint32_t> pixels(size_t(kPictureWidth) * kPictureHeight);
    for (int y = 0; y < kPictureHeight; ++y)
        for (int x = 0; x < kPictureWidth; ++x) {
            // The halves start at 350 and 250. Rows run from the top down, so red is top left,
            // green top right, blue bottom left and yellow bottom right.
            const bool right = x >= kPictureWidth / 2, bottom = y >= kPictureHeight / 2;
            pixels[size_t(y) * kPictureWidth + size_t(x)]
                = bottom ? (right ? kYellow : kBlue) : (right ? kGreen : kRed);
        }
    return pixels;
}

// The test's frame: a plain top-level window that, told to, presses the
// abort dialog's Cancel as a user would while the page is made.
win::LRESULT frameProcedure(win::HWND window, win::UINT message, win::WPARAM wParam, win::LPARAM lParam)
{
    if (message == kAbortNow) {
        // Without an open abort dialog the message is used up and does nothing. It therefore has
        // to be dispatched while the dialog exists, or the cancel is lost.
        if (win::HWND dialog = ui::printAbortDialog())
            win::SendMessage(dialog, win::WM_COMMAND, win::IDCANCEL, 0);
        return 0;
    }
    return win::DefWindowProc(window, message, wParam, lParam);
}

// Gives each test a private folder, a frame window and a record of the message boxes. A test
// describes the user's choice with answering(), calls ui::printPicture and then looks at the
// files, the boxes and the frame. The queue tests replace the submit function, so no real printer
// is involved.
class PrintToPdf : public ::testing::Test {
protected:
    PrintToPdf()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/print_test.XXXXXX";
        top = mkdtemp(pattern.data());
        setUiResourceModule(dialogtest::bundle());
        // Boxes are answered at once and kept. A real one would wait for a user who is not there.
        previousBoxes = win::setMessageBoxHook([this](const win::MessageBoxRequest& request) {
            boxes.push_back(request);
            return win::IDOK;
        });
        // The class stays registered for the whole process, while the constructor runs for each
        // test.
        static const bool registered = win::RegisterClass({ 0, frameProcedure, nullptr, u"PrintTestFrame" });
        (void)registered;
        frame = win::CreateWindowEx(0, u"PrintTestFrame", u"Frame", win::WS_POPUP, 0, 0, 200, 100, nullptr, 0, nullptr);
    }
    ~PrintToPdf() override
    {
        win::DestroyWindow(frame);
        // The hook holds this fixture's address, so the previous one must be back before the
        // object is gone.
        win::setMessageBoxHook(std::move(previousBoxes));
        setUiResourceModule(nullptr);
        // After a failure the folder stays, with the PDF, the tool logs and a PNG of the page if a
        // probe was off.
        if (!HasFailure())
            fs::remove_all(top);
        else
            std::fprintf(stderr, "kept %s\n", top.c_str());
    }

    // Services that answer the dialog with `target` and keep what is sent.
    PrintServices answering(std::optional<PrintTarget> target)
    {
        PrintServices services;
        // The target is captured by copy because the services are used after answering() has
        // returned. The fixture itself is captured by address and must outlive them.
        services.chooseTarget = [this, target](win::HWND owner) {
            ++dialogs;
            EXPECT_EQ(owner, frame);
            return target;
        };
        // The default for file prints: reaching the queue is a failure of the test, and the 0 it
        // returns stands for a refused job. Tests that do want the queue put their own function
        // here.
        services.submit = [this](const std::string&, const std::string&, const std::string&, std::string& error) {
            error = "no printer in this test";
            ADD_FAILURE() << "a file print reached the queue";
            return 0;
        };
        services.cancel = [this](const std::string&, int job) {
            cancelled.push_back(job);
            return true;
        };
        return services;
    }

    // The page as poppler renders it, probed where the fit put the picture.
    void expectPictureAt(const fs::path& pdf, const PrinterPage& page)
    {
        Page rendered;
        // A fatal failure leaves this function only; the calling test goes on.
        ASSERT_TRUE(renderPdf(pdf, kRenderDpi, rendered));
        // Rendered pixels for one device pixel: 100 / 600, a sixth. The page may be off by one
        // rendered pixel, since its size is rounded on the way.
        const double scale = double(kRenderDpi) / page.dpi;
        EXPECT_NEAR(rendered.width, page.physicalWidth * scale, 1.0);
        EXPECT_NEAR(rendered.height, page.physicalHeight * scale, 1.0);
        // The place comes from the same fit that printing uses. The probes thus test that the
        // picture is drawn where the fit says, while the numbers of the fit are tested in
        // PrintFit.
        const PrintPlacement place = ui::fitOnPage(page, kPictureWidth, kPictureHeight, ui::kDefaultPrintMargin);
        // Rendered pixel of a point of the printable area.
        auto at = [&](double x, double y) {
            // The fit counts from the printable area but the rendering shows the whole sheet, so
            // the border is added first. On the Letter page a point at x = 0 lies 150 device
            // pixels in, at rendered pixel 25.
            return rendered.at(int((page.physicalOffsetX + x) * scale), int((page.physicalOffsetY + y) * scale));
        };
        // The local top, an edge of the picture, hides the fixture's folder of the same name. The
        // folder is reached through the PDF's path below.
        const double left = place.x, top = place.y, right = place.x + place.width, bottom = place.y + place.height;
        // Four render pixels inside or outside an edge.
        const double step = 4 / scale;
        // Quadrant probes sit in the middle of their colour, well away from the seams. Edge probes
        // come in pairs, 24 device pixels on either side of an edge, so a picture shifted or
        // scaled by more than that meets a wrong colour.
        const struct {
            const char* where;
            double x, y;
            uint32_t colour;
        } probes[] = {
            { "top-left quadrant", left + place.width / 4, top + place.height / 4, kRed },
            { "top-right quadrant", right - place.width / 4, top + place.height / 4, kGreen },
            { "bottom-left quadrant", left + place.width / 4, bottom - place.height / 4, kBlue },
            { "bottom-right quadrant", right - place.width / 4, bottom - place.height / 4, kYellow },
            { "inside the left edge", left + step, top + place.height / 4, kRed },
            { "inside the top edge", right - place.width / 4, top + step, kGreen },
            { "inside the right edge", right - step, bottom - place.height / 4, kYellow },
            { "inside the bottom edge", left + place.width / 4, bottom - step, kBlue },
            { "outside the left edge", left - step, top + place.height / 2, kWhite },
            { "outside the top edge", left + place.width / 2, top - step, kWhite },
            { "outside the right edge", right + step, top + place.height / 2, kWhite },
            { "outside the bottom edge", left + place.width / 2, bottom + step, kWhite },
        };
        // The probes all run before the page is saved, so one picture serves for several misses.
        bool allNear = true;
        for (const auto& p : probes) {
            const uint32_t got = at(p.x, p.y);
            const bool ok = near(got, p.colour, kTolerance);
            EXPECT_TRUE(ok) << p.where << ": " << std::hex << got << " for " << p.colour;
            allNear = allNear && ok;
        }
        if (!allNear)
            savePng(rendered, pdf.parent_path() / (pdf.stem().string() + ".png"));
    }

    fs::path top;
    win::HWND frame = nullptr;
    std::vector<win::MessageBoxRequest> boxes;
    win::MessageBoxHook previousBoxes;
    std::vector<int> cancelled;
    // Counts how often the choice of a target was asked for; 0 proves that printing gave up before
    // the dialog.
    int dialogs = 0;
    // Printing borrows these pixels through data(), so they live as long as the fixture.
    const std::vector<uint32_t> picture = quadrants();
};

TEST_F(PrintToPdf, ThePictureLandsWhereTheFitPutsIt)
{
    // The first page has no border, so the default margin alone places the picture. The other two
    // have borders that differ between the directions or the sides, which shows an offset that is
    // forgotten or swapped.
    const struct {
        const char* name;
        PrinterPage page;
    } pages[] = {
        { "a4", platform::pageFromMedia(platform::kA4Width, platform::kA4Length, 0, 0, 0, 0) },
        // A printer's page: the unprintable border offsets the device origin.
        { "letter", platform::pageFromMedia(platform::kLetterWidth, platform::kLetterLength, 635, 635, 1270, 1270) },
        // Landscape A4 with a wide left border: the picture is centred across.
        { "landscape", platform::pageFromMedia(platform::kA4Length, platform::kA4Width, 2500, 400, 300, 300) },
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.name);
        const fs::path pdf = top / (std::string(p.name) + ".pdf");
        // The empty destination together with a path selects the file print.
        EXPECT_TRUE(ui::printPicture(
            frame, picture.data(), kPictureWidth, kPictureHeight, answering(PrintTarget { "", pdf.string(), p.page })));
        EXPECT_TRUE(boxes.empty());
        ASSERT_TRUE(fs::exists(pdf));
        expectPictureAt(pdf, p.page);
        // The frame is given back and the abort dialog gone.
        EXPECT_TRUE(win::IsWindowEnabled(frame));
        EXPECT_EQ(ui::printAbortDialog(), nullptr);
    }
    // Only the finished files: no temporary left beside them.
    size_t files = 0;
    // Only PDFs are counted because the rendering leaves its own PPM and log in the same folder.
    for (const auto& entry : fs::directory_iterator(top))
        files += entry.path().extension() == ".pdf" ? 1 : 0;
    EXPECT_EQ(files, std::size(pages));
}

TEST_F(PrintToPdf, TheFrameTravelsAsJpegUnderTheDocumentsName)
{
    const fs::path pdf = top / "view.pdf";
    ASSERT_TRUE(ui::printPicture(frame, picture.data(), kPictureWidth, kPictureHeight,
        answering(PrintTarget { "", pdf.string(), platform::defaultFilePage() })));
    // The tool's list goes to its log file, which is then read as text. A row with the encoding
    // jpeg and a width of 700 means that the picture was embedded at its own size.
    ASSERT_EQ(runTool({ "pdfimages", "-list", pdf.string() }, top / "images.txt"), 0);
    const std::string images = readFile(top / "images.txt");
    EXPECT_NE(images.find("jpeg"), std::string::npos) << images;
    EXPECT_NE(images.find(std::to_string(kPictureWidth)), std::string::npos) << images;
    ASSERT_EQ(runTool({ "pdfinfo", pdf.string() }, top / "info.txt"), 0);
    const std::string info = readFile(top / "info.txt");
    EXPECT_NE(info.find("Quorvex : Printing"), std::string::npos) << info;
    const size_t pages = info.find("Pages:");
    ASSERT_NE(pages, std::string::npos) << info;
    // Skips the six characters of "Pages:"; atoi passes over the blanks that follow and stops
    // after the number.
    EXPECT_EQ(std::atoi(info.c_str() + pages + 6), 1) << info;
}

TEST_F(PrintToPdf, ACancelledDialogPrintsNothingAndSucceedsSilently)
{
    // An empty target is the user's Cancel. That is no error, so printPicture returns true without
    // a box or a file.
    PrintServices services = answering(std::nullopt);
    EXPECT_TRUE(ui::printPicture(frame, picture.data(), kPictureWidth, kPictureHeight, services));
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(fs::is_empty(top));
    EXPECT_TRUE(win::IsWindowEnabled(frame));
}

TEST_F(PrintToPdf, WithoutAPictureNothingIsShown)
{
    PrintServices services = answering(PrintTarget { "", (top / "x.pdf").string(), platform::defaultFilePage() });
    // No pixels and no width are both refused with false before the user is asked anything, which
    // the dialog count of 0 confirms.
    EXPECT_FALSE(ui::printPicture(frame, nullptr, kPictureWidth, kPictureHeight, services));
    EXPECT_FALSE(ui::printPicture(frame, picture.data(), 0, kPictureHeight, services));
    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PrintToPdf, ADocumentThatCannotStartFailsWithABox)
{
    // The first case fails because the folder of the file is not there, the second because a page
    // without pixels has no room for the picture.
    const struct {
        const char* what;
        PrintTarget target;
    } cases[] = {
        { "a folder that does not exist", { "", (top / "gone" / "view.pdf").string(), platform::defaultFilePage() } },
        { "a page with no room", { "", (top / "empty.pdf").string(), PrinterPage {} } },
    };
    for (const auto& c : cases) {
        // Boxes pile up in the fixture, so they are cleared for the count of 1 to hold in each
        // case.
        boxes.clear();
        EXPECT_FALSE(ui::printPicture(frame, picture.data(), kPictureWidth, kPictureHeight, answering(c.target)))
            << c.what;
        ASSERT_EQ(boxes.size(), 1u) << c.what;
        EXPECT_NE(boxes[0].text.find(u"could not be printed"), std::u16string::npos) << c.what;
        EXPECT_TRUE(win::IsWindowEnabled(frame)) << c.what;
        EXPECT_EQ(ui::printAbortDialog(), nullptr) << c.what;
    }
    // A failed start leaves neither a file nor a temporary, and does not create the folder that
    // was lacking.
    EXPECT_TRUE(fs::is_empty(top));
}

TEST_F(PrintToPdf, AQueuedJobGetsTheWholePageWhileTheFrameWaits)
{
    // A destination without a file path selects the queue; "office" is just a name handed through
    // to submit.
    PrintServices services = answering(PrintTarget { "office", "", platform::defaultFilePage() });
    fs::path handed;
    services.submit
        = [&](const std::string& destination, const std::string& path, const std::string& title, std::string&) {
              EXPECT_EQ(destination, "office");
              EXPECT_EQ(title, "Quorvex : Printing");
              // While the page goes out the frame takes no input and the abort
              // dialog shows.
              EXPECT_FALSE(win::IsWindowEnabled(frame));
              EXPECT_NE(ui::printAbortDialog(), nullptr);
              EXPECT_TRUE(win::IsWindowVisible(ui::printAbortDialog()));
              handed = path;
              // The copy has to be made inside the call, since the handed file is deleted before
              // printPicture returns.
              fs::copy_file(path, top / "sent.pdf");
              // A number other than 0 is the job's id and means that the queue took it.
              return 17;
          };
    EXPECT_TRUE(ui::printPicture(frame, picture.data(), kPictureWidth, kPictureHeight, services));
    EXPECT_TRUE(cancelled.empty());
    EXPECT_TRUE(boxes.empty());
    // Needed for the next test to mean anything: an empty path does not exist either and would
    // pass.
    ASSERT_FALSE(handed.empty());
    // The queue had its copy: the private file is gone.
    EXPECT_FALSE(fs::exists(handed));
    expectPictureAt(top / "sent.pdf", platform::defaultFilePage());
}

TEST_F(PrintToPdf, AQueueThatRefusesTheJobIsReported)
{
    PrintServices services = answering(PrintTarget { "office", "", platform::defaultFilePage() });
    fs::path handed;
    // Returning 0 refuses the job, and the text put into error must reach the user's box.
    services.submit = [&](const std::string&, const std::string& path, const std::string&, std::string& error) {
        handed = path;
        error = "printer office is stopped";
        return 0;
    };
    EXPECT_FALSE(ui::printPicture(frame, picture.data(), kPictureWidth, kPictureHeight, services));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"printer office is stopped"), std::u16string::npos);
    EXPECT_FALSE(handed.empty());
    // The private file is removed after a refusal too, not just after a job that was taken.
    EXPECT_FALSE(fs::exists(handed));
    EXPECT_TRUE(win::IsWindowEnabled(frame));
}

TEST_F(PrintToPdf, CancelInTheAbortDialogTakesTheJobBack)
{
    PrintServices services = answering(PrintTarget { "office", "", platform::defaultFilePage() });
    services.submit = [&](const std::string&, const std::string&, const std::string&, std::string&) {
        // The user presses Cancel while the job goes out.
        win::PostMessage(frame, kAbortNow, 0, 0);
        // The Cancel is only queued at this point, so it takes effect after the job has its
        // number. Printing then has to withdraw job 23 from the queue, not merely stop sending.
        return 23;
    };
    // A cancelled print counts as success, here as with the target dialog: true and no box.
    EXPECT_TRUE(ui::printPicture(frame, picture.data(), kPictureWidth, kPictureHeight, services));
    EXPECT_EQ(cancelled, std::vector<int> { 23 });
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(win::IsWindowEnabled(frame));
    EXPECT_EQ(ui::printAbortDialog(), nullptr);
}

TEST_F(PrintToPdf, CancelBeforeThePageIsDoneLeavesNoFile)
{
    const fs::path pdf = top / "aborted.pdf";
    PrintServices services = answering(PrintTarget { "", pdf.string(), platform::defaultFilePage() });
    // Waiting in the queue when the abort procedure first pumps.
    win::PostMessage(frame, kAbortNow, 0, 0);
    EXPECT_TRUE(ui::printPicture(frame, picture.data(), kPictureWidth, kPictureHeight, services));
    EXPECT_TRUE(boxes.empty());
    // Neither the PDF nor a partly written file may stay behind, as the folder was empty before
    // the print.
    EXPECT_TRUE(fs::is_empty(top));
    EXPECT_TRUE(win::IsWindowEnabled(frame));
    EXPECT_EQ(ui::printAbortDialog(), nullptr);
}

TEST_F(PrintToPdf, TheAbortDialogCannotBeClosedButByItsCancel)
{
    PrintServices services = answering(PrintTarget { "office", "", platform::defaultFilePage() });
    services.submit = [&](const std::string&, const std::string&, const std::string&, std::string&) {
        const win::HWND dialog = ui::printAbortDialog();
        EXPECT_NE(dialog, nullptr);
        win::HMENU menu = win::GetSystemMenu(dialog, false);
        EXPECT_NE(menu, nullptr);
        // The system menu belongs to the dialog itself, and its Close entry must be grayed.
        // Cancel, which takes the job back, is then the way left to end it.
        EXPECT_NE(win::GetMenuState(menu, win::SC_CLOSE, win::MF_BYCOMMAND) & win::MF_GRAYED, 0u);
        // The job is accepted, so an entry in cancelled could only come from the dialog being
        // ended by mistake.
        return 5;
    };
    EXPECT_TRUE(ui::printPicture(frame, picture.data(), kPictureWidth, kPictureHeight, services));
    EXPECT_TRUE(cancelled.empty());
}

TEST_F(PrintToPdf, TheDialogsFloatingPointChangesDoNotOutliveIt)
{
    PrintServices services = answering(PrintTarget { "office", "", platform::defaultFilePage() });
    // A copy of the original function, because the replacement below calls it. Going through
    // services.chooseTarget there would make the new function call itself.
    const auto choose = services.chooseTarget;
    // A dialog (or a driver behind it) that leaves the rounding changed.
    services.chooseTarget = [&](win::HWND owner) {
        std::fesetround(FE_UPWARD);
        return choose(owner);
    };
    // No rounding mode is -1, so this also shows whether submit was reached.
    int roundingWhileSent = -1;
    services.submit = [&](const std::string&, const std::string&, const std::string&, std::string&) {
        roundingWhileSent = std::fegetround();
        // Changes the mode a second time, now from the queue's side, so the mode must be put back
        // after the job is sent as well as after the dialog.
        std::fesetround(FE_DOWNWARD);
        return 9;
    };
    // The test can only show that the mode is restored if it starts from rounding to nearest.
    ASSERT_EQ(std::fegetround(), FE_TONEAREST);
    EXPECT_TRUE(ui::printPicture(frame, picture.data(), kPictureWidth, kPictureHeight, services));
    EXPECT_EQ(roundingWhileSent, FE_TONEAREST);
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    // Rounding belongs to the thread and not to the test. If an expectation above failed, the
    // tests that follow still start from the usual mode.
    std::fesetround(FE_TONEAREST);
}

} // namespace
