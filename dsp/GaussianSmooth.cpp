#include "nuvek/GaussianSmooth.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "core/EngineMath.h"
#include "core/LargeBuffer.h"
#include "core/Parallel.h"
#include "dsp/GaussianForms.h"
#include "dsp/GaussianKernels.h"
#include "dsp/KernelTables.h"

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
        const float w = static_cast<float>(detail::engineExp(-q));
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

bool allFinite(std::span<const float> values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// Below this many multiply-adds a second thread costs more than it saves: a
// thread of the pool wakes in some microseconds, the time of about a million.
constexpr double kWorkPerThread = 2e6;

unsigned threadCount(unsigned requested, std::int64_t chunks, std::size_t count, std::int64_t taps) {
    const unsigned threads =
        detail::threadsFor(requested, static_cast<double>(count) * static_cast<double>(taps), kWorkPerThread);
    return static_cast<unsigned>(std::max<std::int64_t>(1, std::min<std::int64_t>(threads, chunks)));
}

std::int64_t roundUp(std::int64_t n, std::int64_t multiple) {
    return (n + multiple - 1) / multiple * multiple;
}

// Prefix sums of the whole kernel, taps -reach .. +reach in that order, or
// nothing where a sum of taps could round. Every tap is a float, so a whole
// multiple of the smallest tap's unit in the last place. While all the taps
// together come to at most 2^53 such units, every sum of some of them, in any
// order, is exact: the same as the ascending sum the direct loop forms. A cut
// window's weight is then the difference of two prefix sums.
std::vector<double> exactPrefixSums(const std::vector<float>& halfKernel) {
    int lowest = std::numeric_limits<int>::max();
    for (float k : halfKernel) {
        if (k > 0.0f) {
            int exponent = 0;
            (void)std::frexp(k, &exponent);
            lowest = std::min(lowest, std::max(exponent - std::numeric_limits<float>::digits,
                                               std::numeric_limits<float>::min_exponent -
                                                   std::numeric_limits<float>::digits));
        }
    }
    const double unit = lowest == std::numeric_limits<int>::max() ? 1.0 : std::ldexp(1.0, lowest);
    constexpr double kExactUnits = 9007199254740992.0;  // 2^53
    double units = 0.0;
    for (std::size_t d = 0; d < halfKernel.size(); ++d) {
        units += (d == 0 ? 1.0 : 2.0) * (static_cast<double>(halfKernel[d]) / unit);
        if (!(units <= kExactUnits)) {
            return {};
        }
    }
    const auto reach = static_cast<std::int64_t>(halfKernel.size()) - 1;
    std::vector<double> prefix(static_cast<std::size_t>(2 * reach + 2), 0.0);
    for (std::int64_t t = 0; t <= 2 * reach; ++t) {
        const auto tap = static_cast<std::size_t>(t > reach ? t - reach : reach - t);
        prefix[static_cast<std::size_t>(t + 1)] = prefix[static_cast<std::size_t>(t)] + halfKernel[tap];
    }
    return prefix;
}

// The interleaved form (see RowJob): the rows are laid out by all threads
// together, then shared out in chunks.
void smoothInterleaved(std::span<const float> values, const std::vector<float>& halfKernel,
                       const std::vector<double>& prefix, const detail::Convolution& convolution,
                       unsigned requested, std::span<float> out, std::span<double> scratch) {
    const auto count = static_cast<std::int64_t>(values.size());
    const std::int64_t lanes = convolution.lanes;
    const std::int64_t reach = static_cast<std::int64_t>(halfKernel.size()) - 1;
    const std::int64_t partRows = (count + lanes - 1) / lanes;
    const std::int64_t outputRows = roundUp(partRows, convolution.blockRows);
    const std::int64_t tapCount = roundUp(2 * reach + 1, convolution.blockRows);
    std::vector<double> taps(static_cast<std::size_t>(tapCount), 0.0);
    for (std::int64_t t = 0; t <= 2 * reach; ++t) {
        taps[static_cast<std::size_t>(t)] =
            halfKernel[static_cast<std::size_t>(t > reach ? t - reach : reach - t)];
    }
    const std::int64_t rowCount = outputRows + tapCount;
    // Aligned to 64 bytes, and laid out below by all threads together.
    const auto rowValues = static_cast<std::size_t>(rowCount * lanes);
    const bool inScratch =
        scratch.size() >= rowValues && reinterpret_cast<std::uintptr_t>(scratch.data()) % 64 == 0;
    const detail::LargeBuffer<double> storage(inScratch ? 0 : rowValues);
    double* rows = inScratch ? scratch.data() : storage.data();
    const detail::RowJob whole{rows,  partRows, taps.data(), tapCount, prefix.data(),
                               reach, count,    out.data(),  0,        outputRows};
    const std::int64_t chunkRows = 8 * static_cast<std::int64_t>(convolution.blockRows);
    const std::int64_t chunks = (outputRows + chunkRows - 1) / chunkRows;
    std::atomic<std::int64_t> next{0};
    detail::runParallel(threadCount(requested, chunks, values.size(), 2 * reach + 1), [&](detail::Crew& crew,
                                                                                          unsigned index) {
        const std::int64_t threads = crew.size();
        const std::int64_t share = (rowCount + threads - 1) / threads;
        const std::int64_t last = std::min(rowCount, (index + 1) * share);
        for (std::int64_t q = index * share; q < last; ++q) {
            for (std::int64_t l = 0; l < lanes; ++l) {
                const std::int64_t i = q - reach + l * partRows;
                rows[q * lanes + l] = i >= 0 && i < count ? values[static_cast<std::size_t>(i)] : 0.0;
            }
        }
        crew.sync();
        detail::takeUnits(
            next, outputRows,
            [&](std::int64_t begin) {
                detail::RowJob job = whole;
                job.begin = begin;
                job.end = std::min(outputRows, begin + chunkRows);
                convolution.interleaved(job);
            },
            chunkRows);
    });
}

constexpr std::int64_t kChunk = 4 * detail::kKernelPad;

// The direct form, for kernels whose cut windows' weights must be summed
// tap by tap.
void smoothDirect(std::span<const float> values, const std::vector<float>& halfKernel, std::int32_t n,
                  const detail::Convolution& convolution, unsigned requested, std::span<float> out) {
    const std::size_t count = values.size();
    const std::size_t used = halfKernel.size();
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
    const detail::ConvolutionJob whole{
        nullptr,    0, static_cast<std::int64_t>(count), taps.data() + centre, n, interiorWeight,
        out.data(), 0, static_cast<std::int64_t>(count)};
    // Each chunk of outputs reads its inputs widened into a window of its
    // thread's own, small enough to stay in cache. A kernel about as long as
    // the profile reads it all: then one widened copy serves every thread.
    const std::int64_t windowSpan = kChunk + 2 * reach;
    std::vector<double> shared;
    if (windowSpan >= whole.count) {
        shared.assign(values.begin(), values.end());
    }
    std::atomic<std::int64_t> next{0};
    auto work = [&] {
        std::vector<double> window(shared.empty() ? static_cast<std::size_t>(windowSpan) : 0);
        auto convolve = [&](std::int64_t begin) {
            detail::ConvolutionJob job = whole;
            job.begin = begin;
            job.end = std::min(whole.count, begin + kChunk);
            if (shared.empty()) {
                job.first = std::max<std::int64_t>(0, begin - reach);
                const std::int64_t last = std::min(whole.count, job.end + reach);
                std::copy(values.begin() + job.first, values.begin() + last, window.begin());
                job.values = window.data();
            } else {
                job.values = shared.data();
            }
            convolution.direct(job);
        };
        detail::takeUnits(next, whole.count, convolve, kChunk);
    };
    // Chunks go to whichever thread asks next, so the slower edge chunks do
    // not pile up on one thread; each output is formed the same way anywhere.
    const auto chunks = static_cast<std::int64_t>((count + kChunk - 1) / kChunk);
    detail::runOnThreads(threadCount(requested, chunks, count, 2 * reach + 1), work);
}

}  // namespace

Profile gaussianSmooth(const Profile& profile, double width) {
    return gaussianSmooth(profile, width, {});
}

Profile gaussianSmooth(const Profile& profile, double width, const ExecutionOptions& options) {
    return detail::gaussianSmoothWith(profile, width, options, detail::GaussianForm::Fastest);
}

namespace detail {

Profile gaussianSmoothWith(const Profile& profile, double width, const ExecutionOptions& options,
                           GaussianForm form) {
    return smoothWithConvolution(profile, width, kernelFor(convolutionKernels(), options.simd),
                                 options.threads, form);
}

Profile smoothWithConvolution(const Profile& profile, double width, const Convolution* convolution,
                              unsigned threads, GaussianForm form) {
    std::vector<float> out(profile.values.size());
    smoothWithConvolutionInto(profile.values, profile.xStep, width, convolution, threads, form, out);
    return Profile(std::move(out), profile.xStep, profile.xStart);
}

void smoothWithConvolutionInto(std::span<const float> values, double xStep, double width,
                               const Convolution* convolution, unsigned threads, GaussianForm form,
                               std::span<float> out, std::span<double> scratch) {
    const std::int32_t n = gaussianHalfLength(width, xStep);
    const std::size_t count = values.size();
    // Lanes with a tap of zero would turn an infinite sample into NaN.
    if (count == 0 || !allFinite(values)) {
        smoothReferenceInto(values, xStep, width, out);
        return;
    }
    if (convolution == nullptr) {
        throw std::invalid_argument("This processor cannot run the requested instruction set");
    }
    const std::vector<float> halfKernel = normalisedKernel(width, xStep, n, tapsUsed(n, count));
    const std::vector<double> prefix =
        form == GaussianForm::Direct ? std::vector<double>{} : exactPrefixSums(halfKernel);
    if (prefix.empty()) {
        smoothDirect(values, halfKernel, n, *convolution, threads, out);
    } else {
        smoothInterleaved(values, halfKernel, prefix, *convolution, threads, out, scratch);
    }
}

void gaussianSmoothInto(std::span<const float> values, double xStep, double width,
                        const ExecutionOptions& options, std::span<float> out, std::span<double> scratch) {
    smoothWithConvolutionInto(values, xStep, width, kernelFor(convolutionKernels(), options.simd),
                              options.threads, GaussianForm::Fastest, out, scratch);
}

bool cutWindowWeightsAreExact(double width, double xStep, std::size_t count) {
    const std::int32_t n = gaussianHalfLength(width, xStep);
    return !exactPrefixSums(normalisedKernel(width, xStep, n, tapsUsed(n, count))).empty();
}

}  // namespace detail

Profile detail::gaussianSmoothReference(const Profile& profile, double width) {
    std::vector<float> out(profile.values.size());
    smoothReferenceInto(profile.values, profile.xStep, width, out);
    return Profile(std::move(out), profile.xStep, profile.xStart);
}

void detail::smoothReferenceInto(std::span<const float> values, double xStep, double width,
                                 std::span<float> out) {
    const std::int32_t n = gaussianHalfLength(width, xStep);
    const std::size_t count = values.size();
    const std::vector<float> kernel = normalisedKernel(width, xStep, n, tapsUsed(n, count));

    const float* v = values.data();
    const auto last = static_cast<std::int64_t>(count) - 1;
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
}

}  // namespace nuvek
