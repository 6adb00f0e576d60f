// How long nuvek-explain takes to write its page for a long profile, and how
// large the page is. Run on one core: taskset -c 0 (bench/explain_page.sh).
#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include <benchmark/benchmark.h>

#include "Explanation.h"
#include "HtmlReport.h"
#include "nuvek/Profile.h"

namespace {

using namespace nuvek;

// A wavy surface with fine roughness, as measured profiles look.
Profile surface(std::size_t n, double step) {
    std::mt19937 random(42);
    std::normal_distribution<double> roughness(0.0, 0.01);
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i) * step;
        v[i] = static_cast<float>(0.5 * std::sin(x / 9.7) + 0.1 * std::sin(x / 1.3) + roughness(random));
    }
    v[n / 3] += 5.0f;  // one spike, which the page must still show
    return Profile(std::move(v), step, 0.0);
}

// Argument: samples. The analysis is done once, outside the timing.
void HtmlPage(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const explain::Explanation explanation =
        explain::explainProfile("long.prof", surface(n, 0.1), AnalysisOptions{});
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::ostringstream page;
        explain::writeHtml(page, explanation, 10);
        bytes = page.str().size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["page_bytes"] = static_cast<double>(bytes);
    state.counters["ranked"] = static_cast<double>(explanation.analysis.ranking.size());
}
BENCHMARK(HtmlPage)->Arg(100000)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
