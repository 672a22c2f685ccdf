// JPEG 2000 code-stream decoder for imagery tiles.
//
// Decodes a bare code stream (no file wrapper) of the subset the imagery uses:
// one tile, one tile-part, one quality layer, layer-resolution-component-
// position progression, no precincts, no quantisation, code blocks in the
// default style (predictable termination allowed), the reversible 5/3
// wavelet and the reversible component transform. Everything else is refused.
// Each call is independent and keeps no shared state, so any thread may call it.
//
// Where the decoder's pieces live (all in this folder):
//   A.cpp           the marker loop of jp2k_decodeCodeStreamBuf: SIZ, COD, QCD,
//                   QCC, SOT and SOD; the verbosity text and the message printer
//   B.cpp           processDataBuf: the subset checks of the tile, the packet
//                   headers (tag trees, pass counts, lengths) and the hand-over
//                   of each code block; decodeDataBuf: component transform,
//                   level shift and the 8-bit interleaved output
//   C.h, C.cpp      the MQ arithmetic decoder and its probability table
//   D.h, D.cpp      code-block decoding: the significance, refinement and
//                   cleanup passes, and the mid-point reconstruction of a
//                   block whose last passes are missing
//   F.h, F.cpp      the inverse reversible 5/3 wavelet, in place per component
//   TileData.h/.cpp the coefficient planes and where each resolution and
//                   subband lies in them
//   jp2k_internal.h the header records, the verbosity table and the internal
//                   check the pieces share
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
int jp2k_decodeCodeStreamBuf(const uint8_t* data, size_t length, const char* verbosity, uint8_t** image, int* width,
    int* height, int* components);
