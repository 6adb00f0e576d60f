#pragma once

#include <cstddef>

namespace nuvek::detail {

// The sum of floats as the analysis's means form it: in index order, each
// value widened to double, every partial sum rounded to double, from
// `start`. A chain of dependent additions that no reordering may shorten:
// its bits are those of the mean every result depends on.
template <typename Value>
[[nodiscard]] double leftToRightSum(const Value* values, std::size_t count, double start = 0.0) {
    double sum = start;
    for (std::size_t i = 0; i < count; ++i) {
        sum += static_cast<double>(values[i]);
    }
    return sum;
}

}  // namespace nuvek::detail
