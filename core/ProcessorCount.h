#pragma once

// The processors this process may run on (ProcessorsWindows.cpp): those of
// its affinity mask, which start /affinity and job objects narrow; 0 when the
// system does not tell.
namespace nuvek::detail {

[[nodiscard]] unsigned processorsInAffinityMask();

}  // namespace nuvek::detail
