// Feeds arbitrary bytes to the NMEA reader as a serial line would, then asks
// for everything a receiver asks for. The first byte picks the sentence type
// and the altitude unit; the rest arrives in pieces of varying size. Every
// coordinate that reads must lie on the globe, every field within its
// storage, and the reader's counts must agree with what it was given.
#include "app/NmeaReader.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    NmeaReader reader;
    reader.attach();
    reader.setOption(kNmeaOptionSentence, kNmeaRaw + data[0] % 5);
    reader.setOption(kNmeaOptionAltitudeUnit, (data[0] & 0x80) != 0 ? 'F' : 'M');
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    size_t left = size - 1;
    size_t piece = 1;
    while (left > 0) {
        const size_t count = piece < left ? piece : left;
        reader.feed(bytes, count);
        bytes += count;
        left -= count;
        piece = piece * 3 % 97 + 1;
        reader.hold(piece % 2 == 0);
    }
    reader.hold(false);
    int32_t value = 0;
    if (reader.getLatitude(value) == 0 && (value > 90 * 60000 || value < -90 * 60000))
        std::abort();
    if (reader.getLongitude(value) == 0 && (value > 180 * 60000 || value < -180 * 60000))
        std::abort();
    reader.getAltitude(value);
    std::string field;
    for (int index = 0; index < kNmeaFieldCount; ++index) {
        if (reader.getField(index, field) < 0 || field.size() > kNmeaFieldLength)
            std::abort();
    }
    if (reader.getInfo(11) != static_cast<int>(size - 1) || reader.getInfo(15) > reader.getInfo(12)
        || reader.getInfo(13) > reader.getInfo(12))
        std::abort();
    nmeaBearing(static_cast<int32_t>(size) * 977, -static_cast<int32_t>(size) * 31, value, 0);
    return 0;
}
