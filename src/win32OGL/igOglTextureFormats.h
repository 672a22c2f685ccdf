// How a kit texture format is sent to OpenGL: the upload format, type and
// internal format of each, which formats OpenGL takes only expanded, and the
// internal format asked for by red, green, blue and alpha bit counts.
#pragma once

#include <GL/gl.h>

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

} // namespace ogl
