// How a kit texture format is sent to OpenGL: the upload format, type and
// internal format of each, which formats OpenGL takes only expanded, the
// internal format asked for by red, green, blue and alpha bit counts, and
// whether an image holds every byte a transfer of it makes GL touch.
#pragma once

#include "platform/gl/GlPixelTransfer.h"

#include <GL/gl.h>

#include <cstdint>

class igImage;

namespace ogl {

// True with the upload and internal formats of a kit format (0-16 and the
// colour-index formats); false for one OpenGL has no format for.
bool textureFormats(int format, GLenum* upload, GLenum* internal);
// The type of an upload of pixels in a kit format: the packed 16-bit RGBA
// formats have their own, every other is sent as bytes.
GLenum textureUploadType(int format);
// Formats OpenGL takes only after they were expanded; with packed-pixel
// support the 5551 and 4444 RGBA formats are taken as they are.
bool needsExpansion(int format, bool packedPixels);
// The internal format that holds at least the given bits of each channel
// (a negative count is taken as 0).
GLenum internalFormatForBits(int red, int green, int blue, int alpha);

// Bytes an image's pixels hold for GL; 0 when it has none.
uint64_t imageBytes(const igImage& image);
// Whether GL, reading or writing a width x height rectangle of format and
// type from the start of image's pixels under store, stays inside them.
bool imageHoldsTransfer(
    const igImage& image, GLenum format, GLenum type, GLsizei width, GLsizei height, const GlPixelStore& store);
// Whether the whole of image can be uploaded as a texture level with tightly
// packed rows: its format has an OpenGL format, and the image holds every
// byte the upload reads (for a compressed image, every block of its size).
bool uploadableImage(const igImage& image);

} // namespace ogl
