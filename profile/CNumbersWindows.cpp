#include "profile/CNumbersWindows.h"

#include <locale.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <vector>

namespace nuvek::detail {

CNumbers::CNumbers() : previousMode_(_configthreadlocale(_ENABLE_PER_THREAD_LOCALE)) {
    const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
    previousNumeric_ = numeric != nullptr ? numeric : "C";
    std::setlocale(LC_NUMERIC, "C");
}

CNumbers::~CNumbers() {
    std::setlocale(LC_NUMERIC, previousNumeric_.c_str());
    _configthreadlocale(previousMode_);
}

int scanDouble(const char* text, std::size_t length, double& value, int& consumed) {
    // A number is short: a copy on the stack, ended by a zero byte, unless it is long.
    std::array<char, 256> shortCopy{};
    std::vector<char> longCopy;
    char* copy = shortCopy.data();
    if (length >= shortCopy.size()) {
        longCopy.resize(length + 1);
        copy = longCopy.data();
    }
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return std::sscanf(copy, "%lf%n", &value, &consumed);
}

}  // namespace nuvek::detail
