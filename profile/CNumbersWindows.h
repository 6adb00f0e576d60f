#pragma once

#include <cstddef>
#include <string>

// What the readers take from the C library on Windows (CNumbersWindows.cpp),
// which has neither uselocale nor memory streams.
namespace nuvek::detail {

// While it lives, this thread converts numbers in the "C" locale, whatever
// locale the program has set (a decimal comma would otherwise read "1,5"),
// and other threads keep theirs.
class CNumbers {
public:
    CNumbers();
    ~CNumbers();
    CNumbers(const CNumbers&) = delete;
    CNumbers& operator=(const CNumbers&) = delete;

private:
    int previousMode_;
    std::string previousNumeric_;
};

// "%lf%n" on the first `length` bytes of `text`, which need not end with a
// zero byte; returns what sscanf returns.
int scanDouble(const char* text, std::size_t length, double& value, int& consumed);

}  // namespace nuvek::detail
