// The reader's line assembly, sentence fields and conversions, fed directly
// (the reader thread's input) so every case is one sentence and its answer.
#include "app/NmeaReader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// The GGA and RMC samples name the same spot, 48 degrees 7.038 minutes north and 11 degrees 31
// minutes east, so both must read as 2887038 and 691000 although the position sits one field later
// in RMC. The GLL sample has another position, west of Greenwich and with only two decimals.
constexpr const char* kGga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";
constexpr const char* kRmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";
constexpr const char* kGll = "$GPGLL,4916.45,N,12311.12,W,225444,A,*1D";

// GoogleTest builds a fresh fixture for each test, so the counters behind getInfo start from zero
// and can be compared exactly. Within one test the options and the last published sentence stay
// from row to row.
class NmeaReaderTest : public ::testing::Test {
protected:
    // Without attach the field reads answer kNmeaNotAttached, whatever was fed.
    NmeaReaderTest() { reader.attach(); }
    // Takes the text without its line end and adds CR LF. Those two bytes count in getInfo(11) but
    // not towards the length limit of a line.
    void line(std::string_view text)
    {
        const std::string bytes = std::string(text) + "\r\n";
        reader.feed(bytes.data(), bytes.size());
    }
    // Drops the answer of getField, which is a running count or an error code. A test that is
    // about that answer calls getField itself. A read through here still adds to the count.
    std::string field(int index)
    {
        std::string out;
        reader.getField(index, out);
        return out;
    }
    // A GGA sentence with the given position, altitude and fix quality.
    static std::string gga(std::string_view latitude, std::string_view north, std::string_view longitude,
        std::string_view east, std::string_view altitude = "545.4", std::string_view unit = "M",
        std::string_view quality = "1")
    {
        // The checksum stays 47 whatever the other fields hold. The tests expect these sentences
        // to be published all the same, so the reader must not reject a line because its checksum
        // does not match.
        return "$GPGGA,123519," + std::string(latitude) + "," + std::string(north) + "," + std::string(longitude) + ","
            + std::string(east) + "," + std::string(quality) + ",08,0.9," + std::string(altitude) + ","
            + std::string(unit) + ",46.9,M,,*47";
    }

    NmeaReader reader;
};

TEST_F(NmeaReaderTest, CoordinatesComeWithAStatusBesideThem)
{
    // Values are thousandths of a minute, negative for south and west: 4807.038 N is 48 * 60000 +
    // 7 * 1000 + 38 = 2887038. Latitude has two digits of degrees and longitude three, so
    // 01131.000 E is 11 * 60000 + 31000 = 691000. The limits of 90 and 180 degrees are themselves
    // valid.
    struct Case {
        const char* text;
        const char* hemisphere;
        bool latitude;
        int status;
        int32_t value;
    } cases[] = {
        { "4807.038", "N", true, 0, 2887038 },
        { "4807.5", "N", true, 0, 2887500 },
        { "4807.03845", "N", true, 0, 2887038 }, // read to the third decimal
        { "4807", "N", true, 0, 2887000 }, // whole minutes
        { "4807.038", "S", true, 0, -2887038 },
        // Half a thousandth of a minute south: the value that was once the
        // code for a bad digit, now a coordinate like any other.
        { "0000.507", "S", true, 0, -507 },
        { "0000.508", "S", true, 0, -508 },
        { "9000.000", "N", true, 0, 5400000 },
        { "9000.001", "N", true, kNmeaBadDigit, 0 },
        { "4875.000", "N", true, kNmeaBadDigit, 0 }, // 75 minutes
        { "48x7.038", "N", true, kNmeaBadDigit, 0 },
        { "48.07.03", "N", true, kNmeaBadDigit, 0 },
        { "", "N", true, kNmeaNoData, 0 },
        { "01131.000", "E", false, 0, 691000 },
        { "01131.000", "W", false, 0, -691000 },
        { "18000.000", "W", false, 0, -10800000 },
        { "18000.001", "E", false, kNmeaBadDigit, 0 },
        { "99999999999", "E", false, kNmeaBadDigit, 0 },
    };
    // The sentence type must be chosen before a line is fed, since a line of another type is not
    // published. An accepted option is answered with its own value.
    ASSERT_EQ(reader.setOption(kNmeaOptionSentence, kNmeaGga), kNmeaGga);
    for (const Case& c : cases) {
        // The coordinate under test goes into its own slot while the other one stays valid, so one
        // table serves both directions.
        line(c.latitude ? gga(c.text, c.hemisphere, "01131.000", "E") : gga("4807.038", "N", c.text, c.hemisphere));
        int32_t value = 0;
        const int status = c.latitude ? reader.getLatitude(value) : reader.getLongitude(value);
        EXPECT_EQ(status, c.status) << c.text << " " << c.hemisphere;
        // On an error the value has no meaning here, and the 0 in those rows is only a filler.
        if (status == 0) {
            EXPECT_EQ(value, c.value) << c.text << " " << c.hemisphere;
        }
    }
}

TEST_F(NmeaReaderTest, AltitudeInTenthsOfTheWantedUnit)
{
    // Results are whole tenths with the remainder cut off, not rounded. The feet rows fit a factor
    // of 3.28: 5454 * 3.28 = 17889.12 gives 17889, and 5454 / 3.28 = 1662.8 gives 1662. A finer
    // factor such as 3.28084 would give 17893 and break the first of them.
    struct Case {
        const char* text;
        const char* unit;
        char wanted;
        int status;
        int32_t value;
    } cases[] = {
        { "545.4", "M", 'M', 0, 5454 }, { "545.4", "M", 'F', 0, 17889 }, { "545.4", "F", 'M', 0, 1662 },
        { "545.4", "F", 'F', 0, 5454 }, { "545.47", "M", 'M', 0, 5454 }, // the first decimal only
        { "545", "M", 'M', 0, 5450 }, { "-12.5", "M", 'M', 0, -125 }, { "", "M", 'M', kNmeaNoData, 0 },
        { "5x5.4", "M", 'M', kNmeaBadDigit, 0 }, { "545.4", "K", 'M', kNmeaNoSuchUnit, 0 },
        { "545.4", "", 'M', kNmeaNoSuchUnit, 0 },
        { "9999999999", "M", 'F', kNmeaBadDigit, 0 }, // would overflow on the way to feet
    };
    ASSERT_EQ(reader.setOption(kNmeaOptionSentence, kNmeaGga), kNmeaGga);
    for (const Case& c : cases) {
        // The wanted unit stays set in the shared reader, so each row sets it anew. Otherwise a
        // row would be converted to the unit of the row before it.
        ASSERT_EQ(reader.setOption(kNmeaOptionAltitudeUnit, c.wanted), c.wanted);
        line(gga("4807.038", "N", "01131.000", "E", c.text, c.unit));
        int32_t value = 0;
        EXPECT_EQ(reader.getAltitude(value), c.status) << c.text << c.unit << " as " << c.wanted;
        if (c.status == 0) {
            EXPECT_EQ(value, c.value) << c.text << c.unit << " as " << c.wanted;
        }
    }
}

TEST_F(NmeaReaderTest, EachSentenceTypeHasItsFields)
{
    // Fields count from 0 after the sentence name, and empty ones keep their place. GGA has
    // fourteen before the star, two of them empty, so its checksum is field 14. GLL west reads
    // -(123 * 60000 + 11120) = -7391120. RMC and GLL carry no altitude, which is answered with
    // kNmeaNoData rather than 0.
    struct Case {
        int type;
        const char* text;
        int32_t latitude;
        int32_t longitude;
        int checksumField;
        const char* checksum;
        int altitudeStatus;
    } cases[] = {
        { kNmeaGga, kGga, 2887038, 691000, 14, "47", 0 },
        { kNmeaRmc, kRmc, 2887038, 691000, 11, "6A", kNmeaNoData },
        { kNmeaGll, kGll, 2956450, -7391120, 7, "1D", kNmeaNoData },
    };
    for (const Case& c : cases) {
        ASSERT_EQ(reader.setOption(kNmeaOptionSentence, c.type), c.type);
        line(c.text);
        int32_t latitude = 0, longitude = 0, altitude = 0;
        EXPECT_EQ(reader.getLatitude(latitude), 0) << c.text;
        EXPECT_EQ(reader.getLongitude(longitude), 0) << c.text;
        EXPECT_EQ(latitude, c.latitude) << c.text;
        EXPECT_EQ(longitude, c.longitude) << c.text;
        EXPECT_EQ(field(c.checksumField), c.checksum) << c.text; // the checksum is one more field
        EXPECT_EQ(reader.getAltitude(altitude), c.altitudeStatus) << c.text;
    }
    ASSERT_EQ(reader.setOption(kNmeaOptionSentence, kNmeaGga), kNmeaGga);
    line(kGga);
    // Field 13 is empty in the sentence itself. Field 18 lies beyond its last field but is still a
    // valid index, so it reads as empty text and is no error.
    for (const auto& [index, text] : { std::pair { 0, "123519" }, std::pair { 5, "1" }, std::pair { 8, "545.4" },
             std::pair { 9, "M" }, std::pair { 13, "" }, std::pair { 18, "" } })
        EXPECT_EQ(field(index), text) << index;
    // Satellites in view carry no position.
    ASSERT_EQ(reader.setOption(kNmeaOptionSentence, kNmeaGsv), kNmeaGsv);
    line("$GPGSV,2,1,08,01,40,083,46*75");
    int32_t value = 0;
    EXPECT_EQ(field(0), "2");
    EXPECT_EQ(reader.getLatitude(value), kNmeaNoData);
}

TEST_F(NmeaReaderTest, OnlySentencesOfTheChosenTypeArePublished)
{
    ASSERT_EQ(reader.setOption(kNmeaOptionSentence, kNmeaGga), kNmeaGga);
    line(kRmc);
    line(kGll);
    EXPECT_EQ(reader.getInfo(12), 2); // lines
    EXPECT_EQ(reader.getInfo(13), 0); // publications
    std::string out = "stale";
    // Before the first publication a valid index answers 0, not an error, and the caller's string
    // is cleared rather than left with its old text.
    EXPECT_EQ(reader.getField(0, out), 0);
    EXPECT_EQ(out, "");
    int32_t value = 0;
    EXPECT_EQ(reader.getLatitude(value), kNmeaNoData);
    line(kGga);
    EXPECT_EQ(reader.getInfo(13), 1);
    EXPECT_EQ(reader.getInfo(15), 3); // the line that filled it
    line(kRmc); // the published GGA stays
    EXPECT_EQ(field(0), "123519");
    EXPECT_EQ(reader.getLatitude(value), 0);
}

TEST_F(NmeaReaderTest, HeldSentencesAreCountedAsSkipped)
{
    ASSERT_EQ(reader.setOption(kNmeaOptionSentence, kNmeaGga), kNmeaGga);
    line(gga("4807.038", "N", "01131.000", "E"));
    EXPECT_EQ(reader.hold(true), 1);
    line(gga("4907.038", "N", "01131.000", "E"));
    line(gga("5007.038", "N", "01131.000", "E"));
    int32_t latitude = 0;
    ASSERT_EQ(reader.getLatitude(latitude), 0);
    EXPECT_EQ(latitude, 2887038);
    EXPECT_EQ(reader.getInfo(13), 1);
    EXPECT_EQ(reader.getInfo(18), 2);
    reader.hold(false);
    // The sentences skipped under hold are not delivered late: the next one fed after the release
    // is the second publication.
    line(gga("5107.038", "N", "01131.000", "E"));
    ASSERT_EQ(reader.getLatitude(latitude), 0);
    EXPECT_EQ(latitude, 51 * 60000 + 7038);
    EXPECT_EQ(reader.getInfo(13), 2);
}

TEST_F(NmeaReaderTest, FieldReadsCountPerSentence)
{
    NmeaReader detached;
    std::string out;
    EXPECT_EQ(detached.getField(0, out), kNmeaNotAttached);
    ASSERT_EQ(reader.setOption(kNmeaOptionSentence, kNmeaGga), kNmeaGga);
    // Valid indexes run from 0 to 18, and the index is checked even when nothing has been
    // published yet.
    EXPECT_EQ(reader.getField(19, out), kNmeaNoSuchField);
    EXPECT_EQ(reader.getField(-1, out), kNmeaNoSuchField);
    line(kGga);
    // The count covers reads of any field of the current sentence, so field 5 answers 2 after
    // field 0 answered 1. A new publication starts it again at 1, even when its text is the same,
    // which lets a caller notice fresh data.
    EXPECT_EQ(reader.getField(0, out), 1);
    EXPECT_EQ(reader.getField(5, out), 2);
    line(kGga);
    EXPECT_EQ(reader.getField(5, out), 1);
}

TEST_F(NmeaReaderTest, AnOverlongLineIsDroppedAndReadingGoesOn)
{
    ASSERT_EQ(reader.setOption(kNmeaOptionSentence, kNmeaGga), kNmeaGga);
    line(kGga);
    // A GGA of 129 characters with a position of its own: dropped whole,
    // never cut into a sentence that looks whole.
    std::string longLine = gga("0107.038", "S", "01131.000", "E");
    // Commas before the star add empty fields, so the line grows while its position stays
    // readable. The sentence must be shorter than 129 to begin with, or the unsigned subtraction
    // would wrap.
    longLine.insert(longLine.find("*"), std::string(129 - longLine.size(), ','));
    ASSERT_EQ(longLine.size(), 129u);
    line(longLine);
    line(std::string(5000, 'x')); // a device that sends no line ends for a while
    // The 5000 characters count as one dropped line, not as several pieces, which makes two with
    // the GGA before it.
    EXPECT_EQ(reader.getInfo(17), 2);
    int32_t latitude = 0;
    ASSERT_EQ(reader.getLatitude(latitude), 0);
    EXPECT_EQ(latitude, 2887038);
    // At 128 characters a line is whole; a field longer than 11 is cut.
    std::string full = gga("0107.038", "S", "01131.000", "E", "545.4", "M", "1");
    full.replace(full.find("123519"), 6, "12345678901234");
    // The padding is computed after the longer time field went in, because that replacement adds
    // eight characters to the line.
    full.insert(full.find("*"), std::string(128 - full.size(), ','));
    ASSERT_EQ(full.size(), 128u);
    line(full);
    EXPECT_EQ(field(0), "12345678901");
    // The cut time field must not shift the ones behind it: 0107.038 S still reads as one degree
    // and 7.038 minutes, 60000 + 7038 = 67038, negated.
    ASSERT_EQ(reader.getLatitude(latitude), 0);
    EXPECT_EQ(latitude, -(67 * 1000 + 38));
    // Fields past the nineteenth are ignored.
    line("$GPGGA,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20");
    EXPECT_EQ(field(18), "18");
}

TEST_F(NmeaReaderTest, NoiseIsReadAsSevenBitText)
{
    ASSERT_EQ(reader.setOption(kNmeaOptionSentence, kNmeaGga), kNmeaGga);
    // The closing line feed ends the noise as a line of its own. Without it the noise would run
    // into the sentence that follows and spoil it.
    const char noise[] = { '\0', '\x01', '\xff', ',', '*', '\r', '\x80', '$', 'G', '\n' };
    // The length has to be passed, since the first byte is a NUL and would end a C string.
    reader.feed(noise, sizeof noise);
    // Bytes above 0x7F lose their high bit: 0xC7 0xD0 ... reads "$GPGGA".
    std::string shifted = gga("4807.038", "N", "01131.000", "E");
    for (char& c : shifted)
        c = static_cast<char>(c | 0x80);
    line(shifted);
    int32_t latitude = 0;
    ASSERT_EQ(reader.getLatitude(latitude), 0);
    EXPECT_EQ(latitude, 2887038);
    EXPECT_EQ(reader.getInfo(11), static_cast<int>(sizeof noise + shifted.size() + 2));
}

TEST_F(NmeaReaderTest, OptionsAndVersionItems)
{
    // The rows run in order on one reader. A sentence type or unit it does not know gives an error
    // code, while a serial setting out of range answers the value still in force. So parity 7
    // answers 0 before 2 is accepted, and 4 data bits answers 8 before 7 is.
    struct Option {
        int option;
        int value;
        int answer;
    } options[] = {
        { kNmeaOptionSentence, 99, kNmeaNoSuchSentence },
        { kNmeaOptionSentence, 105, kNmeaNoSuchSentence },
        { kNmeaOptionSentence, kNmeaGll, kNmeaGll },
        { kNmeaOptionAltitudeUnit, 'F', 'F' },
        { kNmeaOptionAltitudeUnit, 'N', kNmeaNoSuchUnit },
        { kNmeaOptionSecondUnit, 'S', 'S' },
        { kNmeaOptionSecondUnit, 'T', kNmeaNoSuchUnit },
        { kNmeaOptionBaud, 4, 4 },
        { kNmeaOptionParity, 7, 0 }, // out of range: unchanged
        { kNmeaOptionParity, 2, 2 },
        { kNmeaOptionStopBits, 3, 0 },
        { kNmeaOptionDataBits, 4, 8 },
        { kNmeaOptionDataBits, 7, 7 },
        { 200, 1, kNmeaNoSuchParameter },
    };
    for (const Option& o : options)
        EXPECT_EQ(reader.setOption(o.option, o.value), o.answer) << o.option << " " << o.value;
    // Nothing was fed or opened here, so items 14 to 16 are still 0. Items 0 and 6 do not exist
    // and answer with an error code.
    const std::pair<int, int> items[] = { { 1, 0x110 }, { 2, 4 }, { 3, 1 }, { 4, 1 }, { 5, 0 },
        { 6, kNmeaNoSuchParameter }, { 0, kNmeaNoSuchParameter }, { 14, 0 }, { 15, 0 }, { 16, 0 } };
    for (const auto& [item, answer] : items)
        EXPECT_EQ(reader.getInfo(item), answer) << item;
}

TEST(NmeaBearing, ClockwiseFromNorthOfBAsSeenFromA)
{
    // One degree is 60 minutes of 1000 thousandths, the unit the reader gives its coordinates in.
    // Bearings are in hundredths of a degree, so 27000 is due west. In the date line row 17970 *
    // 600 is 179.7 degrees: B is 0.6 degrees to the east, while a plain difference of the
    // longitudes would point west.
    constexpr int32_t kDegree = 60000;
    struct Case {
        int32_t latitudeA, longitudeA, latitudeB, longitudeB;
        int bearing;
    } cases[] = {
        { 48 * kDegree, 11 * kDegree, 47 * kDegree, 11 * kDegree, 18000 }, // A a degree north of B
        { 0, 11 * kDegree, 0, 10 * kDegree, 27000 }, // A a degree east of B on the equator
        { 47 * kDegree, 11 * kDegree, 48 * kDegree, 11 * kDegree, 0 },
        { 0, 10 * kDegree, 0, 11 * kDegree, 9000 },
        { 5, 5, 5, 5, 0 }, // the same point
        // Across the date line, B lies east of A.
        { 0, 17970 * 600, 0, -17970 * 600, 9000 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(nmeaBearing(c.latitudeA, c.longitudeA, c.latitudeB, c.longitudeB), c.bearing)
            << c.latitudeA << "," << c.longitudeA << " to " << c.latitudeB << "," << c.longitudeB;
}

} // namespace
