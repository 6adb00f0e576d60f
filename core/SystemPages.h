#pragma once

#include <cstddef>

// Pages straight from the system for a large block, where the heap is not
// asked (LargeBufferWindows.cpp): fresh pages are zero, and a thread's first
// touch commits its own part.
namespace nuvek::detail {

// Throws std::bad_alloc when the system has no room.
[[nodiscard]] void* mapSystemPages(std::size_t bytes);
void unmapSystemPages(void* pages) noexcept;

}  // namespace nuvek::detail
