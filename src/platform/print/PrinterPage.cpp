/*
 * Converts paper sizes and margins in hundredths of a millimetre into the pixel and millimetre
 * figures of a printer page. For a print to a file, the locale variables pick A4 or Letter, and
 * that sheet goes through the same conversion with zero margins. Sizes that cannot make a page
 * come back as an all-zero page, so callers test dpi.
 */
#include "platform/print/PrinterPage.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace platform {

namespace {

constexpr int kHundredthsPerInch = 2540;

int toPixels(int hundredths, int dpi)
{
    // The product is formed in 64 bits so that a large size or dpi cannot overflow it. The
    // division rounds down: A4's width of 21000 at 600 dpi gives 4960 pixels (4960.6 before
    // truncation).
    return int(int64_t(hundredths) * dpi / kHundredthsPerInch);
}

} // namespace

PrinterPage pageFromMedia(int width, int length, int left, int right, int top, int bottom, int dpi)
{
    if (width <= 0 || length <= 0 || dpi <= 0 || left < 0 || right < 0 || top < 0 || bottom < 0)
        return {};
    const int printableWidth = width - left - right, printableLength = length - top - bottom;
    // A printable area under a millimetre has no HORZSIZE to divide by.
    if (printableWidth < 100 || printableLength < 100)
        return {};
    PrinterPage page;
    page.dpi = dpi;
    page.physicalWidth = toPixels(width, dpi);
    page.physicalHeight = toPixels(length, dpi);
    page.physicalOffsetX = toPixels(left, dpi);
    page.physicalOffsetY = toPixels(top, dpi);
    // Converted from the printable size itself, not from the rounded sheet and offsets, so the
    // pixel figures may differ from their sum by a pixel or so.
    page.horzRes = toPixels(printableWidth, dpi);
    page.vertRes = toPixels(printableLength, dpi);
    page.horzSize = printableWidth / 100;
    page.vertSize = printableLength / 100;
    return page;
}

bool localeUsesLetter(std::string_view locale)
{
    // The territory sits between '_' and the first '.' or '@'.
    const size_t underscore = locale.find('_');
    if (underscore == std::string_view::npos)
        return false;
    std::string_view territory = locale.substr(underscore + 1);
    // "en_US.UTF-8" leaves "US". With neither '.' nor '@', the rest of the name is the territory.
    // The comparison below is case-sensitive.
    territory = territory.substr(0, territory.find_first_of(".@"));
    for (std::string_view letter : { "US", "CA", "MX", "PH", "CL", "CO", "VE", "CR", "GT", "PR" })
        if (territory == letter)
            return true;
    return false;
}

PrinterPage defaultFilePage()
{
    std::string locale;
    for (const char* name : { "LC_ALL", "LC_PAPER", "LANG" }) {
        const char* value = std::getenv(name);
        // An empty variable counts as unset. The first one with text decides alone, so LC_ALL=C
        // gives A4 even when LANG names a Letter territory.
        if (value != nullptr && *value != '\0') {
            locale = value;
            break;
        }
    }
    return localeUsesLetter(locale) ? pageFromMedia(kLetterWidth, kLetterLength, 0, 0, 0, 0)
                                    : pageFromMedia(kA4Width, kA4Length, 0, 0, 0, 0);
}

} // namespace platform
