#pragma once

// The accurate evaluations alone, special values included: what the engine's
// functions fall back on when the fast evaluation cannot decide the rounding.
// For the tests, which check them on their own.
#include <atomic>
#include <cstdint>

namespace nuvek::math::detail {

// How often each function (exp, log, atan, sin, cos, in that order) has
// fallen back on its accurate evaluation in this process: the tests report
// it. Counted only on that rare path.
enum class Fallback { Exp, Log, Atan, Sin, Cos };
extern std::atomic<std::uint64_t> gFallbacks[5];

inline void countFallback(Fallback f) {
    gFallbacks[static_cast<int>(f)].fetch_add(1, std::memory_order_relaxed);
}

double expAccurate(double x);
double logAccurate(double x);
double atanAccurate(double x);
double sinAccurate(double x);
double cosAccurate(double x);

}  // namespace nuvek::math::detail
