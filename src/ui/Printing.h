// Printing the captured frame: the page chosen in the print dialog, the
// frame fitted into the page's margins, a one-page PDF with the frame as
// JPEG, sent to a CUPS queue or written to the chosen file. While the page is
// made the frame is disabled and the abort dialog (template 148) is up; the
// abort procedure pumps the thread's messages between the steps so that its
// Cancel is seen, and a job already sent is then cancelled.
//
// The abort flag and the abort dialog belong to the one print in progress.
// Main thread only.
#pragma once

#include "platform/print/PrinterPage.h"
#include "platform/win/WinTypes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ui {

// Where the image lands, in device pixels of the printable area.
struct PrintPlacement {
    int x = 0, y = 0, width = 0, height = 0;
};

// Fits a width x height picture into the page inside margins of
// `marginMillimetres` (never inside the unprintable border), scaled to fill
// one direction and centred in the other.
PrintPlacement fitOnPage(const platform::PrinterPage& page, int width, int height, float marginMillimetres);

// The print dialog's answer: a CUPS destination or a PDF file, and its page.
struct PrintTarget {
    std::string destination; // empty: print to `file`
    std::string file; // UTF-8 path of the PDF to write
    platform::PrinterPage page;
};

// The outside world of a print; tests replace any part.
struct PrintServices {
    // The print dialog: none when the user cancelled.
    std::function<std::optional<PrintTarget>(win::HWND owner)> chooseTarget;
    // Sends a finished PDF to a destination: the job's id, or 0 and why.
    std::function<int(
        const std::string& destination, const std::string& path, const std::string& title, std::string& error)>
        submit;
    // Cancels a job the user aborted after it was sent.
    std::function<bool(const std::string& destination, int job)> cancel;
};
// The print dialog of PrintDialog.h and the CUPS server.
PrintServices systemPrintServices();

// The document's name on the printer and in the PDF.
inline constexpr const char* kPrintDocumentName = "Quorvex : Printing";
// Message of the box shown when the page cannot be made or sent (%1: why).
constexpr int kPrintFailedMessage = 40190;
// root.printing.margin's default, millimetres.
constexpr float kDefaultPrintMargin = 6.0f;

// Prints width x height top-down 0x00RRGGBB pixels for `frame`. True when
// printed, when the dialog was cancelled and when the user aborted; false,
// after an error box, when the page could not be made or sent, and at once
// (nothing shown) without a picture.
bool printPicture(win::HWND frame, const uint32_t* pixels, int width, int height, const PrintServices& services);

// The abort dialog while a print runs, else null.
win::HWND printAbortDialog();
// The abort procedure: pumps the waiting messages unless aborted; true while
// the print goes on.
bool printAbortProcedure();

} // namespace ui
