/*
 * Turns an error code into the spelling of its enumerator, as a string literal that stays valid
 * for the whole run and is never freed by the caller.
 */
#include "nuvek/Error.h"

namespace nuvek {

const char* errorCodeName(ErrorCode code) noexcept {
    // With no default label, a compiler that warns about unhandled enumerators can point out a
    // code added without a name here.
    switch (code) {
    case ErrorCode::CannotOpen:
        return "CannotOpen";
    case ErrorCode::CannotRead:
        return "CannotRead";
    case ErrorCode::TooFewSamples:
        return "TooFewSamples";
    case ErrorCode::BadSpacing:
        return "BadSpacing";
    case ErrorCode::TooShort:
        return "TooShort";
    case ErrorCode::HeightNotFinite:
        return "HeightNotFinite";
    case ErrorCode::TooLong:
        return "TooLong";
    case ErrorCode::TooLarge:
        return "TooLarge";
    case ErrorCode::NoData:
        return "NoData";
    case ErrorCode::ColumnsUnclear:
        return "ColumnsUnclear";
    case ErrorCode::UnitsUndeclared:
        return "UnitsUndeclared";
    case ErrorCode::UnitsRequired:
        return "UnitsRequired";
    case ErrorCode::RowRequired:
        return "RowRequired";
    case ErrorCode::Malformed:
        return "Malformed";
    case ErrorCode::ChecksumMismatch:
        return "ChecksumMismatch";
    case ErrorCode::FormatNotBuilt:
        return "FormatNotBuilt";
    case ErrorCode::WarningRefused:
        return "WarningRefused";
    case ErrorCode::UnitsDisagree:
        return "UnitsDisagree";
    }
    // Reached by a value that matches no case, such as an integer cast to ErrorCode, so callers
    // never receive null.
    return "Unknown";
}

}  // namespace nuvek
