// The rows of a 4,000 x 4,000 surface scored on every processor and on one,
// side by side: rows per second. The rows are made in memory, as the reader
// leaves them, so that the figures are the scoring's alone.
#include <cmath>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "nuvek/ExecutionOptions.h"
#include "score/RowScores.h"

namespace {

using namespace nuvek;

constexpr std::size_t kRows = 4000;
constexpr std::size_t kPoints = 4000;

detail::LoadedRows surfaceRows() {
    std::mt19937 random(7);
    std::normal_distribution<double> roughness(0.0, 0.01);
    detail::LoadedRows rows;
    rows.surfaceRows = kRows;
    rows.rows.resize(kRows);
    for (std::size_t r = 0; r < kRows; ++r) {
        detail::LoadedRow& row = rows.rows[r];
        row.row = r;
        row.loaded.report.format = InputFormat::X3p;
        row.loaded.profile.xStep = 0.05;
        std::vector<float>& values = row.loaded.profile.values;
        values.resize(kPoints);
        for (std::size_t i = 0; i < kPoints; ++i) {
            const double x = static_cast<double>(i) * 0.05;
            values[i] = static_cast<float>(0.5 * std::sin(x / 9.7 + static_cast<double>(r) / 50.0) +
                                           0.1 * std::sin(x / 1.3) + roughness(random));
        }
    }
    return rows;
}

// threads 0: every processor this process may use; 1: one.
void BM_SurfaceRows(benchmark::State& state) {
    static const detail::LoadedRows rows = surfaceRows();
    BatchOptions options;
    FileResult common;
    common.path = "surface.x3p";
    const ExecutionOptions execution{static_cast<unsigned>(state.range(0))};
    for (auto _ : state) {
        state.PauseTiming();
        detail::LoadedRows copy = rows;
        state.ResumeTiming();
        const std::vector<FileResult> results =
            detail::scoreLoadedRows(std::move(copy), common, options, execution);
        benchmark::DoNotOptimize(results.data());
    }
    state.counters["rows_per_second"] =
        benchmark::Counter(static_cast<double>(kRows * state.iterations()), benchmark::Counter::kIsRate);
    state.counters["processors"] = state.range(0) == 0 ? usableProcessors() : 1;
}
BENCHMARK(BM_SurfaceRows)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
