#pragma once

namespace nuvek::detail {

// Tells the processor that this thread is waiting in a loop, so that a
// sibling hardware thread gets its share; where there is no such hint, it
// lets another thread run.
void spinPause() noexcept;

}  // namespace nuvek::detail
