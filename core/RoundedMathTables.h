#pragma once

#include <cstdint>

#include "core/RoundedMathDouble.h"
#include "core/RoundedMathWide.h"

// Constants of the engine's elementary functions, each the value of a
// stated real number rounded as stated (checked against MPFR in the tests).
namespace nuvek::math::detail {

struct LogEntry {
    double reciprocal;  // r_j, about 1 / (1 + j/256), 26 significant bits
    double minusLogHi;  // -log(r_j) = minusLogHi + minusLogLo
    double minusLogLo;
};

constexpr int kLogTableFirst = -64;
constexpr int kLogTableSize = 193;  // j = -64 .. 128
extern const LogEntry kLogTable[kLogTableSize];

constexpr int kAtanTableSize = 2049;  // atan(j/2048), j = 0 .. 2048
extern const DoubleDouble kAtanTable[kAtanTableSize];

constexpr int kAtanAboveOneTableSize = 2561;  // atan((1 + i/256) 2^e), e = 0 .. 9, then atan(2^10)
extern const DoubleDouble kAtanAboveOneTable[kAtanAboveOneTableSize];

constexpr int kExpTableSize = 128;  // 2^(j/128), j = 0 .. 127
extern const DoubleDouble kExpTable[kExpTableSize];

constexpr int kTwoOverPiWords = 21;
extern const std::uint64_t kTwoOverPiBits[kTwoOverPiWords];

// log(2) in three parts: the first two of 42 bits (so that k times them is
// exact for |k| < 2^11), the last the nearest double to the rest.
constexpr double kLn2Part1 = 0x1.62e42fefa38p-1;
constexpr double kLn2Part2 = 0x1.ef35793c76p-45;
constexpr double kLn2Part3 = 0x1.cc01f97b57a08p-87;
// log(2) = kLn2Part1 + kLn2Low within 2^-97.
constexpr double kLn2Low = 0x1.ef35793c7673p-45;
constexpr double kInverseLn2 = 0x1.71547652b82fep+0;

// log(2)/128 in three parts, the first two of 35 bits (k times them exact
// for |k| < 2^18), and 128/log(2).
constexpr double kLn2By128Part1 = 0x1.62e42fef8p-8;
constexpr double kLn2By128Part2 = 0x1.1cf79abc8p-43;
constexpr double kLn2By128Part3 = 0x1.e3b39803f2f6bp-79;
constexpr double k128ByLn2 = 0x1.71547652b82fep+7;

// pi/2 in three parts, the first two of 33 bits (k times them exact for
// |k| < 2^20), and as a double-double.
constexpr double kHalfPiPart1 = 0x1.921fb544p+0;
constexpr double kHalfPiPart2 = 0x1.0b4611a6p-34;
constexpr double kHalfPiPart3 = 0x1.3198a2e037073p-69;
constexpr DoubleDouble kHalfPi{0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};
constexpr double kQuarterPi = 0x1.921fb54442d18p-1;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;

// log(2) and pi/2 in the fixed point, to the nearest 2^-240.
constexpr Wide kLn2Wide{
    {0xb62d8a0d175b8babull, 0xf6af40f343267298ull, 0x79abc9e3b39803f2ull, 0x0000b17217f7d1cfull}};
constexpr Wide kHalfPiWide{
    {0x98e804177d4c7627ull, 0x39a252049c1114cfull, 0x8469898cc51701b8ull, 0x0001921fb54442d1ull}};

}  // namespace nuvek::math::detail
