#pragma once

#include <cstddef>

namespace nuvek::detail {

// The sum of floats as the analysis's means form it: in index order, each
// value widened to double, every partial sum rounded to double, from
// `start`. A chain of dependent additions that no reordering may shorten:
// its bits are those of the mean every result depends on. Out of line, so
// that the sum stays in a register whatever the caller's loop looks like.
[[nodiscard]] double leftToRightSum(const float* values, std::size_t count, double start = 0.0);

// `start` plus `value`, `times` times over, in the same way: the sum of a
// copy padded with `value`, without the copy.
[[nodiscard]] double repeatedSum(double start, float value, std::size_t times);

}  // namespace nuvek::detail
