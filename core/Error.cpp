#include "nuvek/Error.h"

namespace nuvek {

const char* errorCodeName(ErrorCode code) noexcept {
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
    }
    return "Unknown";
}

}  // namespace nuvek
