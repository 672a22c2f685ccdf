/*
 * Writes one page of images to a PDF file through cairo, placed in the printer's device pixels.
 * begin() opens the surface and sets the coordinates, drawImage() may then be called repeatedly,
 * and finish() emits the page and closes the file. They share surface_ and cairo_: drawImage() and
 * finish() refuse while cairo_ is null, and begin() refuses while surface_ is set.
 */
#include "platform/print/PdfPage.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstring>
#include <vector>

namespace platform {

namespace {

constexpr double kPointsPerInch = 72.0;

// The JPEG bytes belong to the image surface once attached: cairo frees them
// with the surface, whenever that happens.
void freeJpeg(void* data)
{
    delete static_cast<std::string*>(data);
}

} // namespace

PdfPage::PdfPage(const PrinterPage& page)
    : page_(page)
{
}

// Releases what is left when finish() was not called; finish() sets both pointers to null.
PdfPage::~PdfPage()
{
    if (cairo_ != nullptr)
        cairo_destroy(cairo_);
    if (surface_ != nullptr)
        cairo_surface_destroy(surface_);
}

bool PdfPage::begin(const std::string& path, std::string_view title)
{
    if (surface_ != nullptr || page_.dpi <= 0 || page_.physicalWidth <= 0 || page_.physicalHeight <= 0)
        return false;
    // PDF units are points: at 600 dpi the scale is 0.12, so a width of 4960 pixels becomes 595.2
    // points.
    const double scale = kPointsPerInch / page_.dpi;
    surface_ = cairo_pdf_surface_create(path.c_str(), page_.physicalWidth * scale, page_.physicalHeight * scale);
    // cairo reports failure through an error surface, not a null pointer, so the status has to be
    // asked.
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface_);
        surface_ = nullptr;
        return false;
    }
    // A string_view need not end in a zero, which cairo's C string needs.
    const std::string titleText(title);
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, titleText.c_str());
    cairo_ = cairo_create(surface_);
    // Device pixels of the printable area from here on.
    cairo_scale(cairo_, scale, scale);
    // Follows the scale, so the offsets count in device pixels.
    cairo_translate(cairo_, page_.physicalOffsetX, page_.physicalOffsetY);
    return cairo_status(cairo_) == CAIRO_STATUS_SUCCESS;
}

bool PdfPage::drawImage(
    const uint32_t* pixels, int width, int height, const std::string& jpeg, int x, int y, int w, int h)
{
    if (cairo_ == nullptr || pixels == nullptr || width <= 0 || height <= 0 || w <= 0 || h <= 0)
        return false;
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return false;
    }
    // RGB24 is 0x00RRGGBB in native order, like the capture; only the
    // stride may differ.
    cairo_surface_flush(image);
    unsigned char* target = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int row = 0; row < height; ++row)
        std::memcpy(target + size_t(row) * size_t(stride), pixels + size_t(row) * size_t(width), size_t(width) * 4);
    cairo_surface_mark_dirty(image);
    if (!jpeg.empty()) {
        // A copy on the heap, as the PDF surface may keep the image after this call returns. If
        // attaching fails, cairo does not take ownership and the copy is deleted here.
        auto* bytes = new std::string(jpeg);
        if (cairo_surface_set_mime_data(image, CAIRO_MIME_TYPE_JPEG,
                reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size(), freeJpeg, bytes)
            != CAIRO_STATUS_SUCCESS)
            delete bytes;
    }
    cairo_save(cairo_);
    cairo_rectangle(cairo_, x, y, w, h);
    // Keeps smoothed image edges inside the target rectangle.
    cairo_clip(cairo_);
    cairo_translate(cairo_, x, y);
    // An 800 pixel wide image drawn with w = 400 is scaled by 0.5; the two directions scale
    // independently.
    cairo_scale(cairo_, double(w) / width, double(h) / height);
    cairo_set_source_surface(cairo_, image, 0, 0);
    cairo_paint(cairo_);
    // Drops the clip and the image's transform, so the next image starts from begin()'s
    // coordinates.
    cairo_restore(cairo_);
    cairo_surface_destroy(image);
    return cairo_status(cairo_) == CAIRO_STATUS_SUCCESS;
}

bool PdfPage::finish()
{
    if (cairo_ == nullptr)
        return false;
    cairo_show_page(cairo_);
    bool done = cairo_status(cairo_) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cairo_);
    cairo_ = nullptr;
    // Finishing writes out the rest of the file, so write errors can first appear here; the status
    // is read before the surface is released.
    cairo_surface_finish(surface_);
    done = done && cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    return done;
}

} // namespace platform
