/*
 * The wait hint as one PAUSE instruction, without entering the scheduler.
 */
#include <immintrin.h>

#include "core/SpinPause.h"

namespace nuvek::detail {

void spinPause() noexcept {
    _mm_pause();
}

}  // namespace nuvek::detail
