// How long nuvek-explain takes to write its page for a long profile, and how
// large the page is. Run on one core: taskset -c 0 (bench/explain_page.sh).
#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include <benchmark/benchmark.h>

#include "explain/Explanation.h"
#include "explain/HtmlReport.h"
#include "nuvek/Profile.h"
#include "tests/SampleSurface.h"

namespace {

using namespace nuvek;

Profile surface(std::size_t n, double step) {
    Profile p = test::wavySurface(n, step);
    p.values[n / 3] += 5.0f;  // one spike, which the page must still show
    return p;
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
