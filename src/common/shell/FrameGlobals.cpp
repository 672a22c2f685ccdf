/*
 * Defines the two globals with neutral values: no time elapsed, no scaling.
 */
#include "common/shell/FrameGlobals.h"

double frameStep = 0.0;
float metresToRadii = 1.0f;
