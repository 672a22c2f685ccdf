// Shared by the pieces of the JPEG 2000 decoder: the header records parsed from
// the main header, the verbosity table and its message printer, the internal
// check that turns a violated invariant into a failed decode, and the entry
// points each piece offers the others.
//
// Module letters of the verbosity table: A markers and headers, B tile data and
// packets, C code-block decoding, E reconstruction of truncated code blocks,
// F wavelet, G component transform.
#pragma once

#include "common/compress/wavelet/jp2k.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

struct Jp2kSizComponent {
    bool isSigned = false;
    uint8_t depth = 0; // (Ssiz & 0x3F) + 1
    uint8_t xr = 0; // XRsiz
    uint8_t yr = 0; // YRsiz
};

struct Jp2kSiz {
    uint32_t xsiz = 0, ysiz = 0, xosiz = 0, yosiz = 0;
    uint32_t xtsiz = 0, ytsiz = 0, xtosiz = 0, ytosiz = 0;
    uint16_t csiz = 0;
    std::vector<Jp2kSizComponent> components;
};

struct Jp2kCod {
    uint8_t scod = 0;
    uint8_t progression = 0; // 0 = layer-resolution-component-position
    uint16_t layers = 0;
    uint8_t componentTransform = 0;
    uint8_t levels = 0; // decomposition levels
    uint8_t blockWidthExp = 0; // code-block width exponent - 2
    uint8_t blockHeightExp = 0;
    uint8_t blockStyle = 0;
    uint8_t transform = 0; // 0 = 9/7, 1 = 5/3
    std::vector<uint8_t> precinctSizes;
};

struct Jp2kQcx {
    uint8_t style = 0; // Sqcd & 0x1F
    uint8_t guardBits = 0;
    std::vector<uint8_t> exponents; // one per subband: LL, then HL, LH, HH per resolution
};

struct Jp2kHeaders {
    std::optional<Jp2kSiz> siz;
    std::optional<Jp2kCod> cod;
    std::optional<Jp2kQcx> qcd;
    std::vector<std::optional<Jp2kQcx>> qcc; // per component, made on the first QCC

    const Jp2kQcx& quantisation(int component) const
    {
        if (component < static_cast<int>(qcc.size()) && qcc[component])
            return *qcc[component];
        return *qcd;
    }
};

// Verbosity levels, one per module letter (indexed by the letter's byte).
using Jp2kVerbosity = std::array<uint8_t, 256>;

// Parses a verbosity text; false when the text is malformed.
bool jp2kParseVerbosity(const char* text, Jp2kVerbosity& levels);

// Prints "<prefix><level>|<message>" to stderr (after flushing stdout) when the
// level of module `gate` is at least `level`.
void jp2kMessage(const Jp2kVerbosity& levels, char prefix, char gate, int level, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// Prints the failed-check line and returns kJp2kFailed.
int jp2kCheckFailed(const char* file, int line);

// Ends the calling function with kJp2kFailed when an invariant the stream
// controls does not hold; never aborts the process.
#define JP2K_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            return jp2kCheckFailed(__FILE_NAME__, __LINE__);                                                           \
    } while (0)

// Decodes the data of one tile-part (`sodCount` counts the SOD markers so
// far, 1 for the first). Writes the image when `image` is not null.
int processDataBuf(int sodCount, const Jp2kHeaders& headers, const uint8_t* data, size_t length,
    const Jp2kVerbosity& verbosity, uint8_t* image);
