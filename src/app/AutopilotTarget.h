// Flying the autopilot to a target written into the settings: the geocoder's
// result and each stop of the idle tour set root.export.autopilot and start
// the flight at once. Main thread only.
#pragma once

class mwValue;

struct AutopilotTarget {
    double longitude = 0; // degrees
    double latitude = 0; // degrees
    double altitude = 0;
    double attitude = 0;
    double rotatude = 0;
};

// Writes the target under root.export.autopilot (each with change
// notification), .velocitude from root.velocities.autoPilot, and flies. The
// written values are taken as consumed: navigation's per-pass check would
// miss a write made later in the pass that consumed them, and would restart
// the flight on a write it sees.
void flyAutopilotToTarget(mwValue* root, const AutopilotTarget& target);
