#pragma once

#include <cstddef>
#include <cstdint>

#include "nuvek/Profile.h"

namespace nuvek::test {

// A wavy surface with fine roughness, as measured profiles look: two sines and
// normal noise of 0.01 drawn from a generator seeded with `seed`, from x = 0.
[[nodiscard]] Profile wavySurface(std::size_t n, double step, std::uint32_t seed = 42);

}  // namespace nuvek::test
