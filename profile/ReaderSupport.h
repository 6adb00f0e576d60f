#pragma once

#include <cstdio>
#include <memory>
#include <string>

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

// Opens with mode "r"; throws the open failure as a message.
inline FileHandle openProfileFile(const std::string& path) {
    FileHandle file(std::fopen(path.c_str(), "r"));
    if (!file) {
        throw std::string("Could not open profile file: ") + path;
    }
    return file;
}

[[noreturn]] inline void throwReadFailure(const std::string& path) {
    throw std::string("Could not read profile file: ") + path;
}

}  // namespace nuvek::detail
