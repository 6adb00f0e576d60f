// The long sweep of the engine's exp, log, atan, sin and cos against MPFR,
// on all processors: every argument the engine gives them on profiles of up
// to 2^24 points at the golden spacings; 10^8 random arguments over the
// engine's domains and 10^7 over all doubles (a fifth of each per function);
// and the accurate evaluation alone on 10^7 (2 x 10^6 per function). Prints
// its counts and times; exits 1 on any disagreement. An argument scales the
// random counts: `nuvek_math_sweep 5` runs 10^8 per function over the
// domains, `nuvek_math_sweep 0.01` a hundredth.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "nuvek/SpectralWeighting.h"
#include "tests/EngineInputs.h"
#include "tests/MpfrReference.h"

namespace {

using namespace nuvek::test;
using nuvek::math::detail::gFallbacks;

std::atomic<std::uint64_t> gWrong{0};

void report(Elementary f, double x, double got, double want) {
    if (gWrong.fetch_add(1) < 20) {
        std::printf("WRONG %s(%a) = %a, MPFR %a\n", nameOf(f), x, got, want);
    }
}

// Runs part(begin, end) over [0, count) on every processor.
void shared(std::uint64_t count, const std::function<void(std::uint64_t, std::uint64_t)>& part) {
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> crew;
    for (unsigned t = 0; t < threads; ++t) {
        crew.emplace_back([&, t] { part(count * t / threads, count * (t + 1) / threads); });
    }
    for (std::thread& t : crew) {
        t.join();
    }
}

struct Clock {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

std::uint64_t fallbacks() {
    std::uint64_t sum = 0;
    for (auto& f : gFallbacks) {
        sum += f.load();
    }
    return sum;
}

// The distinct x spacings of the golden profiles, as their expected values
// record them (17 digits: the doubles themselves).
std::vector<double> goldenSpacings() {
    std::ifstream in(NUVEK_FIXTURES "/golden/expected.tsv");
    std::string line;
    std::getline(in, line);
    std::set<double> spacings;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 7 && std::getline(fields, field, '\t'); ++i) {
        }
        spacings.insert(std::strtod(field.c_str(), nullptr));
    }
    return {spacings.begin(), spacings.end()};
}

// The first double whose weighting curve reaches 1: the engine evaluates
// log and atan only below it (and checks that in RoundedMathTest).
double curveReachesOne() {
    double below = 0.074;
    double reaches = 0.5;
    while (std::nextafter(below, 1.0) != reaches) {
        const double middle = below + (reaches - below) / 2.0;
        (nuvek::spectralWeight(middle) == 1.0 ? reaches : below) = middle;
    }
    return reaches;
}

// Bins of 2^24 points: for a power of two N below it, bin i at N has the
// same frequency, bit for bit, as bin i 2^24/N (both are i / (xStep N), the
// products and reciprocals scaled by powers of two), so these cover every
// profile of up to 2^24 points.
void engineInputs() {
    const Clock clock;
    const std::uint64_t before = fallbacks();
    std::atomic<std::uint64_t> checked{0};
    for (const double theta : twiddleSeedAngles()) {
        MpfrReference mpfr;
        for (const Elementary f : {Elementary::Cos, Elementary::Sin}) {
            const double got = engine(f, theta);
            const double want = mpfr(f, theta);
            ++checked;
            if (!sameBits(got, want)) {
                report(f, theta, got, want);
            }
        }
    }
    const std::vector<double> spacings = goldenSpacings();
    const double one = curveReachesOne();
    constexpr std::uint64_t kPoints = std::uint64_t{1} << 24;
    for (const double xStep : spacings) {
        const double df = 1.0 / (xStep * static_cast<double>(kPoints));
        shared(kPoints, [&](std::uint64_t begin, std::uint64_t end) {
            MpfrReference mpfr;
            std::uint64_t local = 0;
            for (std::uint64_t i = begin; i < end; ++i) {
                const double freq = static_cast<double>(i) * df;
                if (freq >= one) {
                    break;  // weight 1 or cut: neither function is evaluated
                }
                const double ratio = freq / 0.074;
                const double l = engine(Elementary::Log, ratio);
                const double wantL = mpfr(Elementary::Log, ratio);
                if (!sameBits(l, wantL)) {
                    report(Elementary::Log, ratio, l, wantL);
                }
                const double a = 1.33 * l;
                const double t = engine(Elementary::Atan, a);
                const double wantT = mpfr(Elementary::Atan, a);
                if (!sameBits(t, wantT)) {
                    report(Elementary::Atan, a, t, wantT);
                }
                local += 2;
            }
            checked += local;
        });
        MpfrReference mpfr;
        forEachKernelInput(xStep, [&](double minusQ) {
            const double got = engine(Elementary::Exp, minusQ);
            const double want = mpfr(Elementary::Exp, minusQ);
            ++checked;
            if (!sameBits(got, want)) {
                report(Elementary::Exp, minusQ, got, want);
            }
        });
    }
    std::printf(
        "engine inputs, %zu spacings up to 2^24 points: %llu checked, accurate path %llu times, %.0f s\n",
        spacings.size(), static_cast<unsigned long long>(checked.load()),
        static_cast<unsigned long long>(fallbacks() - before), clock.seconds());
}

enum class Draw { EngineDomain, AllDoubles };

void randomInputs(Draw draw, std::uint64_t perFunction, bool accurate) {
    for (const Elementary f : kElementaries) {
        const Clock clock;
        const std::uint64_t before = fallbacks();
        shared(perFunction, [&](std::uint64_t begin, std::uint64_t end) {
            MpfrReference mpfr;
            std::mt19937_64 random(begin * 5 + static_cast<std::uint64_t>(f) + (accurate ? 1000 : 0) +
                                   (draw == Draw::AllDoubles ? 77 : 0));
            for (std::uint64_t i = begin; i < end; ++i) {
                const double x =
                    draw == Draw::EngineDomain ? engineDomainSample(f, random) : doubleOfBits(random());
                const double got = accurate ? accurateOnly(f, x) : engine(f, x);
                const double want = mpfr(f, x);
                if (!sameBits(got, want)) {
                    report(f, x, got, want);
                }
            }
        });
        std::printf("%s%s, %s: %llu checked, accurate path %llu times, %.0f s\n",
                    accurate ? "accurate alone " : "", nameOf(f),
                    draw == Draw::EngineDomain ? "engine domain" : "all doubles",
                    static_cast<unsigned long long>(perFunction),
                    static_cast<unsigned long long>(fallbacks() - before), clock.seconds());
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const double scale = argc > 1 ? std::strtod(argv[1], nullptr) : 1.0;
    auto count = [scale](double n) {
        return static_cast<std::uint64_t>(n * scale);
    };
    const Clock clock;
    std::printf("threads: %u\n", std::max(1u, std::thread::hardware_concurrency()));
    engineInputs();
    randomInputs(Draw::EngineDomain, count(2e7), false);
    randomInputs(Draw::AllDoubles, count(2e6), false);
    randomInputs(Draw::EngineDomain, count(1e6), true);
    randomInputs(Draw::AllDoubles, count(1e6), true);
    std::printf("disagreements with MPFR: %llu; %.0f s in all\n",
                static_cast<unsigned long long>(gWrong.load()), clock.seconds());
    return gWrong.load() == 0 ? 0 : 1;
}
