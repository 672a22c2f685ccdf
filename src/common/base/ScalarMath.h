// Thin wrappers of the C maths functions that the rest of the program calls.
// The float variants widen to double, call the C library and round the
// result to float. The clamped inverse trigonometric functions never return
// NaN for arguments a rounding step outside [-1, 1].
#pragma once

// pi and log2(e), defined once for every file of the program.
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kLog2E = 1.4426950408889634;

float absF(float value);
double absD(double value);
float sqrtF(float value);
double sqrtD(double value);

// Arc cosine / sine after clamping the argument to [-1, 1]; NaN counts as -1.
float acosClampedF(float value);
double acosClampedD(double value);
double asinClampedD(double value);

float powF(float base, float exponent);
double powD(double base, double exponent);

// ln(1 + x), accurate also for x close to 0.
double log1pD(double value);
// Inverse hyperbolic tangent, 0.5 ln((1 + x) / (1 - x)) = 0.5 log1p(2x / (1 - x)).
double atanhD(double value);
