// What this machine can do at most, measured beside the stages that it
// bounds: the multiply-adds of the Gaussian and the transform, and the memory
// traffic of the transform's passes. Figures to hold the engine's own against
// when a target is set as a multiple of "the machine".
#include <cstring>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/LargeBuffer.h"
#include "nuvek/ExecutionOptions.h"

#if defined(__x86_64__)
#include "bench/MachineYardsticks.h"
#endif

namespace {

using namespace nuvek;

#if defined(__x86_64__)
constexpr std::size_t kRounds = 1 << 24;

void multiplyAdds(benchmark::State& state, unsigned threads) {
    if (!bench::avx2Runs()) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    for (auto _ : state) {
        std::vector<std::jthread> team;
        for (unsigned k = 0; k < threads; ++k) {
            team.emplace_back([] { benchmark::DoNotOptimize(bench::multiplyAddsAvx2(kRounds)); });
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * threads * kRounds * 32);
}

void MachineMultiplyAddsOneThread(benchmark::State& state) {
    multiplyAdds(state, 1);
}
void MachineMultiplyAddsAllThreads(benchmark::State& state) {
    multiplyAdds(state, usableProcessors());
}
BENCHMARK(MachineMultiplyAddsOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MachineMultiplyAddsAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// 256 MiB copied into 256 MiB already touched, each thread its own stretch:
// 512 MiB of traffic, the size of one of the transform's passes over 2^24
// values.
void MachineCopyAllThreads(benchmark::State& state) {
    constexpr std::size_t kBytes = std::size_t{256} << 20;
    const detail::LargeBuffer<char> from(kBytes);
    const detail::LargeBuffer<char> to(kBytes);
    std::memset(from.data(), 1, kBytes);
    std::memset(to.data(), 0, kBytes);
    const unsigned threads = usableProcessors();
    for (auto _ : state) {
        std::vector<std::jthread> team;
        for (unsigned k = 0; k < threads; ++k) {
            team.emplace_back([&, k] {
                const std::size_t begin = kBytes * k / threads;
                const std::size_t end = kBytes * (k + 1) / threads;
                std::memcpy(to.data() + begin, from.data() + begin, end - begin);
            });
        }
        team.clear();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * kBytes);
}
BENCHMARK(MachineCopyAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
