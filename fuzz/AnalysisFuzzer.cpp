// Arbitrary bytes as a small profile: the analysis must end in a finite score
// or one of its refusals, never in anything else.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "nuvek/Error.h"
#include "nuvek/Score.h"

namespace {

class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t word() { return static_cast<std::uint16_t>(byte() << 8 | byte()); }
    float rawFloat() {
        std::uint32_t bits = static_cast<std::uint32_t>(word()) << 16 | word();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

double spacing(Bytes& in) {
    const std::uint8_t kind = in.byte();
    switch (kind % 16) {
    case 0:
        return 0.0;
    case 1:
        return -0.25;
    case 2:
        return std::numeric_limits<double>::quiet_NaN();
    case 3:
        return std::numeric_limits<double>::infinity();
    default:
        return (in.word() + 1) / 1000.0;  // 0.001 .. 65.536 x units
    }
}

bool isRefusal(const nuvek::Error& error) {
    using nuvek::ErrorCode;
    const std::pair<ErrorCode, const char*> known[] = {
        {ErrorCode::TooFewSamples, "Profile needs at least 2 samples, found "},
        {ErrorCode::BadSpacing, "Profile x spacing must be a positive number, found "},
        {ErrorCode::TooShort, "Profile is too short: its x extent "},
        {ErrorCode::HeightNotFinite, "Profile height at pair "},
        {ErrorCode::TooLong, "Profile is too long: "},
        {ErrorCode::TooLarge, "Profile heights are too large to analyse"}};
    const std::string message = error.what();
    for (const auto& [code, start] : known) {
        if (error.code() == code && message.rfind(start, 0) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    const std::size_t n = in.word() % 700;
    const double step = spacing(in);
    const std::uint8_t style = in.byte();
    nuvek::AnalysisOptions options;
    options.thresholded = (style & 1) != 0;
    std::vector<float> heights(n);
    for (float& h : heights) {
        // Mostly ordinary heights; sometimes any bit pattern at all.
        h = (style & 2) != 0 ? in.rawFloat()
                             : static_cast<float>(static_cast<std::int16_t>(in.word())) / 1000.0f;
    }
    const nuvek::Profile profile(std::move(heights), step, 0.0);
    double mean = 0.0;
    try {
        const double score = nuvek::computeScore(profile, options, &mean);
        if (!std::isfinite(score) || score < 0.0) {
            std::fprintf(stderr, "score %g for %zu samples at spacing %g\n", score, n, step);
            std::abort();
        }
    } catch (const nuvek::Error& error) {
        if (!isRefusal(error)) {
            std::fprintf(stderr, "unexpected refusal: %s\n", error.what());
            std::abort();
        }
    }
    return 0;
}
