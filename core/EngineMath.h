#pragma once

#include <atomic>
#include <cmath>

#include "core/RoundedMath.h"

// The elementary functions the engine evaluates: its own correctly rounded
// ones (core/RoundedMath.h), the same bits on every machine, or with
// NUVEK_PLATFORM_MATH the C library's, whose last bits are the library's.
namespace nuvek::detail {

#if defined(NUVEK_PLATFORM_MATH)
inline constexpr bool kPlatformMath = true;
#else
inline constexpr bool kPlatformMath = false;
#endif

// For a benchmark that times the engine with the C library's functions
// beside its own in one process: off unless it is turned on. Scores made
// with it on are the platform's, not the portable ones.
extern std::atomic<bool> gLibraryMathForComparison;

inline bool libraryMath() {
    return kPlatformMath || gLibraryMathForComparison.load(std::memory_order_relaxed);
}

inline double engineExp(double x) {
    return libraryMath() ? std::exp(x) : math::exp(x);
}

inline double engineLog(double x) {
    return libraryMath() ? std::log(x) : math::log(x);
}

inline double engineAtan(double x) {
    return libraryMath() ? std::atan(x) : math::atan(x);
}

inline double engineSin(double x) {
    return libraryMath() ? std::sin(x) : math::sin(x);
}

inline double engineCos(double x) {
    return libraryMath() ? std::cos(x) : math::cos(x);
}

}  // namespace nuvek::detail
