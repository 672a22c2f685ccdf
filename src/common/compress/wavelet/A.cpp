// JPEG 2000 main header: the marker loop of jp2k_decodeCodeStreamBuf, the
// verbosity table and the diagnostics printer.
//
// Marker segments read here (big-endian, the length L counts itself):
//   SOC FF4F, SOD FF93, EOC FFD9         no parameters
//   SIZ FF51  L Rsiz(2) Xsiz Ysiz XOsiz YOsiz XTsiz YTsiz XTOsiz YTOsiz (4 each)
//             Csiz(2), then per component Ssiz XRsiz YRsiz (1 each): L = 38 + 3 Csiz
//   COD FF52  L Scod(1) progression(1) layers(2) transform(1) levels(1)
//             xcb(1) ycb(1) style(1) wavelet(1) [precinct sizes: L - 12 bytes]
//   QCD FF5C  L Sqcd(1) SPqcd...          QCC FF5D  L Cqcc(1 or 2) Sqcc(1) SPqcc...
//   SOT FF90  L=10 Isot(2) Psot(4) TPsot(1) TNsot(1)
// Any other segment is skipped by its length.
#include "common/compress/wavelet/jp2k_internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The highest level the messages here use, so everything is printed unless the caller or the
// environment lowers it.
constexpr int kDefaultVerbosity = 7;

// Samples of 8 bits or more are held as 16-bit coefficients with 12 magnitude
// bit-planes; a deeper component cannot be represented.
constexpr unsigned kMaxDepth = 12;
constexpr unsigned kMaxDepthBySpec = 38;

// The imagery uses 256 x 256 tiles; the cap keeps a forged header from asking
// for gigabytes (the tile data takes 2 bytes a sample besides the output).
constexpr uint64_t kMaxSamples = uint64_t { 1 } << 26;

// Second bytes of the markers; run checks the leading 0xFF separately.
constexpr uint8_t kSoc = 0x4F, kSiz = 0x51, kCod = 0x52, kQcd = 0x5C, kQcc = 0x5D, kCom = 0x64;
constexpr uint8_t kSot = 0x90, kSod = 0x93, kEoc = 0xD9;

uint16_t readU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
// Each byte is widened before its shift, because a byte promoted to int and shifted by 24 could
// reach the sign bit. The caller guarantees four readable bytes.
uint32_t readU32(const uint8_t* p)
{
    return uint32_t { p[0] } << 24 | uint32_t { p[1] } << 16 | uint32_t { p[2] } << 8 | p[3];
}

// Header parsing state of one call; freed with it on every exit path.
struct MainHeader {
    Jp2kHeaders headers;
    // Offset from the start of the stream, set by parseSot. It stays 0 until a SOT is seen, so a
    // SOD without one fails the range test in startTilePart.
    size_t tilePartEnd = 0;
    int sodCount = 0;
};

// Walks the stream once and collects the headers in state_ until tile data can be decoded. It
// borrows the data, the verbosity table and the output pointers, so all of them must outlive the
// parser.
class CodeStreamParser {
public:
    CodeStreamParser(const uint8_t* data, size_t length, const Jp2kVerbosity& verbosity, uint8_t** image, int* width,
        int* height, int* components)
        : data_(data)
        , length_(length)
        , verbosity_(verbosity)
        , image_(image)
        , width_(width)
        , height_(height)
        , components_(components)
    {
    }

    int run();

private:
    int parseSiz(const uint8_t* p, unsigned length);
    int parseCod(const uint8_t* p, unsigned length);
    int parseQcx(uint8_t marker, const uint8_t* p, unsigned length);
    int parseSot(const uint8_t* p, unsigned length, size_t markerOffset);
    int startTilePart(size_t offset);
    int checkSubset() const;

    template <typename... Args> void message(int level, const char* format, Args... args) const
    {
        jp2kMessage(verbosity_, 'A', 'A', level, format, args...);
    }

    const uint8_t* data_;
    size_t length_;
    const Jp2kVerbosity& verbosity_;
    uint8_t** image_;
    int* width_;
    int* height_;
    int* components_;
    MainHeader state_;
};

// Reads one marker per round and sends its segment to a parse method. Failure means the stream is
// refused; a warning means it ended early or has extra bytes, and the image decoded so far is
// kept. Running out of data exactly between two markers counts as success, even without an EOC.
int CodeStreamParser::run()
{
    size_t offset = 0;
    while (offset < length_) {
        if (length_ - offset < 2) {
            message(6, "jp2k_decodeCodeStreamBuf: premature end of code stream reading marker\n");
            return kJp2kWarning;
        }
        const size_t markerOffset = offset;
        if (data_[offset] != 0xFF) {
            message(5, "jp2k_decodeCodeStreamBuf: bad marker first byte 0x%02x at offset %d, should be 0xff\n",
                data_[offset], static_cast<int>(offset));
            return kJp2kFailed;
        }
        const uint8_t marker = data_[offset + 1];
        offset += 2;
        if (marker == kSoc)
            continue;
        if (marker == kSod) {
            const int result = startTilePart(offset);
            if (result == kJp2kFailed)
                return result;
            // Any result but failure means startTilePart found this end between the current offset
            // and length_, so the subtractions from length_ below cannot wrap.
            offset = state_.tilePartEnd;
            if (result == kJp2kWarning) {
                // The tile's packets ran out with this tile-part. Parsing goes
                // on only when another tile-part follows, so that a split tile
                // is refused rather than shown half decoded.
                const bool sotFollows = length_ - offset >= 2 && data_[offset] == 0xFF && data_[offset + 1] == kSot;
                if (!sotFollows)
                    return kJp2kWarning;
            }
            continue;
        }
        if (marker == kEoc) {
            if (offset < length_) {
                const size_t extra = length_ - offset;
                message(7,
                    "jp2k_decodeCodeStreamBuf: ignoring %d byte%s after End-Of-Codestream marker (offset=%d, "
                    "length=%d)\n",
                    static_cast<int>(extra), extra == 1 ? "" : "s", static_cast<int>(offset),
                    static_cast<int>(length_));
                return kJp2kWarning;
            }
            return kJp2kOk;
        }
        if (length_ - offset < 2) {
            message(6, "jp2k_decodeCodeStreamBuf: premature end of code stream reading marker params length\n");
            return kJp2kWarning;
        }
        const unsigned segmentLength = readU16(data_ + offset);
        // This test lets the parse methods read p[0] to p[length - 3] without looking at the
        // stream length. They only have to compare their own needs with length.
        if (segmentLength < 2 || segmentLength > length_ - offset) {
            message(6, "jp2k_decodeCodeStreamBuf: premature end of code stream reading marker params\n");
            return kJp2kWarning;
        }
        // p points past the length field; segmentLength still counts the field.
        const uint8_t* p = data_ + offset + 2;
        int result = kJp2kOk;
        switch (marker) {
        case kSiz:
            result = parseSiz(p, segmentLength);
            break;
        case kCod:
            result = parseCod(p, segmentLength);
            break;
        case kQcd:
        case kQcc:
            result = parseQcx(marker, p, segmentLength);
            break;
        case kSot:
            // SOT also needs the marker's own offset, because Psot counts from the first byte of
            // the marker and not from its parameters.
            result = parseSot(p, segmentLength, markerOffset);
            break;
        case kCom:
        default:
            break;
        }
        if (result != kJp2kOk)
            return result;
        offset += segmentLength;
    }
    return kJp2kOk;
}

int CodeStreamParser::parseSiz(const uint8_t* p, unsigned length)
{
    // A second SIZ is refused: qcc is sized, and its index width chosen, from the first one's
    // component count.
    JP2K_CHECK(!state_.headers.siz);
    if (length < 40) {
        message(5, "jp2k_decodeCodeStreamBuf: got SIZ params length %d, expected >=40\n", static_cast<int>(length));
        return kJp2kFailed;
    }
    Jp2kSiz siz;
    siz.xsiz = readU32(p + 2);
    siz.ysiz = readU32(p + 6);
    siz.xosiz = readU32(p + 10);
    siz.yosiz = readU32(p + 14);
    siz.xtsiz = readU32(p + 18);
    siz.ytsiz = readU32(p + 22);
    siz.xtosiz = readU32(p + 26);
    siz.ytosiz = readU32(p + 30);
    siz.csiz = readU16(p + 34);
    // Three components need exactly 47 bytes. A count of 0 would need 38, which the minimum above
    // has already refused, so at least one component exists from here on.
    if (length != 38u + 3u * siz.csiz) {
        message(5, "jp2k_decodeCodeStreamBuf: got SIZ params length %d, expected 38+%d*3\n", static_cast<int>(length),
            static_cast<int>(siz.csiz));
        return kJp2kFailed;
    }
    siz.components.resize(siz.csiz);
    for (unsigned i = 0; i < siz.csiz; ++i) {
        // Bit 7 is the sign flag and the low six bits hold the depth minus one: 7 is unsigned
        // 8-bit, 0x87 is signed 8-bit. 11 gives depth 12, the deepest accepted.
        const uint8_t ssiz = p[36 + 3 * i];
        Jp2kSizComponent& component = siz.components[i];
        component.isSigned = (ssiz & 0x80) != 0;
        component.depth = static_cast<uint8_t>((ssiz & 0x3F) + 1);
        component.xr = p[37 + 3 * i];
        component.yr = p[38 + 3 * i];
        // Two limits are tested so that the message tells a malformed header from a valid one this
        // decoder cannot hold, which is depth 13 to 38.
        if (component.depth > kMaxDepthBySpec) {
            message(5, "jp2k_decodeCodeStreamBuf: Ssiz=%u means depth=%u, max allowed by spec is 38!\n", ssiz,
                unsigned { component.depth });
            return kJp2kFailed;
        }
        if (component.depth > kMaxDepth) {
            message(5, "jp2k_decodeCodeStreamBuf: Ssiz=%u means depth=%u, coefficients hold at most %u bits\n", ssiz,
                unsigned { component.depth }, kMaxDepth);
            return kJp2kFailed;
        }
    }
    // Stored only once every component has passed, so a SIZ that is present in state_ is a checked
    // one.
    state_.headers.siz = std::move(siz);
    return kJp2kOk;
}

int CodeStreamParser::parseCod(const uint8_t* p, unsigned length)
{
    JP2K_CHECK(!state_.headers.cod);
    if (length < 12) {
        message(
            5, "jp2k_decodeCodeStreamBuf: got COD params length %d, expected 12..65535\n", static_cast<int>(length));
        return kJp2kFailed;
    }
    Jp2kCod cod;
    cod.scod = p[0];
    cod.progression = p[1];
    cod.layers = readU16(p + 2);
    cod.componentTransform = p[4];
    cod.levels = p[5];
    cod.blockWidthExp = p[6];
    cod.blockHeightExp = p[7];
    cod.blockStyle = p[8];
    cod.transform = p[9];
    // Only bits 0 and 1 may be set: Scod 3 passes, Scod 4 is refused.
    JP2K_CHECK((cod.scod & ~2) == 0 || (cod.scod & ~2) == 1);
    if (cod.progression >= 5) {
        message(5, "jp2k_decodeCodeStreamBuf: reserved progression order %d!\n", cod.progression);
        return kJp2kFailed;
    }
    if (cod.componentTransform >= 3) {
        message(5, "jp2k_decodeCodeStreamBuf: reserved multipleComponentTransform value %d!\n", cod.componentTransform);
        return kJp2kFailed;
    }
    if (cod.transform > 1) {
        message(5, "jp2k_decodeCodeStreamBuf: reserved transform type %d!\n", cod.transform);
        return kJp2kFailed;
    }
    // Bit 0 announces precinct sizes, which fill the rest of the segment. A length of 18 yields
    // six of them, and the minimum of 12 an empty list.
    if (cod.scod & 1)
        cod.precinctSizes.assign(p + 10, p + (length - 2));
    state_.headers.cod = std::move(cod);
    return kJp2kOk;
}

// Handles QCD and QCC, which differ only in the component index that QCC puts in front. header
// counts the bytes before the exponents: 1 for QCD, 2 or 3 for QCC.
int CodeStreamParser::parseQcx(uint8_t marker, const uint8_t* p, unsigned length)
{
    Jp2kHeaders& headers = state_.headers;
    unsigned header = 1; // Sqcx
    std::optional<Jp2kQcx>* target = &headers.qcd;
    if (marker == kQcc) {
        // SIZ has to come before any QCC, since the component count decides whether the index
        // takes one byte (up to 256 components) or two.
        JP2K_CHECK(headers.siz);
        const unsigned csiz = headers.siz->csiz;
        const unsigned indexBytes = csiz < 257 ? 1 : 2;
        JP2K_CHECK(length >= 2 + indexBytes + 1);
        const unsigned component = indexBytes == 1 ? p[0] : readU16(p);
        JP2K_CHECK(component < csiz);
        // The list stays empty until the first QCC; after that it has one slot per component, and
        // an unset slot means that component had no QCC.
        if (headers.qcc.empty())
            headers.qcc.resize(csiz);
        target = &headers.qcc[component];
        header += indexBytes;
    } else {
        JP2K_CHECK(length >= 2 + header);
    }
    // The first segment wins and the repeat is skipped without failing. QCCs of different
    // components fill different slots and do not count as repeats.
    if (*target) {
        message(5, "JP2K ERROR: corrupt bit stream: Too many QCXs!?\n");
        message(5, "attempting to continue...\n");
        message(5, "using first QCX encountered...\n");
        return kJp2kOk;
    }
    const uint8_t sqcx = p[header - 1];
    Jp2kQcx qcx;
    // Sqcx packs the style into its low five bits and the guard bits into the top three: 0x40 is
    // style 0 with 2 guard bits.
    qcx.style = sqcx & 0x1F;
    qcx.guardBits = static_cast<uint8_t>(sqcx >> 5);
    if (qcx.style == 1 || qcx.style == 2) {
        message(3, "jp2k decodeCodeStreamBuf: quantization other than No Quantization unimplemented yet\n");
        return kJp2kFailed;
    }
    if (qcx.style != 0) {
        message(5, "jp2k decodeCodeStreamBuf: reserved quantization style %d!\n", qcx.style);
        return kJp2kFailed;
    }
    // Without quantization each remaining byte carries an exponent in its upper five bits, so 0x48
    // gives 9. The length checks above keep length - 2 from falling below header.
    for (unsigned i = header; i < length - 2; ++i)
        qcx.exponents.push_back(static_cast<uint8_t>(p[i] >> 3));
    *target = std::move(qcx);
    return kJp2kOk;
}

int CodeStreamParser::parseSot(const uint8_t* p, unsigned length, size_t markerOffset)
{
    if (length != 10) {
        message(5, "jp2k_decodeCodeStreamBuf: got SOT params length %d, expected 10\n", static_cast<int>(length));
        return kJp2kFailed;
    }
    // A marker at offset 100 with Psot 500 ends its tile-part at 600. The value is not
    // range-checked here; startTilePart does that before using it. Isot, TPsot and TNsot are not
    // read.
    const uint32_t psot = readU32(p + 2);
    // Psot 0 means the tile-part runs to the EOC that ends the stream.
    state_.tilePartEnd = psot == 0 ? (length_ >= 2 ? length_ - 2 : 0) : markerOffset + psot;
    return kJp2kOk;
}

int CodeStreamParser::checkSubset() const
{
    // Requires a parsed SIZ, which startTilePart checks just before calling.
    const Jp2kSiz& siz = *state_.headers.siz;
    JP2K_CHECK(siz.xosiz == 0 && siz.yosiz == 0 && siz.xtosiz == 0 && siz.ytosiz == 0);
    // A tile at least as large as the image, with every origin at 0, means one tile covers
    // everything: a 256 x 256 image with 256 x 256 tiles passes, a 512 x 256 one does not.
    JP2K_CHECK(siz.xtsiz >= siz.xsiz && siz.ytsiz >= siz.ysiz);
    for (const Jp2kSizComponent& component : siz.components)
        JP2K_CHECK(component.xr == 1 && component.yr == 1);
    JP2K_CHECK(siz.xsiz > 0 && siz.ysiz > 0);
    return kJp2kOk;
}

// Checks the headers, reports the size, makes the output buffer and hands the tile-part's bytes to
// processDataBuf, whose result it returns. It runs once for each SOD, so the buffer and the
// headers carry over from one tile-part to the next.
int CodeStreamParser::startTilePart(size_t offset)
{
    ++state_.sodCount;
    JP2K_CHECK(state_.headers.siz);
    if (checkSubset() != kJp2kOk)
        return kJp2kFailed;
    const Jp2kSiz& siz = *state_.headers.siz;
    const uint64_t samples = uint64_t { siz.xsiz } * siz.ysiz * siz.csiz;
    // The cap itself is allowed: 4096 x 4096 x 4 samples is exactly 2^26 and passes.
    if (samples > kMaxSamples) {
        message(5, "jp2k_decodeCodeStreamBuf: image of %ux%ux%u samples is larger than the %llu allowed\n", siz.xsiz,
            siz.ysiz, unsigned { siz.csiz }, static_cast<unsigned long long>(kMaxSamples));
        return kJp2kFailed;
    }
    // Each output pointer may be null. The size is reported before any tile data is decoded and
    // stays set even if decoding then fails.
    if (state_.sodCount == 1) {
        if (width_)
            *width_ = static_cast<int>(siz.xsiz);
        if (height_)
            *height_ = static_cast<int>(siz.ysiz);
        if (components_)
            *components_ = siz.csiz;
    }
    // Only the first tile-part allocates, one byte a sample, and later ones add to the same
    // buffer. A null image_ means the caller wants no pixels, and processDataBuf is then given a
    // null buffer.
    if (image_ && !*image_) {
        // Zeroed, so that samples of packets a short stream lacks read as 0.
        *image_ = static_cast<uint8_t*>(std::calloc(samples, 1));
        if (!*image_) {
            message(2, "jp2k_decodeCodeStreamBuf: malloc of %dx%dx%d = %d bytes failed", static_cast<int>(siz.xsiz),
                static_cast<int>(siz.ysiz), static_cast<int>(siz.csiz), static_cast<int>(samples));
            return kJp2kFailed;
        }
    }
    // Catches a Psot too small to cover its own headers. Together with the next test it keeps the
    // length passed to processDataBuf from wrapping or running past the data.
    if (state_.tilePartEnd < offset) {
        message(5, "jp2k_decodeCodeStreamBuf: end of data supposed to be %d but already at %d\n",
            static_cast<int>(state_.tilePartEnd), static_cast<int>(offset));
        return kJp2kFailed;
    }
    if (state_.tilePartEnd > length_) {
        message(5, "jp2k_decodeCodeStreamBuf: end of data supposed to be %d but buf size is only %d\n",
            static_cast<int>(state_.tilePartEnd), static_cast<int>(length_));
        return kJp2kFailed;
    }
    return processDataBuf(state_.sodCount, state_.headers, data_ + offset, state_.tilePartEnd - offset, verbosity_,
        image_ ? *image_ : nullptr);
}

} // namespace

bool jp2kParseVerbosity(const char* text, Jp2kVerbosity& levels)
{
    // Filled before anything can return, so levels is usable even when the text is refused.
    levels.fill(kDefaultVerbosity);
    if (!text || !*text)
        return true;
    int defaultLevel = kDefaultVerbosity;
    char letters[10] = {};
    int values[10] = {};
    int items = std::sscanf(text, "%d,%c%d,%c%d,%c%d,%c%d,%c%d,%c%d,%c%d,%c%d,%c%d,%c%d", &defaultLevel, &letters[0],
        &values[0], &letters[1], &values[1], &letters[2], &values[2], &letters[3], &values[3], &letters[4], &values[4],
        &letters[5], &values[5], &letters[6], &values[6], &letters[7], &values[7], &letters[8], &values[8], &letters[9],
        &values[9]);
    int pairs = 0;
    // A leading number plus complete letter-number pairs gives an odd count: "5,A7" converts 3
    // items, so pairs is 1. The scan has room for ten pairs but at most nine are accepted.
    if (items >= 1 && items <= 19 && items % 2 == 1) {
        pairs = (items - 1) / 2;
    } else {
        // The text may be pairs alone, such as "A7,B3", which converts 4 items here. The default
        // is restored because the first scan may have overwritten it.
        defaultLevel = kDefaultVerbosity;
        items = std::sscanf(text, "%c%d,%c%d,%c%d,%c%d,%c%d,%c%d,%c%d,%c%d,%c%d,%c%d", &letters[0], &values[0],
            &letters[1], &values[1], &letters[2], &values[2], &letters[3], &values[3], &letters[4], &values[4],
            &letters[5], &values[5], &letters[6], &values[6], &letters[7], &values[7], &letters[8], &values[8],
            &letters[9], &values[9]);
        if (items < 2 || items > 18 || items % 2 != 0)
            return false;
        pairs = items / 2;
    }
    // Levels are compared with message levels 2..7; anything outside a byte
    // is pinned so that "-1" silences and "1000" shows everything.
    auto clampLevel = [](int level) { return static_cast<uint8_t>(level < 0 ? 0 : level > 255 ? 255 : level); };
    levels.fill(clampLevel(defaultLevel));
    // The pairs are applied over the default, so "3,A7" puts A at 7 and the rest at 3, and the
    // last of repeated letters wins. The cast keeps the index from going negative where char is
    // signed.
    for (int i = 0; i < pairs; ++i)
        levels[static_cast<unsigned char>(letters[i])] = clampLevel(values[i]);
    return true;
}

void jp2kMessage(const Jp2kVerbosity& levels, char prefix, char gate, int level, const char* format, ...)
{
    // gate selects the table entry that decides, while prefix is only printed. A message appears
    // when its level is at or below that entry.
    if (levels[static_cast<unsigned char>(gate)] < level)
        return;
    char text[512];
    // The prefix takes four characters for one- or two-digit levels, as in "A5 |". The message
    // gets what is left of the buffer and is cut if longer.
    int used = std::snprintf(text, sizeof text, "%c%-2d|", prefix, level);
    va_list args;
    va_start(args, format);
    std::vsnprintf(text + used, sizeof text - static_cast<size_t>(used), format, args);
    va_end(args);
    // stdout is flushed first so that earlier normal output stays ahead of the message when both
    // streams go to one place.
    std::fflush(stdout);
    std::fputs(text, stderr);
}

// Prints whatever the verbosity table says, and returns the failure code so that a failed check
// can pass it straight on.
int jp2kCheckFailed(const char* file, int line)
{
    std::fflush(stdout);
    std::fprintf(stderr, "JP2K: Assertion failed at %s:%d\n", file, line);
    return kJp2kFailed;
}

int jp2k_decodeCodeStreamBuf(const uint8_t* data, size_t length, const char* verbosity, uint8_t** image, int* width,
    int* height, int* components)
{
    // The outputs are cleared before anything can fail. startTilePart also relies on the null
    // image pointer to know that it has to allocate.
    if (image)
        *image = nullptr;
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    if (components)
        *components = 0;

    // The override beats the caller's argument even when it is set but empty, which selects the
    // default levels. The plain variable counts only when the caller passes null.
    const char* text = std::getenv("JP2K_VERBOSELEVEL_OVERRIDE");
    if (!text)
        text = verbosity ? verbosity : std::getenv("JP2K_VERBOSELEVEL");
    Jp2kVerbosity levels;
    // Malformed verbosity text fails the whole call before any of the stream is read.
    if (!jp2kParseVerbosity(text, levels))
        return kJp2kFailed;
    if (!data && length > 0)
        return kJp2kFailed;

    int result;
    try {
        CodeStreamParser parser(data, length, levels, image, width, height, components);
        // Growing the header lists can throw; catching that here turns it into a failure code, and
        // the clean-up below still frees the image.
        result = parser.run();
    } catch (const std::bad_alloc&) {
        jp2kMessage(levels, 'A', 'A', 2, "jp2k_decodeCodeStreamBuf: out of memory\n");
        result = kJp2kFailed;
    }
    // With an image pointer given, any result but failure comes with a buffer, which the caller
    // then owns and releases with free. A stream that ends without tile data has none and becomes
    // a failure; with a null image the parser's result stands.
    if (image && (result == kJp2kFailed || !*image)) {
        std::free(*image);
        *image = nullptr;
        result = kJp2kFailed;
    }
    return result;
}
