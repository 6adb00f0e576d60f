// The engine's own correctly rounded elementary functions against the C
// library's, side by side in one run: the whole pipeline at 1 and 10 million
// samples with each, and the functions alone on the inputs the weighting
// and the Gaussian give them.
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/EngineMath.h"
#include "core/RoundedMath.h"
#include "nuvek/Profile.h"
#include "nuvek/Score.h"
#include "score/ScoreTrace.h"

namespace {

using namespace nuvek;

Profile surface(std::size_t n, double step) {
    std::mt19937 random(42);
    std::normal_distribution<double> roughness(0.0, 0.01);
    std::vector<float> values(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i) * step;
        values[i] = static_cast<float>(0.5 * std::sin(x / 9.7) + 0.1 * std::sin(x / 1.3) + roughness(random));
    }
    return Profile(std::move(values), step, 0.0);
}

// The analysis of a profile already loaded, on every processor or on one
// thread (whose CPU time is then the whole work, steadier on a busy
// machine). Arguments: samples, x spacing in thousandths.
void pipeline(benchmark::State& state, bool libraryMath, unsigned threads = 0) {
    const Profile p =
        surface(static_cast<std::size_t>(state.range(0)), static_cast<double>(state.range(1)) / 1000.0);
    const detail::PipelineChoices choices{false, ExecutionOptions{threads}};
    detail::gLibraryMathForComparison.store(libraryMath);
    for (auto _ : state) {
        benchmark::DoNotOptimize(detail::runPipeline(p, AnalysisOptions{}, choices, detail::Keep::Score));
    }
    detail::gLibraryMathForComparison.store(false);
}
void PipelineEngineMath(benchmark::State& state) {
    pipeline(state, false);
}
void PipelineLibraryMath(benchmark::State& state) {
    pipeline(state, true);
}
void PipelineOneThreadEngineMath(benchmark::State& state) {
    pipeline(state, false, 1);
}
void PipelineOneThreadLibraryMath(benchmark::State& state) {
    pipeline(state, true, 1);
}

// Spacing 1: half the bins of the padded length are weighted (those up to
// 0.5 cycles per x unit), about 43 % of them below the curve's clamp at 1,
// where log and atan are evaluated; 0.1 as the other benchmarks; 7, the
// coarsest golden spacing: every bin below the clamp, the worst case.
#define NUVEK_PIPELINE_ARGS             \
    ->Args({1'000'000, 1000})           \
        ->Args({10'000'000, 1000})      \
        ->Args({10'000'000, 100})       \
        ->Args({10'000'000, 7000})      \
        ->Unit(benchmark::kMillisecond) \
        ->UseRealTime()
BENCHMARK(PipelineEngineMath) NUVEK_PIPELINE_ARGS;
BENCHMARK(PipelineLibraryMath) NUVEK_PIPELINE_ARGS;
BENCHMARK(PipelineOneThreadEngineMath) NUVEK_PIPELINE_ARGS;
BENCHMARK(PipelineOneThreadLibraryMath) NUVEK_PIPELINE_ARGS;

// The weighting's arguments: the bin frequencies of 2^20 points at spacing 1
// up to the cut.
std::vector<double> weightArguments() {
    const std::size_t n = std::size_t{1} << 20;
    const double df = 1.0 / static_cast<double>(n);
    std::vector<double> x;
    for (std::size_t i = 1; i <= n / 2; ++i) {
        x.push_back((static_cast<double>(i) * df) / 0.074);
    }
    return x;
}

// The same in the order the weighting visits the bins: bit-reversed, so
// that neighbouring calls take far-apart arguments, as in the transform.
std::vector<double> scattered(std::vector<double> x) {
    std::vector<double> out(x.size());
    const std::size_t n = x.size();  // a power of two
    std::size_t bits = 0;
    while ((std::size_t{1} << bits) < n) {
        ++bits;
    }
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t r = 0;
        for (std::size_t b = 0; b < bits; ++b) {
            r |= ((i >> b) & 1) << (bits - 1 - b);
        }
        out[r] = x[i];
    }
    return out;
}

template <typename Log, typename Atan>
void atanOfLog(benchmark::State& state, Log log, Atan atan, bool inWeightingOrder = false) {
    const std::vector<double> x = inWeightingOrder ? scattered(weightArguments()) : weightArguments();
    for (auto _ : state) {
        double sum = 0.0;
        for (const double v : x) {
            sum += atan(1.33 * log(v));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * x.size()));
}
void AtanOfLogEngine(benchmark::State& state) {
    atanOfLog(
        state, [](double v) { return math::log(v); }, [](double v) { return math::atan(v); });
}
void AtanOfLogLibrary(benchmark::State& state) {
    atanOfLog(
        state, [](double v) { return std::log(v); }, [](double v) { return std::atan(v); });
}
void AtanOfLogScatteredEngine(benchmark::State& state) {
    atanOfLog(
        state, [](double v) { return math::log(v); }, [](double v) { return math::atan(v); }, true);
}
void AtanOfLogScatteredLibrary(benchmark::State& state) {
    atanOfLog(
        state, [](double v) { return std::log(v); }, [](double v) { return std::atan(v); }, true);
}
BENCHMARK(AtanOfLogEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(AtanOfLogLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(AtanOfLogScatteredEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(AtanOfLogScatteredLibrary)->Unit(benchmark::kMillisecond);

// Each function alone, per call: log on the weighting's arguments, atan on
// 1.33 times their logarithms.
template <typename F>
void alone(benchmark::State& state, const std::vector<double>& x, F f) {
    for (auto _ : state) {
        double sum = 0.0;
        for (const double v : x) {
            sum += f(v);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * x.size()));
}
std::vector<double> atanArguments() {
    std::vector<double> t = weightArguments();
    for (double& v : t) {
        v = 1.33 * std::log(v);
    }
    return t;
}
void LogEngine(benchmark::State& state) {
    alone(state, weightArguments(), [](double v) { return math::log(v); });
}
void LogLibrary(benchmark::State& state) {
    alone(state, weightArguments(), [](double v) { return std::log(v); });
}
void AtanEngine(benchmark::State& state) {
    alone(state, atanArguments(), [](double v) { return math::atan(v); });
}
void AtanLibrary(benchmark::State& state) {
    alone(state, atanArguments(), [](double v) { return std::atan(v); });
}
BENCHMARK(LogEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(LogLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(AtanEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(AtanLibrary)->Unit(benchmark::kMillisecond);

template <typename Exp>
void kernelTaps(benchmark::State& state, Exp exp) {
    std::vector<double> q;
    for (int i = 0; i <= 15000; ++i) {
        const double t = 0.01 * i;
        q.push_back((t * t) / 2500.0);
    }
    for (auto _ : state) {
        double sum = 0.0;
        for (const double v : q) {
            sum += exp(-v);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * q.size()));
}
void KernelTapsEngine(benchmark::State& state) {
    kernelTaps(state, [](double v) { return math::exp(v); });
}
void KernelTapsLibrary(benchmark::State& state) {
    kernelTaps(state, [](double v) { return std::exp(v); });
}
BENCHMARK(KernelTapsEngine)->Unit(benchmark::kMicrosecond);
BENCHMARK(KernelTapsLibrary)->Unit(benchmark::kMicrosecond);

}  // namespace
