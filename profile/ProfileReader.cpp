#include "nuvek/ProfileReader.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ReaderSupport.h"
#include "XGridCheck.h"

namespace nuvek {
namespace {

using detail::FileHandle;
using detail::isCSpace;
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The digits of a decimal number as an integer and a power of ten.
struct Decimal {
    std::uint64_t mantissa = 0;
    long long exponent = 0;
    bool exact = true;  // every digit went into the mantissa

    const char* addDigits(const char* p, const char* limit, bool fraction) {
        // Eight digits at a time while they fit: the serial multiply-add per
        // digit is what a long number costs.
        std::uint64_t eight = 0;
        while (limit - p >= 8 && mantissa < kMantissaLimit / 100'000'000 && eightDigits(p, eight)) {
            mantissa = mantissa * 100'000'000 + eight;
            exponent -= fraction ? 8 : 0;
            p += 8;
        }
        for (; p < limit && isDigit(*p); ++p) {
            if (mantissa < kMantissaLimit) {
                mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
                exponent -= fraction ? 1 : 0;
            } else {
                exact = false;
            }
        }
        return p;
    }

    // Below 2^53 with a power of ten up to 10^22, both are exact doubles and
    // one multiplication or division rounds correctly, as strtod does.
    bool exactValue(bool negative, double& value) const {
        static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        if (!exact || mantissa > (std::uint64_t{1} << 53) || exponent < -22 || exponent > 22) {
            return false;
        }
        const auto m = static_cast<double>(mantissa);
        const double magnitude = exponent < 0 ? m / kPowers[-exponent] : m * kPowers[exponent];
        value = negative ? -magnitude : magnitude;
        return true;
    }

    // The value of eight ASCII digits at p, if all eight are digits.
    static bool eightDigits(const char* p, std::uint64_t& value) {
        std::uint64_t v = 0;
        std::memcpy(&v, p, 8);
        constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ull;
        if ((v & kHigh) != 0x3030303030303030ull ||
            ((v + 0x0606060606060606ull) & kHigh) != 0x3030303030303030ull) {
            return false;
        }
        v = (v & 0x0F0F0F0F0F0F0F0Full) * 2561 >> 8;  // pairs of digits, the first byte most significant
        v = (v & 0x00FF00FF00FF00FFull) * 6553601 >> 16;
        v = (v & 0x0000FFFF0000FFFFull) * 42949672960001ull >> 32;
        value = v;
        return true;
    }

    static constexpr std::uint64_t kMantissaLimit = std::uint64_t{1} << 59;
};

constexpr std::size_t kBlockSize = std::size_t{1} << 20;
// Every ordinary number is shorter than this, so it lies whole in the buffer.
constexpr std::size_t kLookahead = std::size_t{1} << 16;

// The file in large blocks; the unread tail moves to the front before a refill.
class BlockInput {
public:
    BlockInput(std::FILE* file, const std::string& path) : file_(file), path_(path), buffer_(kBlockSize) {}

    // Makes `count` bytes from the cursor available, or all that is left of the file.
    void require(std::size_t count) {
        if (end_ - pos_ >= count || eof_) {
            return;
        }
        std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
        if (buffer_.size() < count) {
            buffer_.resize(std::max(count, 2 * buffer_.size()));
        }
        while (!eof_ && end_ < buffer_.size()) {
            const std::size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
            end_ += got;
            if (got == 0) {
                if (std::ferror(file_)) {
                    detail::throwReadFailure(path_);
                }
                eof_ = true;
            }
        }
    }

    // Skips white space, counting line breaks; false at the end of the file.
    bool skipSpace(long long& line) {
        for (;;) {
            while (pos_ < end_ && isCSpace(buffer_[pos_])) {
                line += buffer_[pos_] == '\n';
                ++pos_;
            }
            if (pos_ < end_) {
                return true;
            }
            require(kLookahead);
            if (pos_ == end_) {
                return false;
            }
        }
    }

    // Converts the number at the cursor as "%lf" does; false if it does not convert.
    bool number(double& value) {
        require(kLookahead);
        if (ordinaryNumber(value)) {
            return true;
        }
        return numberByCLibrary(value);
    }

private:
    // [+-]digits[.digits][e[+-]digits] ending at white space or the end of the
    // file: what the C library reads here is the correctly rounded value, which
    // exactFastPath or from_chars gives as well.
    bool ordinaryNumber(double& value) {
        const char* const limit = buffer_.data() + end_;
        const char* p = buffer_.data() + pos_;
        // One sign at most; from_chars takes a minus but no plus.
        const char* start = p;
        bool negative = false;
        if (p < limit && *p == '+') {
            start = ++p;
        } else if (p < limit && *p == '-') {
            negative = true;
            ++p;
        }
        Decimal decimal;
        const char* const digits = p;
        p = decimal.addDigits(p, limit, false);
        bool anyDigit = p != digits;
        if (p < limit && *p == '.') {
            const char* const fraction = ++p;
            p = decimal.addDigits(p, limit, true);
            anyDigit = anyDigit || p != fraction;
        }
        if (!anyDigit) {
            return false;
        }
        if (p < limit && (*p == 'e' || *p == 'E')) {
            ++p;
            bool negativeExponent = false;
            if (p < limit && (*p == '+' || *p == '-')) {
                negativeExponent = *p == '-';
                ++p;
            }
            const char* const exponent = p;
            long long e = 0;
            while (p < limit && isDigit(*p)) {
                e = std::min<long long>(e * 10 + (*p - '0'), 1'000'000);
                ++p;
            }
            if (p == exponent) {
                return false;  // a dangling exponent is the C library's to judge
            }
            decimal.exponent += negativeExponent ? -e : e;
        }
        if (p < limit ? !isCSpace(*p) : !eof_) {
            return false;
        }
        if (!decimal.exactValue(negative, value)) {
            const std::from_chars_result result = std::from_chars(start, p, value);
            if (result.ec != std::errc() || result.ptr != p) {
                return false;  // out of range, or anything else unusual
            }
        }
        pos_ = static_cast<std::size_t>(p - buffer_.data());
        return true;
    }

    // Hands the token, up to and with the white space after it, to the C
    // library's own "%lf", which decides the value and how much it consumes.
    bool numberByCLibrary(double& value) {
        std::size_t tokenEnd = pos_;
        for (;;) {
            while (tokenEnd < end_ && !isCSpace(buffer_[tokenEnd])) {
                ++tokenEnd;
            }
            if (tokenEnd < end_ || eof_) {
                break;
            }
            const std::size_t scanned = tokenEnd - pos_;
            require(scanned + kLookahead);
            tokenEnd = pos_ + scanned;
        }
        const std::size_t length = std::min(tokenEnd + 1, end_) - pos_;
        FileHandle token(fmemopen(buffer_.data() + pos_, length, "r"));
        if (!token) {
            detail::throwReadFailure(path_);
        }
        int consumed = 0;
        if (std::fscanf(token.get(), "%lf%n", &value, &consumed) != 1) {
            return false;
        }
        pos_ += static_cast<std::size_t>(consumed);
        return true;
    }

    std::FILE* file_;
    const std::string& path_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
};

}  // namespace

Profile loadProfile(const std::string& path) {
    return loadProfileWithReport(path).profile;
}

LoadedProfile loadProfileWithReport(const std::string& path) {
    const FileHandle file = detail::openProfileFile(path);
    return readProfile(file.get(), path);
}

LoadedProfile readProfile(std::FILE* file, const std::string& path) {
    BlockInput input(file, path);
    LoadedProfile loaded;
    Profile& profile = loaded.profile;
    ReadReport& report = loaded.report;
    profile.values.reserve(1000);  // then geometric growth: loading stays linear
    double firstX = 0.0;
    double lastX = 0.0;
    long long pairCount = 0;
    detail::XGridCheck grid;
    long long line = 1;

    while (input.skipSpace(line)) {
        const long long pairLine = line;
        double x = 0.0;
        double y = 0.0;
        if (!input.number(x) || !input.skipSpace(line) || !input.number(y)) {
            report.stoppedEarly = true;
            report.stopLine = pairLine;
            break;
        }
        profile.values.push_back(static_cast<float>(y));
        if (pairCount == 0) {
            firstX = x;
        }
        lastX = x;
        grid.add(x);
        ++pairCount;
    }
    if (profile.values.capacity() > profile.values.size() + profile.values.size() / 4 + 1000) {
        profile.values.shrink_to_fit();  // the analysis holds the samples for the whole run
    }
    profile.xStart = firstX;
    profile.xStep = (lastX - firstX) / static_cast<double>(pairCount - 1);
    grid.finish(profile, report);
    report.pairsKept = static_cast<std::size_t>(pairCount);
    return loaded;
}

}  // namespace nuvek
