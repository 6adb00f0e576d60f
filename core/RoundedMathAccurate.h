#pragma once

// The accurate evaluations alone, special values included: what the engine's
// functions fall back on when the fast evaluation cannot decide the rounding.
// For the tests, which check them on their own.
namespace nuvek::math::detail {

double expAccurate(double x);
double logAccurate(double x);
double atanAccurate(double x);
double sinAccurate(double x);
double cosAccurate(double x);

}  // namespace nuvek::math::detail
