#include "common/base/HyperbolicPath.h"

#include "common/base/ScalarMath.h"

#include <cmath>

void halfPlaneToDisk(double x, double y, double& u, double& v)
{
    const double denominator = x * x + (y + 1.0) * (y + 1.0);
    u = 2.0 * x / denominator;
    v = 2.0 * (y + 1.0) / denominator - 1.0;
}

double hyperbolicInterpolate(double x0, double y0, double x1, double y1, double t, double* outX, double* outY)
{
    // The end point as seen from a start moved to (0, 1), then in the disk.
    const double endX = (x1 - x0) / y0;
    const double endY = y1 / y0;
    double u, v;
    halfPlaneToDisk(endX, endY, u, v);
    const double m = std::sqrt(u * u + v * v);

    double halfDistance; // half the hyperbolic distance of the two ends
    double q; // fraction of the disk radius to the end point
    if (1.0 - m * m == 1.0 && 1.0 - t * t * m * m == 1.0) {
        // Practically the same point: atanh(m) = m and tanh(t m) / m = t, and
        // the division by m is avoided.
        halfDistance = m;
        q = t;
    } else {
        halfDistance = atanhD(m);
        q = std::tanh(t * halfDistance) / m;
    }

    double pathX, pathY;
    halfPlaneToDisk(q * u, q * v, pathX, pathY);
    if (outX)
        *outX = x0 + y0 * pathX;
    if (outY)
        *outY = y0 * pathY;
    return 2.0 * halfDistance;
}
