/*
 * Turns the byte stream of a serial port into field-split sentences and answers numeric queries on
 * the newest one. Bytes travel from readerLoop through feed, which builds a line, to endLine,
 * which fills the spare of two buffers, and publishLocked, which swaps the buffers. The accessors
 * look only at the published buffer and parse its text anew at each call, so no converted value is
 * stored. The buffers, their two indices and the hold flag share one mutex, while the counters and
 * the sentence type are atomics. Line options have to be set before open, which is where they
 * reach the port.
 */
#include "app/NmeaReader.h"

#include "platform/serial/SerialPort.h"

#include <chrono>
#include <cmath>
#include <cstring>

namespace {

// The reader's own version text; the numbers of getInfo are read from it.
constexpr char kVersionText[] = "$VER 0110 BLD 0004 MAR02 GPS$";
// Both offsets count from the leading '$', so a change to the layout of the text must move them
// too.
constexpr int kVersionAt = 5; // "0110"
constexpr int kBuildAt = 14; // "0004"

constexpr int kNmeaInputQueue = 4096;
constexpr int kNmeaOutputQueue = 1024;
constexpr int kNmeaReadChunk = 256;
// How long the reader waits for bytes, or after a failed read, before it
// looks at the stop flag again.
constexpr int kNmeaIdleMilliseconds = 30;

// A degree is 60 minutes of 1000 units, so the limits are 5400000 and 10800000, well inside 32
// bits.
constexpr int32_t kMaxLatitude = 90 * 60000;
constexpr int32_t kMaxLongitude = 180 * 60000;
// Tenths of a metre or foot: far above any receiver's ceiling, far below
// what 32 bits hold after a unit conversion (x 328 / 100).
constexpr int64_t kMaxAltitude = 100000000;

struct SentenceKind {
    int type;
    const char* identifier;
    // Field numbers count from 0 at the first field after the identifier.
    int latitudeField; // -1: none; the hemisphere follows each
    int longitudeField;
};

// The order matters: sentenceKindOf falls back to element 1. Each identifier has exactly
// kIdentifierLength characters, the number endLine compares; that of the raw type is never
// compared.
constexpr SentenceKind kSentenceKinds[] = {
    { kNmeaRaw, "RAWSEN", -1, -1 },
    { kNmeaRmc, "$GPRMC", 2, 4 },
    { kNmeaGga, "$GPGGA", 1, 3 },
    { kNmeaGll, "$GPGLL", 0, 2 },
    { kNmeaGsv, "$GPGSV", -1, -1 },
};
constexpr int kIdentifierLength = 6;
constexpr int kGgaAltitudeField = 8;
constexpr int kGgaAltitudeUnitField = 9;

const SentenceKind& sentenceKindOf(int type)
{
    for (const SentenceKind& kind : kSentenceKinds)
        if (kind.type == type)
            return kind;
    // setOption admits only types 100 to 104, which are all in the table, so the fallback merely
    // gives the function a result on every path.
    return kSentenceKinds[1];
}

int versionDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0;
}

// Reads four characters as hexadecimal digits: "0110" becomes 0x110, which is 272 in decimal, and
// "0004" becomes 4.
int versionNumber(int at)
{
    int value = 0;
    for (int i = 0; i < 4; ++i)
        value = value * 16 + versionDigit(kVersionText[at + i]);
    return value;
}

bool isNmeaDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "dddmm.mmm" (degrees and minutes) into thousandths of a minute. Digits past
// the third decimal are not read; no decimal point reads as whole minutes.
int parseDegreesMinutes(const char* text, int32_t limit, int32_t& out)
{
    // An empty field is how a receiver without a fix leaves out a position, so it gets its own
    // status, apart from malformed text. On any failure out keeps its old value.
    if (*text == '\0')
        return kNmeaNoData;
    int64_t whole = 0;
    int64_t fraction = 0;
    int decimals = 0;
    bool point = false;
    // The loop ends at the third decimal, which keeps decimals a valid index into kScale. A sign
    // is refused like any other stray character, since the direction comes from the hemisphere
    // field.
    for (const char* c = text; *c != '\0' && decimals < 3; ++c) {
        if (isNmeaDigit(*c)) {
            if (point) {
                fraction = fraction * 10 + (*c - '0');
                ++decimals;
            } else {
                whole = whole * 10 + (*c - '0'); // at most 11 digits: no overflow in 64 bits
            }
        } else if (*c == '.' && !point) {
            point = true;
        } else {
            return kNmeaBadDigit;
        }
    }
    static constexpr int64_t kScale[] = { 1000, 100, 10, 1 };
    // The last two whole digits are minutes and those before them degrees. "4807.038" gives 48 and
    // 7, so (48 * 60 + 7) * 1000 + 38 = 2887038; "4807.5" has one decimal, so its 5 is scaled by
    // 100 to 500.
    const int64_t minutes = whole % 100;
    if (minutes >= 60)
        return kNmeaBadDigit;
    const int64_t value = ((whole / 100) * 60 + minutes) * 1000 + fraction * kScale[decimals];
    if (value > limit)
        return kNmeaBadDigit;
    out = static_cast<int32_t>(value);
    return 0;
}

} // namespace

// Computes the initial bearing of the great circle from A to B, which in general changes along the
// way.
int nmeaBearing(int32_t latitudeA, int32_t longitudeA, int32_t latitudeB, int32_t longitudeB)
{
    if (latitudeA == latitudeB && longitudeA == longitudeB)
        return 0;
    constexpr double kRadiansPerUnit = 0.017453292519943295 / 60000.0;
    const double latA = latitudeA * kRadiansPerUnit;
    const double latB = latitudeB * kRadiansPerUnit;
    // The conversion to double comes before the subtraction, so the difference can't overflow 32
    // bits.
    const double delta = (static_cast<double>(longitudeB) - longitudeA) * kRadiansPerUnit;
    const double y = std::sin(delta) * std::cos(latB);
    const double x = std::cos(latA) * std::sin(latB) - std::sin(latA) * std::cos(latB) * std::cos(delta);
    // The sign of atan2 rather than a comparison of longitudes: a step
    // across the date line keeps its side.
    double degrees = std::atan2(y, x) * 57.29577951308232;
    // atan2 answers between -180 and 180 degrees; a bearing of -90 becomes 270.
    if (degrees < 0.0)
        degrees += 360.0;
    // To the nearest hundredth: truncation turns the 90 degrees of a step
    // east along the equator into 89.99.
    const int hundredths = static_cast<int>(std::floor(degrees * 100.0 + 0.5));
    // Rounding can reach the full circle: 359.996 degrees becomes 36000, which has to read as 0 to
    // keep the result in 0 to 35999.
    return hundredths >= 36000 ? hundredths - 36000 : hundredths;
}

NmeaReader::NmeaReader() = default;

// Destroying a std::thread that is still joinable ends the program, so the thread has to be joined
// before the members go.
NmeaReader::~NmeaReader()
{
    close();
}

int NmeaReader::open(int port)
{
    if (open_)
        return kNmeaAlreadyOpen;
    {
        // An earlier session's sentence stays readable after close and is discarded here, even
        // when the port then fails to open.
        std::lock_guard lock(mutex_);
        for (Sentence& sentence : sentences_)
            sentence = Sentence {};
        filling_ = 0;
        published_ = -1;
    }
    lineLength_ = 0;
    overlong_ = false;
    if (const int status = serialOpen(port, kNmeaInputQueue, kNmeaOutputQueue); status != 0)
        return status;
    serialSetFormat(port, parity_, stopBits_, dataBits_);
    if (const int status = serialSetBaud(port, baud_); status != 0) {
        serialClose(port);
        return status;
    }
    serialDtr(port, 'S');
    serialRts(port, 'S');
    port_ = port;
    // Only the byte and line counts start again with each open; publications, skips, drops and
    // exits add up over the reader's lifetime. A hold also stays in force.
    bytes_ = 0;
    lines_ = 0;
    // Must be cleared before the thread starts: after an earlier close the flag is still set, and
    // readerLoop would end at once.
    stopping_ = false;
    try {
        thread_ = std::thread(&NmeaReader::readerLoop, this);
    } catch (const std::system_error&) {
        serialClose(port);
        port_ = -1;
        return kNmeaThreadFailed;
    }
    // Set only after every step has succeeded, so a failed open can be tried again and close has
    // nothing to undo.
    open_ = true;
    return 0;
}

int NmeaReader::close()
{
    if (thread_.joinable()) {
        {
            // Setting the flag under stopMutex_ keeps the notification from falling between the
            // predicate check and the wait in readerLoop, where it would be lost.
            std::lock_guard lock(stopMutex_);
            stopping_ = true;
        }
        stopSignal_.notify_all();
        // The join comes before serialClose because the thread uses port_ until it ends. Both
        // blocks test their own state, so a second close does nothing.
        thread_.join();
    }
    if (open_) {
        serialClose(port_);
        port_ = -1;
        open_ = false;
    }
    return 0;
}

void NmeaReader::readerLoop()
{
    char chunk[kNmeaReadChunk];
    while (!stopping_.load()) {
        const int count = serialRead(port_, chunk, sizeof chunk);
        // After a successful read the loop reads again without waiting, so a backlog is drained
        // chunk by chunk, with the stop flag checked between chunks.
        if (count > 0) {
            feed(chunk, static_cast<size_t>(count));
        } else if (count == 0) {
            serialWaitReadable(port_, kNmeaIdleMilliseconds);
        } else {
            // The device went away (unplugged, the far end of a
            // pseudo-terminal closed): it may come back; try again later.
            std::unique_lock lock(stopMutex_);
            // A wait on the condition instead of a plain sleep lets close end this pause early.
            stopSignal_.wait_for(
                lock, std::chrono::milliseconds(kNmeaIdleMilliseconds), [this] { return stopping_.load(); });
        }
    }
    exits_.fetch_add(1, std::memory_order_relaxed);
}

int NmeaReader::setOption(int option, int value)
{
    switch (option) {
    case kNmeaOptionSentence:
        if (value < kNmeaRaw || value > kNmeaGsv)
            return kNmeaNoSuchSentence;
        // Atomic because endLine reads it on the reader thread; the new type applies from the next
        // line that is finished.
        sentenceType_ = value;
        return value;
    case kNmeaOptionAltitudeUnit:
        if (value < 'F' || value > 'M')
            return kNmeaNoSuchUnit;
        altitudeUnit_ = value;
        return value;
    case kNmeaOptionSecondUnit:
        if (value < 'F' || value > 'S')
            return kNmeaNoSuchUnit;
        secondUnit_ = value;
        return value;
    case kNmeaOptionBaud:
        // Stored unchecked; a rate the port refuses shows up as the status of the next open.
        baud_ = value;
        return value;
    case kNmeaOptionParity:
        // A value out of range leaves the setting alone and still returns it, so passing -1
        // queries the current parity. Stop bits and data bits work the same way.
        if (value >= 0 && value <= 4)
            parity_ = value;
        return parity_;
    case kNmeaOptionStopBits:
        if (value >= 0 && value <= 2)
            stopBits_ = value;
        return stopBits_;
    case kNmeaOptionDataBits:
        if (value >= 5 && value <= 8)
            dataBits_ = value;
        return dataBits_;
    default:
        return kNmeaNoSuchParameter;
    }
}

int NmeaReader::hold(bool held)
{
    // Once this returns, no publication is half done and the published sentence stays put until
    // release. The flag doesn't count: one hold(false) ends any number of holds.
    std::lock_guard lock(mutex_);
    held_ = held;
    return 1;
}

// The line state lives in members, so a sentence may be spread over any number of calls.
void NmeaReader::feed(const char* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        // Masking comes before the comparisons, so a byte with its top bit set, such as 0x8A,
        // still counts as LF.
        const char c = static_cast<char>(bytes[i] & 0x7F);
        if (c == '\r')
            continue;
        if (c == '\n') {
            if (overlong_)
                dropped_.fetch_add(1, std::memory_order_relaxed);
            else
                endLine();
            overlong_ = false;
            lineLength_ = 0;
            continue;
        }
        if (overlong_)
            continue;
        // The test runs before a character is stored, so a line of exactly 128 characters is
        // accepted and the 129th condemns it.
        if (lineLength_ == kNmeaLineLength) {
            // Noise or a device that never ends its lines: drop this line
            // whole and start again at the next LF.
            overlong_ = true;
            continue;
        }
        line_[lineLength_++] = c;
    }
    // Counted once taken: a count that covers a byte means its line is done.
    bytes_.fetch_add(static_cast<uint32_t>(count), std::memory_order_release);
}

void NmeaReader::endLine()
{
    // Every finished line gets a number, even an empty one or one of another type; over-long lines
    // don't come here and get none.
    const uint32_t lineNumber = lines_.fetch_add(1, std::memory_order_relaxed) + 1;
    const SentenceKind& kind = sentenceKindOf(sentenceType_.load());
    std::lock_guard lock(mutex_);
    Sentence& sentence = sentences_[filling_];
    // Clearing the slot makes fields that this sentence lacks read as empty instead of showing an
    // older sentence, and it supplies the terminating zero of every field.
    sentence = Sentence {};
    sentence.lineNumber = lineNumber;
    std::memcpy(sentence.text, line_, static_cast<size_t>(lineLength_));
    sentence.text[lineLength_] = '\0';
    if (kind.type == kNmeaRaw) {
        publishLocked();
    } else if (lineLength_ >= kIdentifierLength && std::memcmp(line_, kind.identifier, kIdentifierLength) == 0) {
        // Fields start after the identifier and its comma; '*' opens the
        // checksum, which becomes one more field (not checked).
        int field = 0;
        int length = 0;
        // "$GPGLL,4916.45,N*1D" gives field 0 "4916.45", field 1 "N" and field 2 "1D". Two commas
        // in a row leave an empty field, so later fields keep their numbers. Text past the last
        // field slot is ignored.
        for (int i = kIdentifierLength + 1; i < lineLength_ && field < kNmeaFieldCount; ++i) {
            const char c = line_[i];
            if (c == ',' || c == '*') {
                ++field;
                length = 0;
            } else if (length < kNmeaFieldLength) {
                sentence.fields[field][length++] = c;
            }
        }
        publishLocked();
    }
    sentence.flags = 0;
}

// The caller must hold mutex_, since both indices change together.
void NmeaReader::publishLocked()
{
    if (held_) {
        // filling_ stays as it is, so the next line overwrites the skipped sentence; after
        // release, publication resumes with the next matching line.
        skipped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    published_ = filling_;
    sentences_[published_].readCount = 0;
    // The previously published slot becomes the one to fill, so the new sentence stays untouched
    // until another replaces it.
    filling_ = 1 - filling_;
    publications_.fetch_add(1, std::memory_order_relaxed);
}

int NmeaReader::getField(int index, std::string& out)
{
    out.clear();
    if (!attached_)
        return kNmeaNotAttached;
    if (index < 0 || index >= kNmeaFieldCount)
        return kNmeaNoSuchField;
    std::lock_guard lock(mutex_);
    if (published_ < 0)
        return 0;
    Sentence& sentence = sentences_[published_];
    out = sentence.fields[index];
    // The count belongs to the sentence, not to the field: reads of three fields return 1, 2 and
    // 3, and a 1 in the middle of a group shows that a new sentence came in.
    return static_cast<int>(++sentence.readCount);
}

int NmeaReader::coordinate(int field, int hemisphereField, char negative, int32_t limit, int32_t& out)
{
    // Types without coordinates arrive with -1 and must return here, before the field number is
    // used as an index.
    if (field < 0)
        return kNmeaNoData;
    std::lock_guard lock(mutex_);
    if (published_ < 0)
        return kNmeaNoData;
    const Sentence& sentence = sentences_[published_];
    int32_t value = 0;
    if (const int status = parseDegreesMinutes(sentence.fields[field], limit, value); status != 0)
        return status;
    // The parser yields magnitudes only; the sign comes from the first letter of the hemisphere
    // field.
    out = sentence.fields[hemisphereField][0] == negative ? -value : value;
    return 0;
}

int NmeaReader::getLatitude(int32_t& out)
{
    const SentenceKind& kind = sentenceKindOf(sentenceType_.load());
    return coordinate(kind.latitudeField, kind.latitudeField + 1, 'S', kMaxLatitude, out);
}

int NmeaReader::getLongitude(int32_t& out)
{
    const SentenceKind& kind = sentenceKindOf(sentenceType_.load());
    return coordinate(kind.longitudeField, kind.longitudeField + 1, 'W', kMaxLongitude, out);
}

int NmeaReader::getAltitude(int32_t& out)
{
    if (sentenceType_.load() != kNmeaGga)
        return kNmeaNoData;
    std::lock_guard lock(mutex_);
    if (published_ < 0)
        return kNmeaNoData;
    const Sentence& sentence = sentences_[published_];
    const char* c = sentence.fields[kGgaAltitudeField];
    if (*c == '\0')
        return kNmeaNoData;
    const bool minus = *c == '-';
    if (minus)
        ++c;
    // Tenths: the digits up to the first decimal; none reads as whole units.
    int64_t tenths = 0;
    bool point = false;
    bool decimal = false;
    for (; *c != '\0' && !decimal; ++c) {
        if (isNmeaDigit(*c)) {
            // A field holds at most 11 characters, so even after the factors 10 and 328 below the
            // value fits in 64 bits.
            tenths = tenths * 10 + (*c - '0');
            // The first digit after the point ends the loop, so further decimals are cut, not
            // rounded: "46.97" gives 469.
            decimal = point;
        } else if (*c == '.' && !point) {
            point = true;
        } else {
            return kNmeaBadDigit;
        }
    }
    if (!decimal)
        tenths *= 10;
    if (minus)
        tenths = -tenths;
    const char unit = sentence.fields[kGgaAltitudeUnitField][0];
    const char wanted = static_cast<char>(altitudeUnit_);
    // Integer arithmetic at 3.28 feet to the metre: "545.4" metres is 5454 tenths, and 5454 * 328
    // / 100 gives 17889 tenths of a foot, with the rest cut off.
    if (unit == 'M' && wanted == 'F')
        tenths = tenths * 328 / 100;
    else if (unit == 'F' && wanted == 'M')
        tenths = tenths * 100 / 328;
    else if (unit != wanted)
        return kNmeaNoSuchUnit;
    // Checked after the conversion, because it is the converted number that has to fit the 32-bit
    // result.
    if (tenths > kMaxAltitude || tenths < -kMaxAltitude)
        return kNmeaBadDigit;
    out = static_cast<int32_t>(tenths);
    return 0;
}

int NmeaReader::getInfo(int item) const
{
    switch (item) {
    case 1:
        return versionNumber(kVersionAt);
    case 2:
        return versionNumber(kBuildAt);
    case 3:
    case 4:
    case 5:
        // Items 3 to 5 skip the leading zero of "0110" and give 1, 1 and 0.
        return versionDigit(kVersionText[kVersionAt + item - 2]);
    case 11:
        // This load pairs with the release in feed: whoever sees a byte counted also sees what its
        // line published.
        return static_cast<int>(bytes_.load());
    case 12:
        return static_cast<int>(lines_.load());
    case 13:
        return static_cast<int>(publications_.load());
    case 14:
    case 15: {
        std::lock_guard lock(mutex_);
        if (published_ < 0)
            return 0;
        const Sentence& sentence = sentences_[published_];
        return static_cast<int>(item == 14 ? sentence.flags : sentence.lineNumber);
    }
    case 16:
        return static_cast<int>(exits_.load());
    case 17:
        return static_cast<int>(dropped_.load());
    case 18:
        return static_cast<int>(skipped_.load());
    default:
        return kNmeaNoSuchParameter;
    }
}
