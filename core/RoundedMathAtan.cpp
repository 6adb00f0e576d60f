#include <cmath>
#include <limits>

#include "core/RoundedMath.h"
#include "core/RoundedMathAccurate.h"
#include "core/RoundedMathDouble.h"
#include "core/RoundedMathTables.h"
#include "core/RoundedMathWide.h"

namespace nuvek::math {
namespace {

using detail::DoubleDouble;
using detail::Wide;

bool special(double x, double& out) {
    const double a = std::fabs(x);
    if (x != x) {
        out = x + x;
        return true;
    }
    if (a == std::numeric_limits<double>::infinity()) {
        out = x > 0.0 ? detail::kHalfPi.hi : -detail::kHalfPi.hi;
        return true;
    }
    // atan(x) = x - x^3/3 + ...: below 2^-27 the cubic term is under half
    // an ulp of x, and x is the rounded result (zeros and subnormals too).
    if (a <= 0x1p-27) {
        out = x;
        return true;
    }
    return false;
}

// The fast evaluation. For |x| > 1, atan(x) = pi/2 - atan(1/x), with 1/x as
// a double-double (its rounding error taken back exactly; above 2^60 the
// double 1/x alone, whose error is far below the bound). With c = j/256
// nearest to y = min(|x|, 1/|x|), atan(y) = atan(c) + atan(u), u = (y - c)
// / (1 + y c) in double-double, |u| <= 2^-9; atan(u) = u + u^3 (-1/3 + u^2/5
// - u^4/7 + u^6/9), the latter in double: relative error below 2^-49.8 on
// a term of at most 2^-19.6 |u| (truncation below 2^-93 |u|), so below
// 2^-69.4 |u| <= 2^-69.4 |atan y|. The double-double steps and the table add
// about 2^-98; the test allows 2^-68.
bool fast(double x, double& out) {
    const double a = std::fabs(x);
    const bool inverted = a > 1.0;
    DoubleDouble y{a, 0.0};
    if (inverted) {
        y.hi = 1.0 / a;
        if (a < 0x1p60) {
            // 1 - a y.hi is exact (Sterbenz), the product's error taken in.
            const DoubleDouble p = detail::twoProduct(a, y.hi);
            y.lo = ((1.0 - p.hi) - p.lo) / a;
        }
    }
    int j = static_cast<int>(y.hi * 512.0 + 1.0) >> 1;
    // For the double just below 2^-9 the sum rounds up to 2, which would
    // pick c = 1/256 for a y below c/2; its nearest point is 0.
    if (j == 1 && y.hi < 0x1p-9) {
        j = 0;
    }
    DoubleDouble u = y;
    DoubleDouble theta{0.0, 0.0};
    if (j != 0) {
        const double c = static_cast<double>(j) * 0x1p-8;
        // y.hi - c is exact: y.hi lies within [c/2, 2c].
        const DoubleDouble numerator = detail::twoSum(y.hi - c, y.lo);
        // c has 9 bits: y.hi c is exact in twoProduct.
        DoubleDouble p = detail::twoProduct(y.hi, c);
        p.lo += y.lo * c;
        DoubleDouble denominator = detail::fastTwoSum(1.0, p.hi);
        denominator.lo += p.lo;
        u = detail::divide(numerator, denominator);
        theta = detail::kAtanTable[j];
    }
    const double v = u.hi * u.hi;
    const double rest = u.hi * v * (-1.0 / 3 + v * (1.0 / 5 + v * (-1.0 / 7 + v * (1.0 / 9))));
    // |theta| > |atan u| unless theta = 0, and pi/2 > atan(y): the sums of the
    // leading parts are exact as fastTwoSum, the low parts are added in double.
    const DoubleDouble atanU = detail::fastTwoSum(u.hi, rest);
    DoubleDouble r = detail::fastTwoSum(theta.hi, atanU.hi);
    double low = r.lo + (theta.lo + (atanU.lo + u.lo));
    if (inverted) {
        const DoubleDouble d = detail::fastTwoSum(detail::kHalfPi.hi, -r.hi);
        low = d.lo + (detail::kHalfPi.lo - low);
        r.hi = d.hi;
    }
    if (x < 0.0) {
        r.hi = -r.hi;
        low = -low;
    }
    return detail::roundingDecided(DoubleDouble{r.hi, low}, 0x1p-68 * std::fabs(r.hi), out);
}

// For |x| > 1, pi/2 - atan(1/|x|); two halvings atan(y) = 2 atan(y / (1 +
// sqrt(1 + y^2))) bring y below tan(pi/16) < 0.2, where the series runs to
// y^107 (the next term is below 2^-248).
double accurate(double x) {
    const double a = std::fabs(x);
    Wide y;
    if (a > 1.0) {
        // 1/a = 2^-k / m with m in [1, 2): large a leave bits only far below.
        int k;
        const double m = std::frexp(a, &k) * 2.0;
        y = detail::reciprocal(detail::toWide(m));
        y = k - 1 >= 256 ? Wide{} : detail::shiftRight(y, k - 1);
    } else {
        y = detail::toWide(a);
    }
    for (int i = 0; i < 2; ++i) {
        const Wide root = detail::squareRoot(detail::kWideOne + y * y);
        y = y * detail::reciprocal(detail::kWideOne + root);
    }
    const Wide y2 = y * y;
    Wide sum{};
    for (int n = 53; n >= 0; --n) {
        const Wide term = detail::divideSmall(detail::kWideOne, 2 * static_cast<std::uint64_t>(n) + 1);
        sum = (n % 2 == 0 ? term : -term) + y2 * sum;
    }
    Wide r = detail::multiplySmall(y * sum, 4);
    if (a > 1.0) {
        r = detail::kHalfPiWide - r;
    }
    return detail::roundToDouble(x < 0.0 ? -r : r, 0);
}

}  // namespace

double atan(double x) {
    double out;
    if (special(x, out) || fast(x, out)) {
        return out;
    }
    detail::countFallback(detail::Fallback::Atan);
    return accurate(x);
}

double detail::atanAccurate(double x) {
    double out;
    return special(x, out) ? out : accurate(x);
}

}  // namespace nuvek::math
