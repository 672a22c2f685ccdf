// Printing through a real CUPS scheduler: a private cupsd on loopback with a
// cups-pdf queue (CupsPeer.h). The queue is listed with its media, a print
// lands as a PDF in the queue's folder with the picture where the fit puts
// it, a job is taken back from a stopped queue, and a queue that is gone is
// reported.
#include "../../dialogs/DialogFixture.h"
#include "../PdfRender.h"
#include "CupsPeer.h"

#include "app/UiFacade.h"
#include "platform/print/PdfPage.h"
#include "platform/print/PrintDestinations.h"
#include "platform/win/MessageBox.h"
#include "ui/Printing.h"

#include <cups/cups.h>

namespace {

using namespace printtest;

// Two plain halves side by side, 320 columns each, so a mirrored or shifted print shows up as a
// wrong colour at a probe.
constexpr int kPictureWidth = 640, kPictureHeight = 400;
constexpr uint32_t kLeftColour = 0xC02030, kRightColour = 0x2040C0, kWhite = 0xFFFFFF;
// At 72 dpi one rendered pixel is one PDF point.
constexpr int kRenderDpi = 72;
constexpr int kPrintMilliseconds = 60000;
// The queue rasterises through PostScript and Ghostscript: colours move more
// than in our own PDF.
constexpr int kTolerance = 60;

// Each test gets a scheduler of its own. The peer is a member, so cupsd has been started before
// the constructor body points libcups at it, and it ends only after the destructor body has undone
// the process-wide settings.
class CupsPrint : public ::testing::Test {
protected:
    CupsPrint()
    {
        setenv("CUPS_SERVER", peer.server().c_str(), 1);
        // libcups keeps the server it first looked up: look again.
        cupsSetServer(nullptr);
        setUiResourceModule(dialogtest::bundle());
        // The hook records each message box and answers 1 at once, so no test waits for a click
        // and the tests can check what the user would have been told.
        previousBoxes = win::setMessageBoxHook([this](const win::MessageBoxRequest& request) {
            boxes.push_back(request);
            return 1;
        });
        for (int y = 0; y < kPictureHeight; ++y)
            for (int x = 0; x < kPictureWidth; ++x)
                picture[size_t(y) * kPictureWidth + size_t(x)] = x < kPictureWidth / 2 ? kLeftColour : kRightColour;
    }
    ~CupsPrint() override
    {
        // The hook holds `this` and appends to `boxes`, so it has to be taken out before the
        // members go.
        win::setMessageBoxHook(std::move(previousBoxes));
        setUiResourceModule(nullptr);
        cupsSetServer(nullptr);
        unsetenv("CUPS_SERVER");
    }
    // Swaps only the choice of target; the other services stay the system's, so the print takes
    // the real path. The lambda copies `page` but holds `this`: the result must not outlive the
    // fixture.
    ui::PrintServices toQueue(const platform::PrinterPage& page)
    {
        ui::PrintServices services = ui::systemPrintServices();
        services.chooseTarget = [this, page](win::HWND) {
            return std::optional<ui::PrintTarget>(ui::PrintTarget { peer.queue(), "", page });
        };
        return services;
    }
    // IPP request on the queue (pause or resume); true when the server agrees.
    bool queueOperation(ipp_op_t operation)
    {
        ipp_t* request = ippNewRequest(operation);
        char uri[256];
        // Port 0 leaves the port out of the URI. The URI only names the printer; the connection
        // goes to the server set in the constructor.
        httpAssembleURIf(
            HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "127.0.0.1", 0, "/printers/%s", peer.queue().c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        // cupsDoRequest frees the request itself. The answer can be dropped unread because libcups
        // keeps its status for cupsLastError.
        ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/admin/"));
        // The successful statuses are the lowest codes, up to this one, so "ok, but some
        // attributes ignored" counts as agreement too.
        return cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
    }
    // Counts jobs that have ended, cancelled and aborted ones included; a failed query gives -1,
    // which callers testing for more than 0 take as "not yet". A job's end need not change the
    // output folder, but waitInFolder asks again after 250 ms at the latest.
    int completedJobs()
    {
        cups_job_t* jobs = nullptr;
        const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, peer.queue().c_str(), 0, CUPS_WHICHJOBS_COMPLETED);
        cupsFreeJobs(count, jobs);
        return count;
    }
    // Looks through all jobs because a cancelled one is no longer among the active. An unknown job
    // gives 0, which is no IPP job state.
    ipp_jstate_t jobState(int job)
    {
        cups_job_t* jobs = nullptr;
        const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, peer.queue().c_str(), 0, CUPS_WHICHJOBS_ALL);
        ipp_jstate_t state = ipp_jstate_t(0);
        for (int i = 0; i < count; ++i)
            if (jobs[i].id == job)
                state = jobs[i].state;
        cupsFreeJobs(count, jobs);
        return state;
    }

    // Stays the first member: built before the others and destroyed after them.
    CupsPeer peer;
    std::vector<win::MessageBoxRequest> boxes;
    win::MessageBoxHook previousBoxes;
    std::vector<uint32_t> picture = std::vector<uint32_t>(size_t(kPictureWidth) * kPictureHeight);
};

TEST_F(CupsPrint, TheQueueIsListedWithItsMedia)
{
    // A failed start is only a non-fatal failure in the peer's constructor, so the body still runs
    // and each test has to stop here itself.
    ASSERT_TRUE(peer.running());
    const auto destinations = platform::listPrintDestinations();
    ASSERT_FALSE(destinations.empty());
    EXPECT_EQ(destinations[0].name, peer.queue());
    EXPECT_EQ(destinations[0].description, CupsPeer::kDescription);
    EXPECT_TRUE(destinations[0].isDefault);
    // The scheduler's default paper, A4 or Letter, at the printers' resolution.
    const auto page = platform::destinationPage(peer.queue());
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->dpi, platform::kPrinterDpi);
    const platform::PrinterPage a4 = platform::pageFromMedia(platform::kA4Width, platform::kA4Length, 0, 0, 0, 0);
    const platform::PrinterPage letter
        = platform::pageFromMedia(platform::kLetterWidth, platform::kLetterLength, 0, 0, 0, 0);
    // Drivers give sizes in whole points: a point is 8.3 pixels here.
    auto same = [&](const platform::PrinterPage& paper) {
        // 9 is one point, 600 / 72 = 8.3 pixels, rounded up.
        return std::abs(page->physicalWidth - paper.physicalWidth) <= 9
            && std::abs(page->physicalHeight - paper.physicalHeight) <= 9;
    };
    EXPECT_TRUE(same(a4) || same(letter)) << page->physicalWidth << " x " << page->physicalHeight;
    EXPECT_GT(page->horzRes, 0);
    // The left offset and the printable width together must stay on the sheet.
    EXPECT_LE(page->horzRes + page->physicalOffsetX, page->physicalWidth);
    EXPECT_FALSE(platform::destinationPage("no-such-queue").has_value());
}

TEST_F(CupsPrint, APrintLandsAsAPdfWithThePictureInPlace)
{
    ASSERT_TRUE(peer.running());
    const auto page = platform::destinationPage(peer.queue());
    ASSERT_TRUE(page.has_value());
    EXPECT_TRUE(ui::printPicture(nullptr, picture.data(), kPictureWidth, kPictureHeight, toQueue(*page)));
    EXPECT_TRUE(boxes.empty());
    // cups-pdf makes its file before it fills it: the job's end says it is whole.
    ASSERT_TRUE(waitInFolder(
        peer.out(), [&] { return completedJobs() > 0 && !peer.printed().empty(); }, kPrintMilliseconds))
        << peer.log();
    // The wait has made sure the list is not empty, and the folder was new with this test.
    const fs::path landed = peer.printed().front();
    Page rendered;
    ASSERT_TRUE(renderPdf(landed, kRenderDpi, rendered));
    const ui::PrintPlacement place = ui::fitOnPage(*page, kPictureWidth, kPictureHeight, ui::kDefaultPrintMargin);
    // Rendered pixels for one printer pixel: 72 / 600 = 0.12 at 600 dpi.
    const double scale = double(kRenderDpi) / page->dpi;
    // Takes printer pixels from the corner of the printable area. The rendering shows the whole
    // sheet, so the physical offset is added before scaling.
    auto at = [&](double x, double y) {
        return rendered.at(int((page->physicalOffsetX + x) * scale), int((page->physicalOffsetY + y) * scale));
    };
    // Six rendered pixels, or 6 / 0.12 = 50 printer pixels: far enough from an edge to miss the
    // colours blended there.
    const double middleY = place.y + place.height / 2.0, step = 6 / scale;
    // Quarter and three quarters of the width are the middles of the two halves. The pairs just
    // inside and just outside the top and bottom edges catch a wrong height or offset.
    const struct {
        const char* where;
        double x, y;
        uint32_t colour;
    } probes[] = {
        { "left half", place.x + place.width / 4.0, middleY, kLeftColour },
        { "right half", place.x + place.width * 3 / 4.0, middleY, kRightColour },
        { "inside the top edge", place.x + place.width / 4.0, place.y + step, kLeftColour },
        { "inside the bottom edge", place.x + place.width * 3 / 4.0, place.y + place.height - step, kRightColour },
        { "above the picture", place.x + place.width / 2.0, place.y - step, kWhite },
        { "below the picture", place.x + place.width / 2.0, place.y + place.height + step, kWhite },
    };
    bool allNear = true;
    for (const auto& p : probes) {
        const uint32_t got = at(p.x, p.y);
        const bool ok = near(got, p.colour, kTolerance);
        EXPECT_TRUE(ok) << p.where << ": " << std::hex << got << " for " << p.colour;
        allNear = allNear && ok;
    }
    // The picture goes beside the PDF, and the peer keeps its scratch folder after a failure, so
    // both can be looked at.
    if (!allNear)
        savePng(rendered, landed.parent_path() / "landed.png");
}

TEST_F(CupsPrint, AJobIsTakenBackFromAStoppedQueue)
{
    ASSERT_TRUE(peer.running());
    // Held in the stopped queue, the job is still there to cancel.
    ASSERT_TRUE(queueOperation(IPP_OP_PAUSE_PRINTER)) << cupsLastErrorString();
    const auto page = platform::destinationPage(peer.queue());
    ASSERT_TRUE(page.has_value());
    // Lies beside the output folder, not in it, so printed() does not count it.
    const fs::path pdf = fs::path(peer.out()).parent_path() / "page.pdf";
    platform::PdfPage document(*page);
    ASSERT_TRUE(document.begin(pdf.string(), "Quorvex : Printing"));
    ASSERT_TRUE(document.drawImage(picture.data(), kPictureWidth, kPictureHeight, "", 0, 0, 600, 400));
    ASSERT_TRUE(document.finish());
    std::string error;
    const int job = platform::submitPrintJob(peer.queue(), pdf.string(), "Quorvex : Printing", error);
    ASSERT_GT(job, 0) << error;
    EXPECT_EQ(jobState(job), IPP_JSTATE_PENDING);
    EXPECT_TRUE(platform::cancelPrintJob(peer.queue(), job));
    // The scheduler still lists the job after the cancel, so its final state can be read.
    EXPECT_EQ(jobState(job), IPP_JSTATE_CANCELED);
    // With its only job cancelled, the resumed queue has nothing to print.
    EXPECT_TRUE(queueOperation(IPP_OP_RESUME_PRINTER)) << cupsLastErrorString();
    EXPECT_TRUE(peer.printed().empty());
}

TEST_F(CupsPrint, AQueueThatIsGoneIsReported)
{
    ASSERT_TRUE(peer.running());
    ui::PrintServices services = ui::systemPrintServices();
    // destinationPage has no answer for a missing queue, so the target carries the default file
    // page and the print gets as far as the queue's name.
    services.chooseTarget = [](win::HWND) {
        return std::optional<ui::PrintTarget>(ui::PrintTarget { "no-such-queue", "", platform::defaultFilePage() });
    };
    EXPECT_FALSE(ui::printPicture(nullptr, picture.data(), kPictureWidth, kPictureHeight, services));
    // Exactly one box: the failure is neither silent nor reported twice.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"no-such-queue"), std::u16string::npos);
}

} // namespace
