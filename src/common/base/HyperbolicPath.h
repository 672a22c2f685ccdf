// The fly-to path between two views follows a geodesic of the hyperbolic
// upper half-plane (x = distance along the ground, y = view range, both over
// a common scale), so the view rises while it travels and comes down at the
// end. The computation moves the start to (0, 1), maps the half-plane onto
// the unit disk with the start at the centre, where geodesics through the
// centre are straight, walks along the diameter and maps back.
#pragma once

// Maps the upper half-plane onto the unit disk, (0, 1) going to the centre:
// u = 2x / (x^2 + (y + 1)^2), v = 2(y + 1) / (x^2 + (y + 1)^2) - 1. The map
// is its own inverse, so it also maps the disk back onto the half-plane.
void halfPlaneToDisk(double x, double y, double& u, double& v);

// Point at fraction t of the geodesic from (x0, y0) to (x1, y1) (y0, y1 > 0),
// written to outX / outY where those are not null. Returns the hyperbolic
// distance between the two ends.
double hyperbolicInterpolate(double x0, double y0, double x1, double y1, double t, double* outX, double* outY);
