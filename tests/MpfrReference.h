#pragma once

#include <mpfr.h>

#include <cstdint>
#include <cstring>

#include "core/RoundedMath.h"
#include "core/RoundedMathAccurate.h"

// MPFR's correctly rounded exp, log, atan, sin and cos of a double (to
// nearest, ties to even, subnormals as binary64 has them): the reference the
// engine's own functions must match bit for bit. One per thread.
namespace nuvek::test {

enum class Elementary { Exp, Log, Atan, Sin, Cos };

inline constexpr Elementary kElementaries[] = {Elementary::Exp, Elementary::Log, Elementary::Atan,
                                               Elementary::Sin, Elementary::Cos};

inline const char* nameOf(Elementary f) {
    switch (f) {
    case Elementary::Exp:
        return "exp";
    case Elementary::Log:
        return "log";
    case Elementary::Atan:
        return "atan";
    case Elementary::Sin:
        return "sin";
    case Elementary::Cos:
        return "cos";
    }
    return "?";
}

inline double engine(Elementary f, double x) {
    switch (f) {
    case Elementary::Exp:
        return math::exp(x);
    case Elementary::Log:
        return math::log(x);
    case Elementary::Atan:
        return math::atan(x);
    case Elementary::Sin:
        return math::sin(x);
    case Elementary::Cos:
        return math::cos(x);
    }
    return 0.0;
}

inline double accurateOnly(Elementary f, double x) {
    switch (f) {
    case Elementary::Exp:
        return math::detail::expAccurate(x);
    case Elementary::Log:
        return math::detail::logAccurate(x);
    case Elementary::Atan:
        return math::detail::atanAccurate(x);
    case Elementary::Sin:
        return math::detail::sinAccurate(x);
    case Elementary::Cos:
        return math::detail::cosAccurate(x);
    }
    return 0.0;
}

class MpfrReference {
public:
    MpfrReference() {
        // binary64's exponent range, so that mpfr_subnormalize rounds as a
        // double does below 2^-1022.
        mpfr_set_emin(-1073);
        mpfr_set_emax(1024);
        mpfr_init2(in, 53);
        mpfr_init2(out, 53);
    }
    ~MpfrReference() {
        mpfr_clear(in);
        mpfr_clear(out);
    }
    MpfrReference(const MpfrReference&) = delete;
    MpfrReference& operator=(const MpfrReference&) = delete;

    double operator()(Elementary f, double x) {
        mpfr_set_d(in, x, MPFR_RNDN);
        int t = 0;
        switch (f) {
        case Elementary::Exp:
            t = mpfr_exp(out, in, MPFR_RNDN);
            break;
        case Elementary::Log:
            t = mpfr_log(out, in, MPFR_RNDN);
            break;
        case Elementary::Atan:
            t = mpfr_atan(out, in, MPFR_RNDN);
            break;
        case Elementary::Sin:
            t = mpfr_sin(out, in, MPFR_RNDN);
            break;
        case Elementary::Cos:
            t = mpfr_cos(out, in, MPFR_RNDN);
            break;
        }
        mpfr_subnormalize(out, t, MPFR_RNDN);
        return mpfr_get_d(out, MPFR_RNDN);
    }

private:
    mpfr_t in;
    mpfr_t out;
};

// The same double, bit for bit; any NaN matches any NaN.
inline bool sameBits(double a, double b) {
    if (a != a || b != b) {
        return a != a && b != b;
    }
    return std::memcmp(&a, &b, sizeof a) == 0;
}

inline double doubleOfBits(std::uint64_t u) {
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

}  // namespace nuvek::test
