/*
 * Polls a serial GPS on a repeating timer and steers the autopilot camera to each new fix. The
 * start function stores the settings root, makes the one receiver and opens its port, and arms the
 * timer only if that worked and tracking is enabled. On each tick the receiver checks the reader's
 * latest sentence and, if it is a new usable fix, shifts the last position to the previous one,
 * derives the heading and appends a track line. The callback then turns the stored integers into
 * degrees for the view target and arms the next tick. Receiver and root are shared through two
 * file-level variables, which the stop function clears after cancelling the timer.
 */
#include "app/GpsReceiver.h"

#include "app/AppSettings.h"
#include "app/UiFacade.h"
#include "common/base/Clock.h"
#include "common/base/Log.h"
#include "common/base/SystemWrappers.h"
#include "navigation/Autopilots.h"
#include "navigation/Cameras.h"
#include "navigation/ViewTarget.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

constexpr char16_t kGpsTimerName[] = u"GPSTracking";
constexpr int kQualityField = 5; // GGA: 0 no fix, 1 GPS, 2 differential, ...
// Positions are whole numbers of 1/60000 degree, so a stored 2850000 divides to 47.5 degrees.
constexpr double kUnitsPerDegree = 60000.0;
constexpr double kMinPollSeconds = 0.1;
constexpr double kMaxPollSeconds = 86400.0;

std::unique_ptr<mwGpsReceiver> gTrackingReceiver;
mwValue* gTrackingRoot = nullptr;

// The receiver test comes first because the root is only set while a receiver exists; before
// start-up and after shutdown no setting is read.
bool gpsTrackingOn()
{
    return gTrackingReceiver != nullptr && gTrackingReceiver->active
        && settingNumber(gTrackingRoot, u"gps.enable", 0) != 0;
}

// The interval is read again for each arming, so a changed gps.pollInterval takes effect from the
// following tick without a restart.
void armGpsTimer()
{
    setNamedTimer(kGpsTimerName, gpsPollDelayMilliseconds(settingNumber(gTrackingRoot, u"gps.pollInterval", 0.5)),
        onGpsTrackingTimer, nullptr);
}

// "%lf" without the locale: the log is read by other programs.
void appendTrackNumber(std::string& line, double value)
{
    // to_chars reports an error when the fixed form does not fit into the buffer; the line then
    // gets no digits instead of a partial number.
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    line.append(text, error == std::errc() ? end : text);
}

// The quality field of GGA as a number; 0 for anything else.
int fixQuality(const std::string& field)
{
    // The whole field has to be digits: "2" gives 2, while "2x" and an empty field give 0 and so
    // count as no fix.
    int quality = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), quality);
    return error == std::errc() && end == field.data() + field.size() ? quality : 0;
}

} // namespace

mwGpsReceiver::mwGpsReceiver(std::function<double()> seconds)
    : seconds_(seconds ? std::move(seconds) : std::function<double()>(getSeconds))
{
}

mwGpsReceiver::~mwGpsReceiver()
{
    // The reader is closed only when active, since open() has already closed it, or never opened
    // it, in the other cases.
    if (active)
        reader_.close();
    if (trackLog_ != nullptr)
        std::fclose(trackLog_);
}

bool mwGpsReceiver::open(int port, const std::u16string& logName)
{
    active = false;
    reader_.attach();
    // The settings count ports from 1 and the reader from 0, so port 1 is passed on as 0.
    if (const int status = reader_.open(port - 1); status != 0) {
        logPrintf(gErrorChannel, u"mwGpsReceiver: Failed to find a GPS on serial port %d (code %d): %s\n", port, status,
            gpsErrorText(status));
    } else {
        active = true;
        // An open port is of no use without GGA sentences, so a refused option closes it again and
        // the receiver ends up inactive.
        if (const int type = reader_.setOption(kNmeaOptionSentence, kNmeaGga); type < 0) {
            logPrintf(gErrorChannel, u"mwGpsReceiver: Failed to collect GPGGA info (code %d): %s\n", type,
                gpsErrorText(type));
            active = false;
            reader_.close();
        }
    }
    if (!logName.empty()) {
        // A second open() with a name replaces the running log; with an empty name the log already
        // open stays in use.
        if (trackLog_ != nullptr)
            std::fclose(trackLog_);
        trackLog_ = std::fopen(fileSystemPath(logName.c_str()).c_str(), "wb");
        if (trackLog_ == nullptr)
            logPrintf(gErrorChannel, u"mwGpsReceiver: cannot write the track log %s\n", logName.c_str());
    }
    return active;
}

bool mwGpsReceiver::update()
{
    if (!active)
        return false;
    // All fields from one sentence: nothing is published between the reads.
    reader_.hold(true);
    // Releases the hold on every way out of update(), including the early returns; a hold left on
    // would keep the reader from publishing later sentences.
    struct Release {
        NmeaReader& reader;
        ~Release() { reader.hold(false); }
    } release { reader_ };

    if (reader_.getInfo(11) == 0) {
        logPrintf(gErrorChannel, u"mwGpsReceiver: Received no data\n");
        return false;
    }
    std::string quality;
    // A negative result is an error code, 0 means there was no field to read, and only a positive
    // one goes on to the checks below.
    const int reads = reader_.getField(kQualityField, quality);
    if (reads < 0) {
        logPrintf(
            gErrorChannel, u"mwGpsReceiver: Failed to update position (code %d): %s\n", reads, gpsErrorText(reads));
        return false;
    }
    if (reads == 0) {
        logPrintf(gErrorChannel, u"mwGpsReceiver: no position (string \"%S\")\n", quality.c_str());
        return false;
    }
    // The sentence of the last fix, read again, is no new fix: a receiver
    // that went quiet must not keep the view flying to where it was.
    const int line = reader_.getInfo(15);
    if (line == lastLine_)
        return false;
    // Remembered before the quality and position checks, so a sentence that fails them is reported
    // once and then skipped until another line arrives.
    lastLine_ = line;
    // Quality 0 is a sentence without a fix: its position fields are empty
    // or stale, and must never read as 0 N 0 E.
    if (fixQuality(quality) < 1) {
        logPrintf(gErrorChannel, u"mwGpsReceiver: no position (string \"%S\")\n", quality.c_str());
        return false;
    }
    // The three values go into locals first; if one of them cannot be read, the members still hold
    // the last complete fix.
    int32_t newLatitude = 0, newLongitude = 0, newAltitude = 0;
    int status = reader_.getLatitude(newLatitude);
    if (status == 0)
        status = reader_.getLongitude(newLongitude);
    if (status == 0)
        status = reader_.getAltitude(newAltitude);
    if (status != 0) {
        logPrintf(
            gErrorChannel, u"mwGpsReceiver: Failed to update position (code %d): %s\n", status, gpsErrorText(status));
        return false;
    }
    previousLatitude = latitude;
    previousLongitude = longitude;
    latitude = newLatitude;
    longitude = newLongitude;
    altitude = newAltitude;
    // The first fix has no predecessor, so it becomes its own. Otherwise the heading would be
    // measured from 0 N 0 E. When two fixes are equal the heading keeps its last value, as a
    // standstill has no direction.
    if (firstFix_) {
        previousLatitude = latitude;
        previousLongitude = longitude;
        firstFix_ = false;
    }
    // The direction of travel: the new fix as seen from the previous one.
    if (latitude != previousLatitude || longitude != previousLongitude)
        heading = nmeaBearing(previousLatitude, previousLongitude, latitude, longitude);
    logPosition();
    return true;
}

void mwGpsReceiver::logPosition()
{
    if (trackLog_ == nullptr)
        return;
    std::string line;
    // Scales the integers to degrees and metres: heading 9050 is written as 90.500000 and altitude
    // 1234 as 123.400000.
    for (const double value :
        { seconds_(), latitude / kUnitsPerDegree, longitude / kUnitsPerDegree, heading * 0.01, altitude * 0.1 }) {
        if (!line.empty())
            line += ' ';
        appendTrackNumber(line, value);
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), trackLog_);
    std::fflush(trackLog_); // a track is read while it grows
}

const char16_t* gpsErrorText(int code)
{
    switch (code) {
    case -103:
        return u"Port access is denied";
    case -501:
        return u"Port is already open";
    case -502:
        return u"Port is not open";
    case -503:
        return u"Error starting thread";
    case -504:
        return u"No such field";
    case -505:
        return u"No such parameter";
    case -506:
        return u"No such sentence type";
    case -507:
        return u"Bad digit found";
    case -508:
        return u"No data is available";
    case -509:
        return u"No such unit";
    case -510:
        return u"No data stream";
    case -512:
        return u"Internal error";
    case -513:
        return u"Buffer is too small";
    case -601:
        return u"Cannot attach DLL";
    case -602:
        return u"DLL Already attached";
    case -603:
        return u"Not attached";
    default:
        return u"Undefined error";
    }
}

// Brings the setting into range before the conversion: 0.5 gives 500 ms, 0 gives 100 ms and 100000
// gives 86400000 ms, which still fits 32 bits. An infinite value is treated like NaN and gives the
// minimum, not a day.
uint32_t gpsPollDelayMilliseconds(double seconds)
{
    // A negative delay would wrap to weeks and a tiny one would poll the
    // port every millisecond.
    if (!std::isfinite(seconds) || seconds < kMinPollSeconds)
        seconds = kMinPollSeconds;
    if (seconds > kMaxPollSeconds)
        seconds = kMaxPollSeconds;
    return static_cast<uint32_t>(seconds * 1000.0);
}

void startGpsTracking(mwValue* root)
{
    gTrackingRoot = root;
    // Replacing the pointer destroys an earlier receiver, which closes its port before the new one
    // tries to open it.
    gTrackingReceiver = std::make_unique<mwGpsReceiver>();
    const int port = static_cast<int>(settingNumber(root, u"gps.port", 1));
    if (gTrackingReceiver->open(port, settingText(root, u"gps.filename")) && gpsTrackingOn())
        armGpsTimer();
}

void stopGpsTracking()
{
    // The timer goes first so that no tick is pending when the receiver and the root are gone.
    cancelNamedTimer(kGpsTimerName);
    gTrackingReceiver.reset();
    gTrackingRoot = nullptr;
}

mwGpsReceiver* gpsReceiver()
{
    return gTrackingReceiver.get();
}

void onGpsTrackingTimer(const std::u16string&, void*)
{
    if (gTrackingReceiver == nullptr)
        return;
    logPrintf(gNoticeChannel, u"GPS TRACKING!\n");
    if (gTrackingReceiver->update()) {
        ViewTarget target;
        target.setLongitude(gTrackingReceiver->longitude / kUnitsPerDegree);
        target.setLatitude(gTrackingReceiver->latitude / kUnitsPerDegree);
        // Range and heading are set on the target only when the settings ask for them; a
        // model.altitude of 0 or less leaves the range unset.
        if (const double range = settingNumber(gTrackingRoot, u"model.altitude", 0); range > 0)
            target.setRange(range);
        if (settingNumber(gTrackingRoot, u"gps.enableHeading", 0) != 0)
            target.setHeading(gTrackingReceiver->heading * 0.01);
        target.setFlags(false, true, false);
        if (mwTrackballAutopilotMotion* autopilot = cameras().autopilotCamera; autopilot != nullptr) {
            autopilot->activate();
            autopilot->flyTo(target, settingNumber(gTrackingRoot, u"export.autopilot.velocitude", 0));
            setSettingNumber(gTrackingRoot, u"model.draw", 1);
        }
    }
    // Runs whether or not there was a new fix, so a missed sentence does not end tracking.
    // Clearing gps.enable does: the next tick still runs, then none is armed.
    if (gpsTrackingOn())
        armGpsTimer();
}
