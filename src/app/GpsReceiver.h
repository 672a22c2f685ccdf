// Following a GPS receiver: mwGpsReceiver takes the latest GGA fix from the
// NMEA reader (which reads the serial port on its own thread) and keeps the
// last two fixes, the heading between them and a track log. Tracking is the
// self re-arming named timer "GPSTracking": each time it goes off, a new fix
// sends the autopilot there. Start-up starts it (the port is opened even when
// tracking is off) and shutdown stops it. Main thread only.
#pragma once

#include "app/NmeaReader.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

class mwValue;

class mwGpsReceiver {
public:
    // seconds: the clock of the track log's first column (null: getSeconds).
    explicit mwGpsReceiver(std::function<double()> seconds = nullptr);
    // Closes the reader when active and the track log.
    ~mwGpsReceiver();
    mwGpsReceiver(const mwGpsReceiver&) = delete;
    mwGpsReceiver& operator=(const mwGpsReceiver&) = delete;

    // Opens serial port number port (1 = the first) for GGA sentences; with
    // a log name the track log is created or emptied whatever the outcome.
    // Returns active.
    bool open(int port, const std::u16string& logName);
    // True when a new fix was taken: a sentence not seen before, with a fix
    // (quality 1 or more) and a position that reads.
    bool update();
    // Appends "seconds latitude longitude heading altitude" to the track log.
    void logPosition();
    NmeaReader& reader() { return reader_; }

    bool active = false;
    int32_t longitude = 0; // 1/60000 degree, east positive
    int32_t latitude = 0; // 1/60000 degree, north positive
    int32_t altitude = 0; // tenths of a metre
    int32_t previousLongitude = 0;
    int32_t previousLatitude = 0;
    int32_t heading = 0; // hundredths of a degree clockwise from north: the direction of travel

private:
    NmeaReader reader_;
    std::FILE* trackLog_ = nullptr;
    std::function<double()> seconds_;
    bool firstFix_ = true;
    int lastLine_ = 0; // the line number of the sentence of the last fix taken
};

// The text of a reader or serial status.
const char16_t* gpsErrorText(int code);
// The timer's delay for root.gps.pollInterval seconds: never under 0.1 s
// (negative, tiny or not a number), never over a day.
uint32_t gpsPollDelayMilliseconds(double seconds);

// Start-up: makes the receiver, opens it with root.gps.port and
// root.gps.filename and, when root.gps.enable is set and a GPS answered,
// arms "GPSTracking". Shutdown: cancels the timer and deletes the receiver.
void startGpsTracking(mwValue* root);
void stopGpsTracking();
// The receiver start-up made, or null.
mwGpsReceiver* gpsReceiver();
// The callback of "GPSTracking": flies the autopilot to a new fix and arms
// the timer again while tracking is on.
void onGpsTrackingTimer(const std::u16string& name, void* userValue);
