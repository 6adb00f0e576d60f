#include "nuvek/GaussianSmooth.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "GaussianKernels.h"
#include "GaussianLaneSets.h"
#include "Parallel.h"

namespace nuvek {
namespace {

[[noreturn]] void reject(const char* what, double value) {
    std::ostringstream message;
    message << what << value;
    throw std::invalid_argument(message.str());
}

bool isPositiveFinite(double v) {
    return v > 0.0 && std::isfinite(v);
}

}  // namespace

// The product is formed first: 3 * 0.3 / 0.1 is just below 9 and gives 8.
std::int32_t gaussianHalfLength(double width, double xStep) {
    if (!isPositiveFinite(width)) {
        reject("Gaussian width must be a positive finite number, found ", width);
    }
    if (!isPositiveFinite(xStep)) {
        reject("Gaussian smoothing needs a positive finite x spacing, found ", xStep);
    }
    const double reach = (3.0 * width) / xStep;
    if (!(reach < 2147483648.0)) {
        reject("Gaussian half-length (3 x width / x spacing) does not fit a 32-bit integer: ", reach);
    }
    return static_cast<std::int32_t>(reach);
}

namespace {

// Normalised weights k(0..used-1) of a kernel of half-length n. The raw weights
// are summed over all 2n + 1 taps even when only the first `used` are stored.
std::vector<float> normalisedKernel(double width, double xStep, std::int32_t n, std::size_t used) {
    const double widthSquared = width * width;
    std::vector<float> kernel(used);
    double sum = 0.0;
    for (std::int64_t i = 0; i <= n; ++i) {
        const double t = xStep * static_cast<double>(i);
        const double q = (t * t) / widthSquared;
        const float w = static_cast<float>(std::exp(-q));
        sum += i == 0 ? static_cast<double>(w) : 2.0 * static_cast<double>(w);
        if (static_cast<std::size_t>(i) < used) {
            kernel[static_cast<std::size_t>(i)] = w;
        }
    }
    for (float& k : kernel) {
        k = static_cast<float>(static_cast<double>(k) / sum);
    }
    return kernel;
}

// Taps beyond the profile's length never meet a sample.
std::size_t tapsUsed(std::int32_t n, std::size_t count) {
    return std::min<std::size_t>(static_cast<std::size_t>(n), count > 0 ? count - 1 : 0) + 1;
}

bool allFinite(const std::vector<float>& values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// The lane set for `level`, or null when this build or processor lacks it.
const detail::LaneSet* laneSetFor(SimdLevel level) {
    for (const detail::LaneSet& set : detail::runnableLaneSets()) {
        if (set.level == level) {
            return &set;
        }
    }
    return nullptr;
}

// Below this many multiply-adds a second thread costs more than it saves.
constexpr double kWorkPerThread = 2e7;

constexpr std::int64_t kChunk = 4 * detail::kKernelPad;

unsigned threadCount(unsigned requested, std::size_t count, std::int64_t taps) {
    const std::size_t chunks = (count + kChunk - 1) / kChunk;
    const unsigned threads =
        requested != 0
            ? requested
            : detail::threadsFor(static_cast<double>(count) * static_cast<double>(taps), kWorkPerThread);
    return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(threads, chunks)));
}

}  // namespace

std::vector<SimdLevel> supportedSimdLevels() {
    std::vector<SimdLevel> levels;
    for (const detail::LaneSet& set : detail::runnableLaneSets()) {
        levels.push_back(set.level);
    }
    return levels;
}

SimdLevel widestSimdLevel() {
    return detail::runnableLaneSets().back().level;
}

Profile gaussianSmooth(const Profile& profile, double width) {
    return gaussianSmooth(profile, width, {});
}

Profile gaussianSmooth(const Profile& profile, double width, const ExecutionOptions& options) {
    const std::int32_t n = gaussianHalfLength(width, profile.xStep);
    const std::size_t count = profile.values.size();
    // Lanes with a tap of zero would turn an infinite sample into NaN.
    if (count == 0 || !allFinite(profile.values)) {
        return gaussianSmoothReference(profile, width);
    }
    const detail::LaneSet* lanes = laneSetFor(options.simd);
    if (lanes == nullptr) {
        throw std::invalid_argument("This processor cannot run the requested instruction set");
    }

    const std::size_t used = tapsUsed(n, count);
    const std::vector<float> halfKernel = normalisedKernel(width, profile.xStep, n, used);
    const auto reach = static_cast<std::int64_t>(used) - 1;
    // The whole symmetric kernel, tap d at taps[centre + d], with zeros around it.
    const std::size_t centre = static_cast<std::size_t>(reach + detail::kKernelPad);
    std::vector<double> taps(2 * centre + 1, 0.0);
    for (std::size_t d = 0; d < used; ++d) {
        taps[centre + d] = halfKernel[d];
        taps[centre - d] = halfKernel[d];
    }
    // An output whose window lies inside the profile sums its weights from
    // distance -reach to +reach; that sum is the same for all of them.
    double interiorWeight = 0.0;
    for (std::size_t t = centre - static_cast<std::size_t>(reach);
         t <= centre + static_cast<std::size_t>(reach); ++t) {
        interiorWeight += taps[t];
    }
    std::vector<float> out(count);
    const detail::ConvolutionJob whole{
        nullptr,    0, static_cast<std::int64_t>(count), taps.data() + centre, n, interiorWeight,
        out.data(), 0, static_cast<std::int64_t>(count)};
    // Each chunk of outputs reads its inputs widened into a window of its
    // thread's own, small enough to stay in cache. A kernel about as long as
    // the profile reads it all: then one widened copy serves every thread.
    const std::int64_t windowSpan = kChunk + 2 * reach;
    std::vector<double> shared;
    if (windowSpan >= whole.count) {
        shared.assign(profile.values.begin(), profile.values.end());
    }
    std::atomic<std::int64_t> next{0};
    auto work = [&] {
        std::vector<double> window(shared.empty() ? static_cast<std::size_t>(windowSpan) : 0);
        for (std::int64_t begin; (begin = next.fetch_add(kChunk)) < whole.count;) {
            detail::ConvolutionJob job = whole;
            job.begin = begin;
            job.end = std::min(whole.count, begin + kChunk);
            if (shared.empty()) {
                job.first = std::max<std::int64_t>(0, begin - reach);
                const std::int64_t last = std::min(whole.count, job.end + reach);
                std::copy(profile.values.begin() + job.first, profile.values.begin() + last, window.begin());
                job.values = window.data();
            } else {
                job.values = shared.data();
            }
            lanes->convolve(job);
        }
    };
    // Chunks go to whichever thread asks next, so the slower edge chunks do
    // not pile up on one thread; each output is formed the same way anywhere.
    detail::runOnThreads(threadCount(options.threads, count, 2 * reach + 1), work);
    return Profile(std::move(out), profile.xStep, profile.xStart);
}

Profile gaussianSmoothReference(const Profile& profile, double width) {
    const std::int32_t n = gaussianHalfLength(width, profile.xStep);
    const std::size_t count = profile.values.size();
    const std::vector<float> kernel = normalisedKernel(width, profile.xStep, n, tapsUsed(n, count));

    const float* v = profile.values.data();
    const auto last = static_cast<std::int64_t>(count) - 1;
    std::vector<float> out(count);
    for (std::int64_t j = 0; j <= last; ++j) {
        const std::int64_t lo = std::max<std::int64_t>(j - n, 0);
        const std::int64_t hi = std::min<std::int64_t>(j + n, last);
        double acc = 0.0;
        double weights = 0.0;
        for (std::int64_t i = lo; i <= hi; ++i) {
            const double k = kernel[static_cast<std::size_t>(j > i ? j - i : i - j)];
            acc += static_cast<double>(v[i]) * k;
            weights += k;
        }
        out[static_cast<std::size_t>(j)] = static_cast<float>(acc / weights);
    }
    return Profile(std::move(out), profile.xStep, profile.xStart);
}

}  // namespace nuvek
