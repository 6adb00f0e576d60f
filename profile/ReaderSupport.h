#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/FileSystem.h"
#include "nuvek/Error.h"

// What the profile readers share: the file handle, the C library's white
// space, the messages they throw and the trimming of their samples.
namespace nuvek::detail {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

inline bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Opens with mode "r" (its bytes as they are, where the system would translate line ends).
inline FileHandle openProfileFile(const std::string& path) {
    FileHandle file(openForReadingBytes(path));
    if (!file) {
        if (refusedAsFolder(path)) {
            throw Error(ErrorCode::CannotRead, "Could not read profile file: " + path, path);
        }
        throw Error(ErrorCode::CannotOpen, "Could not open profile file: " + path, path);
    }
    return file;
}

[[noreturn]] inline void throwReadFailure(const std::string& path) {
    throw Error(ErrorCode::CannotRead, "Could not read profile file: " + path, path);
}

// The analysis holds the samples for the whole run, so a large slack left by
// growth is given back. A large array has pages of its own, and those past
// its end were never touched, so they cost no memory: it is left as it is,
// without copying it on one thread.
inline void trimCapacity(std::vector<float>& values) {
    constexpr std::size_t kOwnPages = std::size_t{1} << 18;  // floats: a megabyte
    if (values.capacity() < kOwnPages && values.capacity() > values.size() + values.size() / 4 + 1000) {
        values.shrink_to_fit();
    }
}

}  // namespace nuvek::detail
