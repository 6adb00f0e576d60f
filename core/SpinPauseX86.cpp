#include <immintrin.h>

#include "SpinPause.h"

namespace nuvek::detail {

void spinPause() noexcept {
    _mm_pause();
}

}  // namespace nuvek::detail
