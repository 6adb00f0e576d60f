// What this machine can do at most, measured beside the stages that it
// bounds: the multiply-adds of the Gaussian and the transform, and the memory
// traffic of the transform's passes. Figures to hold the engine's own against
// when a target is set as a multiple of "the machine".
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/LargeBuffer.h"
#include "core/ThreadPool.h"
#include "nuvek/ExecutionOptions.h"

#if defined(__x86_64__)
#include "bench/MachineYardsticks.h"
#endif

namespace {

using namespace nuvek;

#if defined(__x86_64__)
constexpr std::size_t kRounds = 1 << 24;

void multiplyAdds(benchmark::State& state, unsigned threads) {
    if (__builtin_cpu_supports("avx2") == 0) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    auto& pool = detail::ThreadPool::shared();
    for (auto _ : state) {
        unsigned ran = 0;
        pool.run(threads, [&](detail::Crew& crew, unsigned part) {
            benchmark::DoNotOptimize(bench::multiplyAddsAvx2(kRounds));
            if (part == 0) {
                ran = crew.size();
            }
        });
        state.counters["threads"] = ran;
        state.SetItemsProcessed(state.items_processed() + static_cast<std::int64_t>(ran) * kRounds * 32);
    }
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
    auto& pool = detail::ThreadPool::shared();
    for (auto _ : state) {
        pool.run(usableProcessors(), [&](detail::Crew& crew, unsigned part) {
            const std::size_t begin = kBytes * part / crew.size();
            const std::size_t end = kBytes * (part + 1) / crew.size();
            std::memcpy(to.data() + begin, from.data() + begin, end - begin);
        });
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * kBytes);
}
BENCHMARK(MachineCopyAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
