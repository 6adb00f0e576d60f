/*
 * Both sums extend a running double one addition at a time, so the result of one can be the
 * other's start.
 */
#include "core/LeftToRight.h"

namespace nuvek::detail {

double leftToRightSum(const float* values, std::size_t count, double start) {
    double sum = start;
    for (std::size_t i = 0; i < count; ++i) {
        sum += static_cast<double>(values[i]);
    }
    return sum;
}

double repeatedSum(double start, float value, std::size_t times) {
    double sum = start;
    const auto widened = static_cast<double>(value);
    // times * widened would round differently, so the additions stay separate.
    for (std::size_t i = 0; i < times; ++i) {
        sum += widened;
    }
    return sum;
}

}  // namespace nuvek::detail
