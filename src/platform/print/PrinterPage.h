// The page a print goes to, described as a printer's device context reports
// it: the printable area in device pixels and whole millimetres, and the
// sheet with the printable area's offset on it. Device coordinates start at
// the printable area's top-left corner, as on a printer DC. The page comes
// from a destination's default media (platform/print/PrintDestinations.h)
// or, for a print to a file, from the locale's paper.
#pragma once

#include <string_view>

namespace platform {

struct PrinterPage {
    int horzRes = 0; // printable width, pixels (HORZRES)
    int vertRes = 0; // printable height, pixels (VERTRES)
    int horzSize = 0; // printable width, millimetres (HORZSIZE)
    int vertSize = 0; // printable height, millimetres (VERTSIZE)
    int physicalWidth = 0; // sheet width, pixels (PHYSICALWIDTH)
    int physicalHeight = 0; // sheet height, pixels (PHYSICALHEIGHT)
    int physicalOffsetX = 0; // printable area's left edge on the sheet, pixels
    int physicalOffsetY = 0; // printable area's top edge on the sheet, pixels
    int dpi = 0; // pixels per inch, both directions
};

// Resolution of every page: the printers' common one; CUPS rasterises PDF
// at the device's own.
constexpr int kPrinterDpi = 600;

// Paper sizes in hundredths of a millimetre, CUPS's unit.
constexpr int kA4Width = 21000, kA4Length = 29700;
constexpr int kLetterWidth = 21590, kLetterLength = 27940;

// The page of a sheet width x length with unprintable margins, all in
// hundredths of a millimetre (cups_size_t's fields), at `dpi`. Null
// (all zero) when the sizes are not positive or the margins leave nothing.
PrinterPage pageFromMedia(int width, int length, int left, int right, int top, int bottom, int dpi = kPrinterDpi);

// The paper of a locale name ("en_US.UTF-8"): Letter for the territories
// that use it, A4 everywhere else.
bool localeUsesLetter(std::string_view locale);

// A whole sheet without hardware margins, A4 or Letter by the user's paper
// locale (LC_ALL, LC_PAPER, LANG): the page of a print to a PDF file.
PrinterPage defaultFilePage();

} // namespace platform
