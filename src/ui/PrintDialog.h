// The dialogs a print goes through. The print-options dialog (template 239)
// is the frame's print button: it sets the print settings of the state
// registry and asks the main loop for a print (root.userRequest 3) or a saved
// snapshot (5); it is modeless and without owner, and several may be open.
// The print dialog (template kPrintSetupTemplate) picks the page: a CUPS
// destination or "Print to file (PDF)", the latter followed by a save dialog
// for the file. Main thread only.
#pragma once

#include "platform/win/WinTypes.h"
#include "ui/Printing.h"

#include <optional>

namespace ui {

constexpr int kPrintOptionsTemplate = 239;
constexpr int kPrintSetupTemplate = 262;

// Controls of the print-options dialog.
constexpr int kResolutionLow = 1527; // root.printing.maxResolution 800
constexpr int kResolutionMedium = 1528; // 1300
constexpr int kResolutionHigh = 1529; // 1800
constexpr int kHighResolutionCheck = 1904;
constexpr int kPrintButton = 1992;
constexpr int kSaveInsteadCheck = 2004;
constexpr int kSaveButton = 2005;

// Controls of the print dialog.
constexpr int kPrinterList = 1139; // the destinations, then the file
constexpr int kPrinterPage = 1140; // the chosen page's size and resolution

// Opens a print-options dialog; null when it cannot be made.
win::HWND openPrintOptionsDialog();
// Destroys every print-options dialog still open (before the display closes).
void closePrintOptionsDialogs();

// The print dialog owned by `owner`: the target, or none when cancelled.
std::optional<PrintTarget> runPrintSetupDialog(win::HWND owner);

} // namespace ui
