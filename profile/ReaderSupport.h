#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "nuvek/Error.h"

// What both profile readers share: the file handle, the C library's white
// space, and the messages they throw.
namespace nuvek::detail {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

inline bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Opens with mode "r".
inline FileHandle openProfileFile(const std::string& path) {
    FileHandle file(std::fopen(path.c_str(), "r"));
    if (!file) {
        throw Error(ErrorCode::CannotOpen, "Could not open profile file: " + path, path);
    }
    return file;
}

[[noreturn]] inline void throwReadFailure(const std::string& path) {
    throw Error(ErrorCode::CannotRead, "Could not read profile file: " + path, path);
}

}  // namespace nuvek::detail
