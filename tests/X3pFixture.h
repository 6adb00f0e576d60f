#pragma once

#include <string>

#include <gtest/gtest.h>

#include "nuvek/Error.h"
#include "nuvek/ProfileReader.h"
#include "tests/ReadRefusal.h"
#include "tests/TestSupport.h"
#include "tests/X3pWriter.h"

// What the X3P reader's tests share: the fixture that writes archives into
// a folder of its own, and the contents most of them read.
namespace nuvek::x3p_test {

inline ReadOptions inUnit(LengthUnit unit) {
    ReadOptions options;
    options.units = unit;
    return options;
}

// Heights 0.5, 1.5, ... on an incremental x.
inline test::X3pContent incremental(std::size_t n, double step) {
    test::X3pContent content;
    content.sizeX = n;
    content.cx = {'I', '\0', step, 2.0};
    for (std::size_t i = 0; i < n; ++i) {
        test::appendDouble(content.points, static_cast<double>(i) + 0.5);
    }
    return content;
}

class X3p : public ::testing::Test {
protected:
    std::string write(const test::X3pContent& content, const std::string& name = "p.x3p") {
        const std::string path = (dir.path() / name).string();
        test::writeX3p(path, content);
        return path;
    }
    static Error refusal(const std::string& path, const ReadOptions& options) {
        return test::readRefusal(path, options);
    }
    test::TempDir dir;
};

}  // namespace nuvek::x3p_test
