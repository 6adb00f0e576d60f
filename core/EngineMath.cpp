/*
 * Holds the switch libraryMath() reads; mathName() reports the build's choice, ignoring that
 * switch.
 */
#include "core/EngineMath.h"

#include "nuvek/Maths.h"

namespace nuvek {

std::atomic<bool> detail::gLibraryMathForComparison{false};

const char* mathName() noexcept {
    return detail::kPlatformMath ? "platform" : "portable";
}

}  // namespace nuvek
