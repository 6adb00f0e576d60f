#pragma once

namespace nuvek {

// Which elementary functions (exp, log, atan, sin, cos) this build's engine
// uses: "portable", its own correctly rounded ones, which give the same bits
// on every machine, or "platform", the C library's (a build with
// NUVEK_PLATFORM_MATH), whose last bits may differ from one library or
// processor to another.
const char* mathName() noexcept;

}  // namespace nuvek
