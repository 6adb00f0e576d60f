#pragma once

#include <atomic>
#include <cstddef>
#include <type_traits>

// Waiting on an atomic word until it changes, and waking its waiters.
// std::atomic's own wait loses wake-ups in the C++ library of mingw-w64's
// GCC 12 (a thread waits for ever once both sides race); Windows' own
// WaitOnAddress (AtomicWaitWindows.cpp) serves there instead.
namespace nuvek::detail {

#if defined(_WIN32)
void waitOnAddress(const volatile void* address, const void* seen, std::size_t size) noexcept;
void wakeAllOnAddress(const volatile void* address) noexcept;
void wakeOneOnAddress(const volatile void* address) noexcept;

template <typename T>
void waitForChange(const std::atomic<T>& word, std::type_identity_t<T> seen,
                   std::memory_order order = std::memory_order_seq_cst) {
    static_assert(sizeof(std::atomic<T>) == sizeof(T));
    while (word.load(order) == seen) {
        waitOnAddress(&word, &seen, sizeof(T));
    }
}
template <typename T>
void wakeAll(std::atomic<T>& word) {
    wakeAllOnAddress(&word);
}
template <typename T>
void wakeOne(std::atomic<T>& word) {
    wakeOneOnAddress(&word);
}
#else
template <typename T>
void waitForChange(const std::atomic<T>& word, std::type_identity_t<T> seen,
                   std::memory_order order = std::memory_order_seq_cst) {
    word.wait(seen, order);
}
template <typename T>
void wakeAll(std::atomic<T>& word) {
    word.notify_all();
}
template <typename T>
void wakeOne(std::atomic<T>& word) {
    word.notify_one();
}
#endif

}  // namespace nuvek::detail
