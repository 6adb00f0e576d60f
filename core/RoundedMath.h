#pragma once

// The engine's own exponential, logarithm, arctangent, sine and cosine of a
// double: each returns the correctly rounded result (to nearest, ties to
// even) for every input, so the same profile gives the same bits on every
// machine, whatever its C library does with the last bit. Plain double
// arithmetic, each operation rounded on its own, and integer arithmetic only.
//
// Special values: NaN in gives NaN out; exp underflows through the
// subnormals to +0 and overflows to +inf; log(+-0) = -inf, log of a negative
// number or of -inf is NaN, log(+inf) = +inf; atan(+-inf) = +-pi/2 (rounded);
// sin and cos of an infinity are NaN. Nothing raises or stops: no errno, no
// trap.
namespace nuvek::math {

double exp(double x);
double log(double x);
double atan(double x);
double sin(double x);
double cos(double x);

}  // namespace nuvek::math
