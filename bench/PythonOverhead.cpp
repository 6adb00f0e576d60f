// nuvek.score called from Python against nuvek::score called from C++, on the
// same 4,000-sample profile and with the same options, in one process.
// bench/python.sh prints the difference as a percentage.
#include <pybind11/embed.h>
#include <pybind11/numpy.h>

#include <cmath>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "nuvek/Score.h"

namespace {

namespace py = pybind11;

constexpr std::size_t kSamples = 4000;
constexpr double kStep = 0.05;

// A wavy surface with fine roughness, as measured profiles look.
std::vector<float> surfaceHeights() {
    std::mt19937 random(42);
    std::normal_distribution<double> roughness(0.0, 0.01);
    std::vector<float> v(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i) {
        const double x = static_cast<double>(i) * kStep;
        v[i] = static_cast<float>(0.5 * std::sin(x / 9.7) + 0.1 * std::sin(x / 1.3) + roughness(random));
    }
    return v;
}

// Argument: threads (0: as many as pay).
void ScoreCpp(benchmark::State& state) {
    const nuvek::Profile profile(surfaceHeights(), kStep, 0.0);
    const nuvek::ExecutionOptions execution{static_cast<unsigned>(state.range(0))};
    for (auto _ : state) {
        benchmark::DoNotOptimize(nuvek::score(profile, nuvek::AnalysisOptions{}, execution));
    }
}

void ScorePython(benchmark::State& state) {
    const py::module_ nuvek = py::module_::import("nuvek");
    const std::vector<float> heights = surfaceHeights();
    const py::object profile =
        nuvek.attr("Profile")(py::array_t<float>(heights.size(), heights.data()), kStep);
    const py::object score = nuvek.attr("score");
    const py::object threads = py::int_(state.range(0));
    for (auto _ : state) {
        const py::object result = score(profile, py::arg("threads") = threads);
        benchmark::DoNotOptimize(result.ptr());
    }
}

BENCHMARK(ScoreCpp)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ScorePython)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const py::scoped_interpreter interpreter;
    py::module_::import("sys").attr("path").attr("insert")(0, NUVEK_PYTHON_PACKAGE_DIR);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
