// Speed of the fast paths against the straightforward definitions they
// reproduce bit for bit. bench/report.sh turns the figures into ratios.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "dsp/GaussianForms.h"
#include "nuvek/FftPlan.h"
#include "nuvek/GaussianSmooth.h"
#include "nuvek/ProfileReader.h"
#include "nuvek/Score.h"
#include "nuvek/SpectralWeighting.h"
#include "profile/ReaderSupport.h"
#include "profile/pairs/ChunkParts.h"
#include "profile/pairs/ChunkedReader.h"
#include "profile/pairs/ScanfProfileReader.h"
#include "score/ScoreTrace.h"
#include "tests/FftReference.h"
#include "tests/SampleSurface.h"

namespace {

using namespace nuvek;

// Times Gaussian smoothing, profile reading, number parsing, spectral weighting, the Fourier
// transform and the whole load-and-score analysis, with reference forms beside fast ones in the
// same run. Every input comes from one synthetic surface, built before the timing loop starts,
// either straight in memory or through a text file in the temporary directory that several
// benchmarks share. Inside the loop the engine is called and its result goes to DoNotOptimize, so
// the compiler cannot drop the work. Where one body serves several variants, thin wrappers fix the
// thread count, lane set or reader, and the BENCHMARK lines register those wrappers.
Profile surface(std::size_t n, double step) {
    return test::wavySurface(n, step);
}

// Returns the path of a text file of n "x y" lines, writing it only when it is not there yet. The
// name carries the count and the spacing, as in nuvek-bench-1000000-0.010000.prof, so benchmarks
// asking for the same pair share one file.
std::string profileFile(std::size_t n, double step) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("nuvek-bench-" + std::to_string(n) + "-" + std::to_string(step) + ".prof");
    // An existing file is taken as it stands, also from an earlier run. After a change to the
    // surface or the line format, the old files must be deleted before the new content is
    // measured.
    if (!std::filesystem::exists(path)) {
        const Profile p = surface(n, step);
        std::FILE* out = std::fopen(path.c_str(), "w");
        for (std::size_t i = 0; i < n; ++i) {
            // Nine significant digits are enough to get any float back exactly, so the file holds
            // the same values as the surface in memory. Sample 3 at spacing 0.01 gets the x
            // "0.030000".
            std::fprintf(out, "%.6f %.9g\n", static_cast<double>(i) * step, static_cast<double>(p.values[i]));
        }
        std::fclose(out);
    }
    return path.string();
}

// Arguments: samples, x spacing in thousandths, width in tenths.
Profile gaussianInput(const benchmark::State& state) {
    return surface(static_cast<std::size_t>(state.range(0)), static_cast<double>(state.range(1)) / 1000.0);
}
// Benchmark arguments are integers, hence the scaling: 500 stands for a width of 50.0, and a
// spacing argument of 10 for 0.01.
double gaussianWidth(const benchmark::State& state) {
    return static_cast<double>(state.range(2)) / 10.0;
}

void GaussianReference(benchmark::State& state) {
    const Profile p = gaussianInput(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(detail::gaussianSmoothReference(p, gaussianWidth(state)));
    }
}

void GaussianFastOneThread(benchmark::State& state) {
    const Profile p = gaussianInput(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(gaussianSmooth(p, gaussianWidth(state), ExecutionOptions{1}));
    }
}

// One lane set on one thread, where this processor runs it: AVX2 as a
// processor without AVX-512 runs it, the portable lanes as any other does.
void gaussianOneLevel(benchmark::State& state, SimdLevel level) {
    const std::vector<SimdLevel> levels = supportedSimdLevels();
    // Checked before the input is built. A lane set this processor lacks is reported as an error
    // for this one benchmark, and the others still run.
    if (std::find(levels.begin(), levels.end(), level) == levels.end()) {
        state.SkipWithError("this processor does not run that lane set");
        return;
    }
    const Profile p = gaussianInput(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(gaussianSmooth(p, gaussianWidth(state), ExecutionOptions{1, level}));
    }
}

void GaussianAvx2OneThread(benchmark::State& state) {
    gaussianOneLevel(state, SimdLevel::Avx2);
}

void GaussianPortableOneThread(benchmark::State& state) {
    gaussianOneLevel(state, SimdLevel::Portable);
}

// The direct form alone (lanes of consecutive outputs, edge windows summing
// their own weights), which kernels too long for exact prefix sums take.
void GaussianDirectOneThread(benchmark::State& state) {
    const Profile p = gaussianInput(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(detail::gaussianSmoothWith(p, gaussianWidth(state), ExecutionOptions{1},
                                                            detail::GaussianForm::Direct));
    }
}

void GaussianFastAllThreads(benchmark::State& state) {
    const Profile p = gaussianInput(state);
    // Asked once, before the loop, so that the query is not part of the figure.
    const unsigned threads = usableProcessors();
    for (auto _ : state) {
        benchmark::DoNotOptimize(gaussianSmooth(p, gaussianWidth(state), ExecutionOptions{threads}));
    }
}

void gaussianCases(benchmark::internal::Benchmark* b) {
    // In samples, the widths are 50 / 0.01 = 5,000, then 500, 500 and 1,000. The last case is a
    // short profile: 4,000 samples at 0.05 span about 200 x units, only four times the width, so
    // windows cut off at the edges weigh far more there.
    b->Args({200'000, 10, 500})->Args({1'000'000, 100, 500})->Args({100'000, 10, 50})->Args({4'000, 50, 500});
    // Wall-clock time, because the default CPU time counts the calling thread and would miss work
    // done on other threads.
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

// One pass per case, instead of letting the library repeat the slow reference until it has
// gathered enough time.
BENCHMARK(GaussianReference)->Apply(gaussianCases)->Iterations(1);
BENCHMARK(GaussianFastOneThread)->Apply(gaussianCases);
BENCHMARK(GaussianFastAllThreads)->Apply(gaussianCases);
BENCHMARK(GaussianDirectOneThread)->Apply(gaussianCases);
// Takes only the first two of the cases above, the long profiles at width 50.
BENCHMARK(GaussianAvx2OneThread)
    ->Args({200'000, 10, 500})
    ->Args({1'000'000, 100, 500})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(GaussianPortableOneThread)
    ->Args({200'000, 10, 500})
    ->Args({1'000'000, 100, 500})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void ReadFscanf(benchmark::State& state) {
    // Any writing of the file happens here, ahead of the loop, so only reading is timed.
    const std::string path = profileFile(1'000'000, 0.01);
    for (auto _ : state) {
        benchmark::DoNotOptimize(detail::loadProfileWithFscanf(path));
    }
}

void ReadFast(benchmark::State& state) {
    const std::string path = profileFile(1'000'000, 0.01);
    for (auto _ : state) {
        benchmark::DoNotOptimize(loadProfileWithReport(path, ExecutionOptions{1}));
    }
}

BENCHMARK(ReadFscanf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadFast)->Unit(benchmark::kMillisecond)->UseRealTime();

// 10 million pairs: the sequential block reader, and the chunked reader on
// all the processors the process may run on.
void ReadSequential10M(benchmark::State& state) {
    const std::string path = profileFile(10'000'000, 0.1);
    for (auto _ : state) {
        // Opened anew in each iteration, since a sequential read must start at the beginning of
        // the file. The opening is therefore part of the figure.
        const detail::FileHandle file = detail::openProfileFile(path);
        benchmark::DoNotOptimize(detail::readProfileSequential(file.get(), path));
    }
}

void ReadParallel10M(benchmark::State& state) {
    const std::string path = profileFile(10'000'000, 0.1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(loadProfileWithReport(path, ExecutionOptions{0}));
    }
}

BENCHMARK(ReadSequential10M)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadParallel10M)->Unit(benchmark::kMillisecond)->UseRealTime();

// The parsing alone, on one thread over the 10M file's bytes in memory: the
// reader's loop over its numbers against std::from_chars over the same bytes,
// the machine's own rate of converting decimals.
std::string tenMillionBytes() {
    std::ifstream in(profileFile(10'000'000, 0.1), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ParseChunkOneThread10M(benchmark::State& state) {
    const std::string bytes = tenMillionBytes();
    detail::ChunkResult result;
    for (auto _ : state) {
        detail::parseChunk(bytes.data(), bytes.data() + bytes.size(), "bench", result);
        benchmark::DoNotOptimize(result.count);
    }
}

void FromCharsOneThread10M(benchmark::State& state) {
    const std::string bytes = tenMillionBytes();
    std::vector<double> numbers;
    // Two numbers for each of the 10 million pairs. With the room reserved here, and clear()
    // keeping it, no iteration pays for growing the vector.
    numbers.reserve(20'000'000);
    for (auto _ : state) {
        numbers.clear();
        const char* p = bytes.data();
        const char* const end = p + bytes.size();
        while (p < end) {
            // std::from_chars does not skip leading white space, so the blank between x and y and
            // the line ends are passed over here.
            while (p < end && detail::isCSpace(*p)) {
                ++p;
            }
            double value = 0.0;
            const auto converted = std::from_chars(p, end, value);
            // Also the normal way out: after the last newline is skipped, p equals end, and
            // converting an empty range reports an error.
            if (converted.ec != std::errc()) {
                break;
            }
            numbers.push_back(value);
            p = converted.ptr;
        }
        benchmark::DoNotOptimize(numbers.data());
    }
}

BENCHMARK(ParseChunkOneThread10M)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FromCharsOneThread10M)->Unit(benchmark::kMillisecond)->UseRealTime();

void WeightingOneThread(benchmark::State& state) {
    // 2^20 = 1,048,576 samples. The profile is const, so every iteration weights the same input.
    const Profile p = surface(std::size_t{1} << 20, 0.01);
    for (auto _ : state) {
        benchmark::DoNotOptimize(applySpectralWeighting(p, 1));
    }
}

void WeightingAllThreads(benchmark::State& state) {
    const Profile p = surface(std::size_t{1} << 20, 0.01);
    const unsigned threads = usableProcessors();
    for (auto _ : state) {
        benchmark::DoNotOptimize(applySpectralWeighting(p, threads));
    }
}

BENCHMARK(WeightingOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WeightingAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

// Forward and inverse transform at 2^20 points: the straightforward loop the
// plan reproduces bit for bit, against the plan on one thread and on all. The
// plan inverts in place, as the weighting does; the loop from a copy.
constexpr std::int32_t kTransformSize = 1 << 20;

std::vector<float> transformInput() {
    return surface(static_cast<std::size_t>(kTransformSize), 0.01).values;
}

void TransformReference(benchmark::State& state) {
    const std::vector<float> x = transformInput();
    // The transform object and the spectrum buffer are made once, which keeps their setup and
    // allocation out of the timing.
    test::ReferenceFft reference(kTransformSize);
    std::vector<ComplexFloat> spectrum(x.size());
    for (auto _ : state) {
        reference.forward(x.data());
        // The inverse leaves its result in work() too, so the spectrum is moved to a buffer of its
        // own first. This copy counts towards the reference's time.
        std::copy(reference.work().begin(), reference.work().end(), spectrum.begin());
        reference.inverse(spectrum.data());
        benchmark::DoNotOptimize(reference.work().data());
    }
}

void transform(benchmark::State& state, unsigned threads) {
    const std::vector<float> x = transformInput();
    FftPlan plan(kTransformSize, threads);
    for (auto _ : state) {
        plan.forward(x.data());
        // Works on the spectrum that forward() has just left in the plan, so the two calls must
        // stay in this order. The next forward() starts again from x, so nothing carries over
        // between iterations.
        plan.inverseInPlace();
        benchmark::DoNotOptimize(plan.work().data());
    }
}

void TransformOneThread(benchmark::State& state) {
    transform(state, 1);
}
void TransformAllThreads(benchmark::State& state) {
    transform(state, usableProcessors());
}

BENCHMARK(TransformReference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TransformOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TransformAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

// Loading plus computeScore on 200,000 samples at an x spacing of 0.01.
void analyse(benchmark::State& state, bool reference, unsigned threads) {
    const std::string path = profileFile(200'000, 0.01);
    const detail::PipelineChoices choices{reference, ExecutionOptions{threads}};
    for (auto _ : state) {
        // Loading sits inside the loop on purpose, as it is part of the analysis being timed. The
        // fscanf reader takes no thread count.
        const Profile p = reference ? detail::loadProfileWithFscanf(path).profile
                                    : loadProfileWithReport(path, ExecutionOptions{threads}).profile;
        benchmark::DoNotOptimize(detail::runPipeline(p, AnalysisOptions{}, choices, detail::Keep::Score));
    }
}

void AnalysisReference(benchmark::State& state) {
    analyse(state, true, 1);
}
void AnalysisFastOneThread(benchmark::State& state) {
    analyse(state, false, 1);
}
void AnalysisFastAllThreads(benchmark::State& state) {
    analyse(state, false, usableProcessors());
}

BENCHMARK(AnalysisReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(AnalysisFastOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(AnalysisFastAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Supplies main(), which runs everything registered above. It stands outside the unnamed namespace
// because main must be a global function.
BENCHMARK_MAIN();
