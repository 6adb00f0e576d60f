#pragma once

#include <stdexcept>
#include <string>

namespace nuvek {

// Why a profile was refused.
enum class ErrorCode {
    CannotOpen,       // the file could not be opened
    CannotRead,       // the file could not be read (a folder, an I/O error)
    TooFewSamples,    // fewer than 2 samples
    BadSpacing,       // an x spacing that is not a positive finite number
    TooShort,         // no room inside the edge margins
    HeightNotFinite,  // a height that is NaN, infinite or beyond single precision
    TooLong,          // a padded length beyond a 32-bit integer
    TooLarge,         // heights so near the single-precision limit that the analysis overflows
    // A file that cannot be read in the format asked for or found:
    NoData,            // no rows of numbers after the header
    ColumnsUnclear,    // which columns are x and y cannot be told, or the ones asked for are not there
    UnitsUndeclared,   // a unit was asked for and the file declares none
    UnitsRequired,     // an X3P file's metres need a unit to be scored in
    RowRequired,       // an X3P surface without a row, or a row it does not have
    Malformed,         // an X3P archive or record that is damaged, inconsistent or of a kind not read
    ChecksumMismatch,  // an X3P checksum that does not match its data
    FormatNotBuilt,    // a format this build leaves out
    WarningRefused,    // a reading warning, refused by ReadOptions::strict
    UnitsDisagree,     // units given for a file's numbers that the file declares otherwise
};

// The one exception type for a profile that cannot be scored. what() is the
// message the command-line tool prints after "Exception: ".
class Error : public std::runtime_error {
public:
    Error(ErrorCode code, const std::string& message, std::string path = {})
        : std::runtime_error(message), code_(code), path_(std::move(path)) {}

    [[nodiscard]] ErrorCode code() const noexcept { return code_; }
    // The file the refusal is about; empty where none applies (a profile in memory).
    [[nodiscard]] const std::string& path() const noexcept { return path_; }

private:
    ErrorCode code_;
    std::string path_;
};

// The enumerator's name ("TooShort"), for logs and bindings.
[[nodiscard]] const char* errorCodeName(ErrorCode code) noexcept;

}  // namespace nuvek
