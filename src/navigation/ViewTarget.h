// ViewTarget: a request to fly the view somewhere, each number possibly the
// keep marker (the current value). KeyframePath: the path parameter t of the
// cameras that follow a path from 0 to 1, with its eased advance and the
// four key views of a spline. Main thread only.
#pragma once

#include "common/base/ViewRecord.h"

// The keep marker, compared bit for bit.
inline constexpr double kKeepMarker = -9999.9;
// True for the keep marker and for anything not finite: a view file or tour
// that writes NaN or infinity asks for nothing rather than poisoning the view.
bool isKept(double value);

class ViewTarget {
public:
    void setLongitude(double degrees) { longitude = degrees; }
    void setLatitude(double degrees) { latitude = degrees; }
    // Stores the range and its level 4 - log2(0.1 range).
    void setRange(double r);
    // Stores the level and its range 10 x 2^(4 - level).
    void setLevel(double l);
    void setTilt(double degrees) { tilt = degrees; }
    void setHeading(double degrees) { heading = degrees; }
    void setFlags(bool jumpFlag, bool modeFlag, bool hyperbolicFlag)
    {
        jump = jumpFlag;
        mode = modeFlag;
        hyperbolic = hyperbolicFlag;
    }

    double longitude = kKeepMarker; // degrees
    double latitude = kKeepMarker; // degrees
    double range = kKeepMarker; // earth radii
    double level = kKeepMarker;
    double tilt = kKeepMarker; // degrees
    double heading = kKeepMarker; // degrees
    bool jump = false; // raw path parameter, no lift
    bool mode = false; // apply at once
    bool hyperbolic = false; // carried, read by no autopilot
};

class KeyframePath {
public:
    virtual ~KeyframePath() = default;
    // The default asks for nothing: keysValid := false, false.
    virtual bool flyTo(const ViewTarget& target, double speed);
    // Keys from four targets; t := 0 when the middle two span a path, else 1.
    virtual void loadKeys(const ViewTarget& k0, const ViewTarget& k1, const ViewTarget& k2, const ViewTarget& k3);
    // t += frameStep x speed, slowed over the last 12 percent, snapped to 1.
    virtual void advance(double speed);

    double t = 1.0;
    ViewRecord keys[4] = { kNeutralViewRecord, kNeutralViewRecord, kNeutralViewRecord, kNeutralViewRecord };
    double knots[4] = { 0.0, 0.0, 0.0, 0.0 };
    bool keysValid = false;
};
