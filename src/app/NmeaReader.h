// The NMEA 0183 reader of a GPS receiver on a serial port. open starts a
// reader thread that assembles lines, splits the sentences of one chosen type
// into fields and publishes each into one of two buffers under a mutex, so
// the main thread always reads the fields of one whole sentence; hold(true)
// keeps the published one in place while a group of fields is read.
//
// What the line gives is untrusted: a line is at most 128 characters (a
// longer one is dropped whole and reading resyncs at the next LF), a field at
// most 11 (longer ones are cut), coordinates and altitudes are range-checked
// and every accessor returns a status beside its value, so a failure never
// reads as a coordinate south or west.
//
// Threads: feed runs on the reader thread (or a test's); every other method
// on the thread that opened the reader. close stops the thread and joins it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

// Status codes (0 success). The serial layer's codes (-1 .. -105) pass through.
constexpr int kNmeaAlreadyOpen = -501;
constexpr int kNmeaNotOpen = -502;
constexpr int kNmeaThreadFailed = -503;
constexpr int kNmeaNoSuchField = -504;
constexpr int kNmeaNoSuchParameter = -505;
constexpr int kNmeaNoSuchSentence = -506;
constexpr int kNmeaBadDigit = -507;
constexpr int kNmeaNoData = -508;
constexpr int kNmeaNoSuchUnit = -509;
constexpr int kNmeaNotAttached = -603;

// Sentence types (option 51).
constexpr int kNmeaRaw = 100; // every line published whole, no fields
constexpr int kNmeaRmc = 101;
constexpr int kNmeaGga = 102;
constexpr int kNmeaGll = 103;
constexpr int kNmeaGsv = 104;

// Options of setOption.
constexpr int kNmeaOptionSentence = 51;
constexpr int kNmeaOptionAltitudeUnit = 52;
constexpr int kNmeaOptionSecondUnit = 53;
constexpr int kNmeaOptionBaud = 101;
constexpr int kNmeaOptionParity = 102;
constexpr int kNmeaOptionStopBits = 103;
constexpr int kNmeaOptionDataBits = 104;

constexpr int kNmeaLineLength = 128; // NMEA's own limit is 82; receivers pad
constexpr int kNmeaFieldCount = 19;
constexpr int kNmeaFieldLength = 11;

// Hundredths of a degree, clockwise from north, of point B as seen from
// point A; coordinates in 1/60000 degree. 0 for equal points.
int nmeaBearing(int32_t latitudeA, int32_t longitudeA, int32_t latitudeB, int32_t longitudeB);

class NmeaReader {
public:
    NmeaReader();
    ~NmeaReader(); // closes
    NmeaReader(const NmeaReader&) = delete;
    NmeaReader& operator=(const NmeaReader&) = delete;

    // Required before getField.
    void attach() { attached_ = true; }
    // Opens serial port index port with the line options and starts the
    // reader thread: 0 or a status.
    int open(int port);
    // Stops and joins the reader thread and closes the port; 0.
    int close();
    bool isOpen() const { return open_; }
    // The options table: the stored value of 51-53 and 101, the current
    // setting of 102-104, or a status.
    int setOption(int option, int value);
    // Holds or releases publication; 1.
    int hold(bool held);

    // Field index of the published sentence into out: the sentence's read
    // count after this read (1 for the first), 0 and an empty out when none
    // is published, kNmeaNotAttached or kNmeaNoSuchField.
    int getField(int index, std::string& out);
    // 1/60000 degree, north and east positive: 0 or kNmeaNoData (no
    // sentence, a type without coordinates, an empty field) or kNmeaBadDigit.
    int getLatitude(int32_t& out);
    int getLongitude(int32_t& out);
    // Tenths of the unit of option 52 (GGA only): 0 or a status.
    int getAltitude(int32_t& out);
    // 1 version (0x110), 2 build, 3-5 the version's digits, 11 bytes and 12
    // lines received, 13 publications, 14 the published sentence's flag word
    // and 15 its line number (0 when none), 16 reader exits, 17 over-long
    // lines dropped, 18 publications skipped while held; kNmeaNoSuchParameter
    // else. The reader thread exits only when closed.
    int getInfo(int item) const;

    // The reader thread's input: bytes as the port gave them.
    void feed(const char* bytes, size_t count);

private:
    struct Sentence {
        uint32_t readCount = 0;
        uint32_t lineNumber = 0;
        char text[kNmeaLineLength + 1] = {};
        uint32_t flags = 0;
        char fields[kNmeaFieldCount][kNmeaFieldLength + 1] = {};
    };

    void readerLoop();
    void endLine();
    void publishLocked();
    int coordinate(int field, int hemisphereField, char negative, int32_t limit, int32_t& out);

    mutable std::mutex mutex_; // guards sentences_, filling_, published_, held_
    Sentence sentences_[2];
    int filling_ = 0;
    int published_ = -1; // none
    bool held_ = false;

    // The line under construction: the reader thread's alone.
    char line_[kNmeaLineLength + 1] = {};
    int lineLength_ = 0;
    bool overlong_ = false;

    std::atomic<int> sentenceType_ { kNmeaRmc };
    int altitudeUnit_ = 'M';
    int secondUnit_ = 'M';
    int baud_ = 4800;
    int parity_ = 0;
    int stopBits_ = 0;
    int dataBits_ = 8;

    bool attached_ = false;
    bool open_ = false;
    int port_ = -1;
    std::thread thread_;
    std::mutex stopMutex_;
    std::condition_variable stopSignal_;
    std::atomic<bool> stopping_ { false };

    std::atomic<uint32_t> bytes_ { 0 };
    std::atomic<uint32_t> lines_ { 0 };
    std::atomic<uint32_t> publications_ { 0 };
    std::atomic<uint32_t> skipped_ { 0 };
    std::atomic<uint32_t> exits_ { 0 };
    std::atomic<uint32_t> dropped_ { 0 };
};
