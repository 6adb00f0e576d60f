// Arbitrary bytes as a small profile: the analysis must end in a finite score
// or one of its refusals, never in anything else. Where nuvek-explain's
// reports are built too, a scored profile's page and JSON must be written,
// in bounded time (libFuzzer's -timeout), and be valid: JSON that a strict
// parser reads, and drawings whose coordinates are finite numbers.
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

#if defined(NUVEK_FUZZ_EXPLAIN)
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>

#include "explain/Explanation.h"
#include "explain/HtmlReport.h"
#include "explain/JsonReport.h"
#endif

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
    case 4:
        // x of the last samples beyond the largest double, for a few hundred of them.
        return std::numeric_limits<double>::max() / 256;
    default:
        return (in.word() + 1) / 1000.0;  // 0.001 .. 65.536 x units
    }
}

// Where the profile starts: mostly at 0, sometimes far out, where x rebuilt
// as start + i * spacing loses the spacing or runs past the largest double.
double start(std::uint8_t style, std::size_t n) {
    switch ((style >> 2) & 7) {
    case 5:
        return -1e300;
    case 6:
        return 1e300;
    case 7:
        return std::numeric_limits<double>::max() - (n > 1 ? 1e305 * static_cast<double>(n) : 0.0);
    default:
        return 0.0;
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

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s: %.300s\n", what, detail.c_str());
    std::abort();
}

#if defined(NUVEK_FUZZ_EXPLAIN)
// Every coordinate of the page's drawings is a finite number.
void checkDrawings(const std::string& page) {
    static constexpr std::string_view kCoordinates[] = {" x=\"",     " y=\"",      " x1=\"", " y1=\"",
                                                        " x2=\"",    " y2=\"",     " cx=\"", " cy=\"",
                                                        " width=\"", " height=\"", " d=\"M"};
    for (const std::string_view attribute : kCoordinates) {
        for (std::size_t at = page.find(attribute); at != std::string::npos;
             at = page.find(attribute, at + 1)) {
            const std::size_t begin = at + attribute.size();
            const std::string value = page.substr(begin, page.find('"', begin) - begin);
            if (value.find_first_not_of("0123456789.-, M") != std::string::npos) {
                fail("a drawing's coordinate is not a finite number", std::string(attribute) + value);
            }
        }
    }
}

void checkReports(const nuvek::Profile& profile, const nuvek::AnalysisOptions& options, std::size_t top,
                  double score) {
    const nuvek::explain::Explanation explanation =
        nuvek::explain::explainProfile("fuzzed \xff<part>.prof", profile, options);
    std::ostringstream json;
    nuvek::explain::writeJson(json, explanation);
    try {
        const nlohmann::json document = nlohmann::json::parse(json.str());
        if (document.at("score").get<double>() != score) {
            fail("the JSON's score is not the analysis's", json.str());
        }
    } catch (const nlohmann::json::exception& error) {
        fail(error.what(), json.str());
    }
    std::ostringstream html;
    nuvek::explain::writeHtml(html, explanation, top);
    const std::string page = html.str();
    if (page.size() < 8 || page.compare(page.size() - 8, 8, "</html>\n") != 0) {
        fail("the page does not end", page);
    }
    checkDrawings(page);
}
#endif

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
    const std::size_t top = in.byte() % 16;
    const nuvek::Profile profile(std::move(heights), step, start(style, n));
    double mean = 0.0;
    try {
        const double score = nuvek::computeScore(profile, options, &mean);
        if (!std::isfinite(score) || score < 0.0) {
            std::fprintf(stderr, "score %g for %zu samples at spacing %g\n", score, n, step);
            std::abort();
        }
#if defined(NUVEK_FUZZ_EXPLAIN)
        checkReports(profile, options, top, score);
#else
        (void)top;
#endif
    } catch (const nuvek::Error& error) {
        if (!isRefusal(error)) {
            std::fprintf(stderr, "unexpected refusal: %s\n", error.what());
            std::abort();
        }
    }
    return 0;
}
