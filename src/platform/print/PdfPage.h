// One printed page as a PDF file: the printer DC's stand-in. The page has the
// sheet's size; drawImage takes device pixels of the printable area (as
// StretchDIBits on a printer DC does) and embeds the picture as the JPEG it
// is given, so the file carries the compressed frame and not its raw pixels.
// The pixels go along as cairo's fallback for a backend that cannot take
// JPEG. One thread at a time; the file is complete only after finish.
#pragma once

#include "platform/print/PrinterPage.h"

#include <cstdint>
#include <string>
#include <string_view>

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace platform {

class PdfPage {
public:
    explicit PdfPage(const PrinterPage& page);
    ~PdfPage();
    PdfPage(const PdfPage&) = delete;
    PdfPage& operator=(const PdfPage&) = delete;

    // Starts the document at `path` with `title` (UTF-8) as its title; false
    // when the page is empty or the file cannot be made.
    bool begin(const std::string& path, std::string_view title);
    // Draws `pixels` (width x height, top-down rows of 0x00RRGGBB) stretched
    // to the device rectangle (x, y, w, h) of the printable area, embedded
    // as `jpeg`. False before begin or when cairo refuses.
    bool drawImage(const uint32_t* pixels, int width, int height, const std::string& jpeg, int x, int y, int w, int h);
    // Ends the page and writes the file out; false when anything failed.
    bool finish();

private:
    PrinterPage page_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cairo_ = nullptr;
};

} // namespace platform
