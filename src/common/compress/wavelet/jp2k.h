// JPEG 2000 code-stream decoder for imagery tiles.
//
// Decodes a bare code stream (no file wrapper) of the subset the imagery uses:
// one tile, one tile-part, one quality layer, layer-resolution-component-
// position progression, no precincts, no quantisation, the reversible 5/3
// wavelet and the reversible component transform. Everything else is refused.
// Each call is independent and keeps no shared state, so any thread may call it.
#pragma once

#include <cstddef>
#include <cstdint>

// Result codes of jp2k_decodeCodeStreamBuf.
constexpr int kJp2kOk = 0;
constexpr int kJp2kWarning = 1; // decoded, but the stream ended early or bytes follow its end
constexpr int kJp2kFailed = 2;

// Decodes `length` bytes at `data` into an 8-bit image, samples interleaved
// (component fastest), rows top to bottom.
//
// `verbosity` selects which diagnostics reach stderr: "<default>[,<letter><level>]..."
// or "<letter><level>[,<letter><level>]..."; null means the environment
// variable JP2K_VERBOSELEVEL; JP2K_VERBOSELEVEL_OVERRIDE, when set, wins over both.
//
// Every output pointer may be null. The outputs are zeroed first. When `image`
// is given, *image receives a malloc'd width x height x components buffer
// (free() it) that starts zeroed, so samples of packets missing from a short
// stream stay 0; on failure *image is null. With `image` given, a stream that
// yields no buffer fails.
int jp2k_decodeCodeStreamBuf(const uint8_t* data, size_t length, const char* verbosity,
                             uint8_t** image, int* width, int* height, int* components);
