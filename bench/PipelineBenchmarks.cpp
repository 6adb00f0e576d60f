// Speed of the ranking, the dump and the whole analysis at 1 and 10 million
// samples, each against the form it replaces. bench/report.sh turns the
// figures into ratios.
#include <sched.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <list>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/Parallel.h"
#include "dsp/WeightedSignal.h"
#include "nuvek/ProfileDump.h"
#include "nuvek/ProfileReader.h"
#include "nuvek/Score.h"
#include "profile/dump/DumpFormat.h"
#include "profile/pairs/ScanfProfileReader.h"
#include "score/Ranking.h"
#include "score/ScoreTrace.h"
#include "score/Workspace.h"

namespace {

using namespace nuvek;

// A wavy surface with fine roughness, written as a measuring instrument would.
std::string surfaceFile(std::size_t n, double step) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("nuvek-bench-surface-" + std::to_string(n) + "-" + std::to_string(step) + ".prof");
    if (!std::filesystem::exists(path)) {
        const std::string partial = path.string() + ".part";
        std::mt19937 random(42);
        std::normal_distribution<double> roughness(0.0, 0.01);
        std::FILE* out = std::fopen(partial.c_str(), "w");
        for (std::size_t i = 0; i < n; ++i) {
            const double x = static_cast<double>(i) * step;
            const double y = 0.5 * std::sin(x / 9.7) + 0.1 * std::sin(x / 1.3) + roughness(random);
            std::fprintf(out, "%.6f %.9g\n", x, static_cast<double>(static_cast<float>(y)));
        }
        std::fclose(out);
        std::filesystem::rename(partial, path);
    }
    return path.string();
}

std::vector<detail::RankKey> rankKeys(std::size_t n) {
    std::mt19937 random(17);
    std::normal_distribution<float> height(0.0f, 0.01f);
    std::vector<detail::RankKey> keys(n);
    for (std::size_t i = 0; i < n; ++i) {
        keys[i] = {std::fabs(height(random)), static_cast<std::int32_t>(i),
                   static_cast<std::int32_t>(1 + i % 3)};
    }
    return keys;
}

constexpr std::size_t kRankedMagnitudes = 10'000'000;

// The list sort and reversal that weightedMagnitudeSum does.
void RankingList(benchmark::State& state) {
    const std::vector<detail::RankKey> keys = rankKeys(kRankedMagnitudes);
    for (auto _ : state) {
        state.PauseTiming();
        std::list<float> magnitudes;
        for (const detail::RankKey& key : keys) {
            magnitudes.push_back(key.magnitude);
        }
        state.ResumeTiming();
        magnitudes.sort();
        magnitudes.reverse();
        benchmark::DoNotOptimize(magnitudes.front());
    }
}

void ranking(benchmark::State& state, unsigned threads) {
    const std::vector<detail::RankKey> keys = rankKeys(kRankedMagnitudes);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<detail::RankKey> ranked = keys;
        state.ResumeTiming();
        detail::rankLargestFirst(ranked, threads);
        benchmark::DoNotOptimize(ranked.front());
    }
}
void RankingRadixOneThread(benchmark::State& state) {
    ranking(state, 1);
}
void RankingRadixAllThreads(benchmark::State& state) {
    ranking(state, usableProcessors());
}

BENCHMARK(RankingList)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(RankingRadixOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RankingRadixAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each dump goes to a fresh temporary path, as each run's dump goes to a fresh
// temporary file before its rename; removing it is not timed.
template <typename Write>
void dump(benchmark::State& state, Write write) {
    std::mt19937 random(23);
    std::normal_distribution<float> height(0.0f, 0.3f);
    std::vector<float> values(1'000'000);
    for (float& v : values) {
        v = height(random);
    }
    const Profile profile(std::move(values), 0.1, 0.0);
    const std::string path =
        (std::filesystem::temp_directory_path() / ("nuvek-bench-dump-" + std::to_string(getpid()))).string();
    for (auto _ : state) {
        write(profile, path);
        state.PauseTiming();
        std::filesystem::remove(path);
        state.ResumeTiming();
    }
}
void DumpStreams(benchmark::State& state) {
    dump(state, [](const Profile& p, const std::string& path) {
        benchmark::DoNotOptimize(detail::writeDumpLinesWithStreams(p, path));
    });
}
void DumpFastOneThread(benchmark::State& state) {
    dump(state, [](const Profile& p, const std::string& path) {
        benchmark::DoNotOptimize(detail::writeDumpLines(p, path, 1));
    });
}
// As the tool dumps: a temporary file renamed over the destination, formatted on as many threads as pay.
void DumpFast(benchmark::State& state) {
    dump(state, [](const Profile& p, const std::string& path) { dumpProfile(p, path); });
}

BENCHMARK(DumpStreams)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DumpFastOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DumpFast)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs the analysis with this thread's processors narrowed to the first one it
// may use, so that every stage, whatever it asks for, runs on one.
class OneProcessor {
public:
    OneProcessor() {
        sched_getaffinity(0, sizeof saved, &saved);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &saved)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        sched_setaffinity(0, sizeof one, &one);
    }
    ~OneProcessor() { sched_setaffinity(0, sizeof saved, &saved); }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

private:
    cpu_set_t saved{};
};

// The transform and the weighting of a 10M profile, as the analysis runs
// them: the twiddles formed, the forward transform of the padded samples, the
// weighting and the inverse, in a workspace already touched once (its first
// touch is the fresh memory's cost, which the whole runs show).
void transformAndWeighting(benchmark::State& state, unsigned threads) {
    constexpr std::size_t kSamples = 10'000'000;
    std::mt19937 random(5);
    std::normal_distribution<float> height(0.0f, 0.3f);
    std::vector<float> values(kSamples);
    for (float& v : values) {
        v = height(random);
    }
    const auto padded = static_cast<std::size_t>(paddedLength(kSamples));
    const detail::Workspace workspace(kSamples, padded);
    const detail::FftMemory memory = workspace.fft();
    const ExecutionOptions execution{threads};
    for (auto _ : state) {
        detail::WeightedSignal signal = detail::weightSignal(
            detail::weightingPlan(padded, execution, &memory), values.data(), kSamples, 0.0f, 0.0, 0.1);
        benchmark::DoNotOptimize(signal.delta);
    }
}
void TransformWeighting10MOneThread(benchmark::State& state) {
    transformAndWeighting(state, 1);
}
void TransformWeighting10MAllThreads(benchmark::State& state) {
    transformAndWeighting(state, usableProcessors());
}

BENCHMARK(TransformWeighting10MOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TransformWeighting10MAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading plus the score, as the command line runs it (without the dump).
// Arguments: samples, x spacing in thousandths.
void wholeAnalysis(benchmark::State& state, bool reference, bool oneProcessor) {
    const std::string path =
        surfaceFile(static_cast<std::size_t>(state.range(0)), static_cast<double>(state.range(1)) / 1000.0);
    std::unique_ptr<OneProcessor> pinned = oneProcessor ? std::make_unique<OneProcessor>() : nullptr;
    const detail::PipelineChoices choices{reference, ExecutionOptions{oneProcessor || reference ? 1u : 0u}};
    for (auto _ : state) {
        const Profile p = reference ? detail::loadProfileWithFscanf(path).profile : loadProfile(path);
        benchmark::DoNotOptimize(detail::runPipeline(p, AnalysisOptions{}, choices, detail::Keep::Score));
    }
}
void WholeReference(benchmark::State& state) {
    wholeAnalysis(state, true, true);
}
void WholeOneProcessor(benchmark::State& state) {
    wholeAnalysis(state, false, true);
}
void WholeAllThreads(benchmark::State& state) {
    wholeAnalysis(state, false, false);
}

BENCHMARK(WholeOneProcessor)
    ->Args({1'000'000, 100})
    ->Args({10'000'000, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(WholeAllThreads)
    ->Args({1'000'000, 100})
    ->Args({10'000'000, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(WholeReference)
    ->Args({10'000'000, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
