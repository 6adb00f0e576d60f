#include "core/LargeBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>

#include <atomic>

#include "core/ThreadPool.h"
#elif defined(_WIN32)
#include "core/SystemPages.h"
#endif

namespace nuvek::detail {
namespace {

// From this size on a block is mapped on its own, aligned to 2 MiB: below
// it, the heap serves as well and reuses its memory.
constexpr std::size_t kMappedFrom = std::size_t{1} << 21;
constexpr std::size_t kHugePage = std::size_t{1} << 21;
constexpr std::align_val_t kCacheLine{64};

#if defined(__SANITIZE_ADDRESS__)
// Under the address sanitizer every block comes from the heap, so that a
// read or write past its end is seen, and starts as NaNs (all bits set), so
// that a value no thread wrote shows in the results rather than passing as
// the zero of a fresh page or the right value left by an earlier block.
constexpr bool kFromTheHeapPoisoned = true;
#else
constexpr bool kFromTheHeapPoisoned = false;
#endif

#if defined(__linux__)
// Giving 4 KiB pages back to the system costs about 100 ns each on one
// thread (44 ms for 400 MiB), and an unmap or the process's exit does it on
// one thread. Dropped in pieces of 2 MiB by the pool's idle threads first
// (each piece its own page table, so they do not wait for each other's lock),
// the same pages go in 17 ms, and the unmap then finds nothing to free.
constexpr std::size_t kReleasedTogetherFrom = std::size_t{32} << 20;

void dropPagesOnThePool(char* start, std::size_t bytes) {
    auto& pool = ThreadPool::shared();
    if (!pool.started()) {
        return;
    }
    const std::size_t pieces = bytes / kHugePage;
    std::atomic<std::size_t> next{0};
    const auto threads = static_cast<unsigned>(std::min<std::size_t>(pool.limit(), pieces / 4 + 1));
    try {
        pool.run(threads, [&](Crew&, unsigned) {
            for (std::size_t k = next.fetch_add(1, std::memory_order_relaxed); k < pieces;
                 k = next.fetch_add(1, std::memory_order_relaxed)) {
                (void)madvise(start + k * kHugePage, kHugePage, MADV_DONTNEED);
            }
        });
    } catch (...) {
        // The unmap that follows gives back whatever is left.
    }
}
#endif

}  // namespace

LargeBlock::LargeBlock(std::size_t bytes) : bytes_(bytes) {
    if (bytes == 0) {
        return;
    }
    if (kFromTheHeapPoisoned) {
        data_ = ::operator new(bytes, kCacheLine);
        std::memset(data_, 0xFF, bytes);
        return;
    }
#if defined(__linux__)
    if (bytes >= kMappedFrom) {
        if (bytes > std::numeric_limits<std::size_t>::max() - 2 * kHugePage) {
            throw std::bad_alloc();
        }
        // One huge page more than asked for, so that the block can start on
        // a huge-page boundary; the unused head and tail go back at once.
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        const std::size_t asked = rounded + kHugePage;
        void* mapping = mmap(nullptr, asked, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) {
            throw std::bad_alloc();
        }
        auto* const start = static_cast<char*>(mapping);
        const std::size_t head =
            (kHugePage - reinterpret_cast<std::uintptr_t>(start) % kHugePage) % kHugePage;
        if (head > 0) {
            munmap(start, head);
        }
        if (asked - head > rounded) {
            munmap(start + head + rounded, asked - head - rounded);
        }
        data_ = start + head;
        mapped_ = rounded;
        // Ordinary pages, even where the system would give huge ones. On a
        // virtual machine that hands free memory back to its host, the first
        // touch of 400 MiB on huge pages after an idle spell of a few seconds
        // cost 370 ms of processor time against 55 ms back to back, and on
        // ordinary pages 290 ms against 265 ms: a station that runs after
        // idle spells is served better, and alike every time, by these.
        (void)madvise(data_, mapped_, MADV_NOHUGEPAGE);
        return;
    }
#elif defined(_WIN32)
    if (bytes >= kMappedFrom) {
        data_ = mapSystemPages(bytes);
        mapped_ = bytes;
        return;
    }
#endif
    data_ = ::operator new(bytes, kCacheLine);
}

void touchPieces(void* data, std::size_t bytes, unsigned part, unsigned parts) {
    constexpr std::size_t kPage = 4096;
    auto* const bytesOf = static_cast<volatile char*>(data);
    for (std::size_t piece = std::size_t{part} * kHugePage; piece < bytes;
         piece += std::size_t{parts} * kHugePage) {
        const std::size_t end = std::min(bytes, piece + kHugePage);
        for (std::size_t at = piece; at < end; at += kPage) {
            bytesOf[at] = 0;
        }
    }
}

LargeBlock& LargeBlock::operator=(LargeBlock&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

LargeBlock::~LargeBlock() {
    release();
}

void LargeBlock::release() noexcept {
    if (data_ == nullptr) {
        return;
    }
#if defined(__linux__)
    if (mapped_ > 0) {
        if (mapped_ >= kReleasedTogetherFrom) {
            dropPagesOnThePool(static_cast<char*>(data_), mapped_);
        }
        munmap(data_, mapped_);
        data_ = nullptr;
        return;
    }
#elif defined(_WIN32)
    if (mapped_ > 0) {
        unmapSystemPages(data_);
        data_ = nullptr;
        return;
    }
#endif
    ::operator delete(data_, kCacheLine);
    data_ = nullptr;
}

}  // namespace nuvek::detail
