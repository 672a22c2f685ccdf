// Globals the main loop keeps for the subsystems below the shell: the length
// of the current frame and the factor from metres to earth radii. Main thread
// only; tests set both directly (no clock is read here).
#pragma once

// Length of the current frame in seconds (at most twice the previous step
// and at most 0.2 s; the main loop measures it before the application step).
extern double frameStep;

// 0.001 / root.model.radius (kilometres), set at start-up; 1.0 until then.
extern float metresToRadii;
