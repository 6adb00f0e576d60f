#pragma once

#include <cstddef>

// One number of a profile file, converted as the C library's "%lf" converts
// it. Shared by the block reader and the parallel reader.
namespace nuvek::detail {

enum class ScanStatus {
    number,      // converted; `length` bytes consumed
    notANumber,  // "%lf" fails here: reading stops
    needMore,    // the number may go on past the bytes given; call again with more
    noStream,    // the C library's memory stream could not be opened
};

struct ScanResult {
    ScanStatus status = ScanStatus::notANumber;
    std::size_t length = 0;
    double value = 0.0;
};

// Converts the number at text[0], which is not white space. `size` bytes are
// readable (at least one); `final` says the input ends after them. Plain
// decimals with a normal result are converted here; anything else goes to the
// C library with only the bytes it can consume, so a run of numbers without
// white space between them costs time linear in its length.
[[nodiscard]] ScanResult scanNumber(const char* text, std::size_t size, bool final);

}  // namespace nuvek::detail
