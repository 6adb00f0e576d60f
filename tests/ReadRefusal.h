#pragma once

#include <string>

#include <gtest/gtest.h>

#include "nuvek/Error.h"
#include "nuvek/ProfileReader.h"

namespace nuvek::test {

// The error a load with `options` throws; a test failure where it reads.
inline Error readRefusal(const std::string& path, const ReadOptions& options) {
    try {
        (void)loadProfileWithReport(path, options);
    } catch (const Error& error) {
        return error;
    }
    ADD_FAILURE() << path << " was read";
    return Error(ErrorCode::CannotRead, "");
}

}  // namespace nuvek::test
