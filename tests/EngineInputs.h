#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "core/RoundedMath.h"
#include "tests/MpfrReference.h"

// The arguments the engine gives its elementary functions, formed as the
// engine forms them.
namespace nuvek::test {

// cos and sin of 2 pi / len, len = 2 .. 2^31, the transform's twiddle seeds.
inline std::vector<double> twiddleSeedAngles() {
    std::vector<double> angles;
    for (std::uint64_t len = 2; len <= (std::uint64_t{1} << 31); len *= 2) {
        angles.push_back(6.283185307179586 / static_cast<double>(len));
    }
    return angles;
}

// The weighting of `count` samples at `xStep`, padded to a power of two:
// for each bin up to the cut, the logarithm's argument f / 0.074 and the
// arctangent's 1.33 log(f / 0.074).
template <typename Use>
void forEachWeightInput(std::size_t count, double xStep, Use use) {
    std::size_t n = 2;
    while (n < count) {
        n *= 2;
    }
    const double df = 1.0 / (xStep * static_cast<double>(n));
    for (std::size_t i = 0; i < n; ++i) {
        const double f = static_cast<double>(i) * df;
        if (f > 0.5) {
            break;  // cut: neither is evaluated
        }
        const double ratio = f / 0.074;
        use(ratio, 1.33 * math::log(ratio));
    }
}

// The Gaussian kernels of widths 50, 5 and 0.5 at `xStep`: -q of every tap.
template <typename Use>
void forEachKernelInput(double xStep, Use use) {
    for (const double width : {50.0, 5.0, 0.5}) {
        const double reach = (3.0 * width) / xStep;
        if (!(reach < 2147483648.0)) {
            continue;
        }
        const auto n = static_cast<std::int64_t>(reach);
        const double widthSquared = width * width;
        for (std::int64_t i = 0; i <= n; ++i) {
            const double t = xStep * static_cast<double>(i);
            use(-((t * t) / widthSquared));
        }
    }
}

// A random argument from the range the engine gives each function: -q of
// the kernel taps, f / 0.074 of the bins (uniform and spread over the
// octaves down to the lowest bins), 1.33 log of that, the seed angles.
inline double engineDomainSample(Elementary f, std::mt19937_64& random) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const bool spread = (random() & 1u) != 0;
    switch (f) {
    case Elementary::Exp:
        return -9.0 * unit(random);
    case Elementary::Log:
        return spread ? std::exp2(-30.0 + 32.76 * unit(random)) : 6.76 * unit(random);
    case Elementary::Atan:
        return -31.0 + 33.6 * unit(random);
    case Elementary::Sin:
    case Elementary::Cos:
        return spread ? std::exp2(-31.0 + 32.65 * unit(random)) : 3.1416 * unit(random);
    }
    return 0.0;
}

}  // namespace nuvek::test
