/*
 * The wait hint as a call into the scheduler, needing no processor-specific instruction.
 */
#include <thread>

#include "core/SpinPause.h"

namespace nuvek::detail {

void spinPause() noexcept {
    std::this_thread::yield();
}

}  // namespace nuvek::detail
