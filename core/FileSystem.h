#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>

// What opening, writing and replacing files takes on each system
// (FileSystemPosix.cpp, FileSystemWindows.cpp). Paths are byte strings:
// UTF-8 on Windows, where they are handed to the system as UTF-16 (a byte
// string that is not UTF-8, such as an argument that nuvek narrowed, is taken
// a byte per character, as the narrowing made it); as they are elsewhere.
// Descriptors are the C library's.
namespace nuvek::detail {

// The path as the C++ file streams and std::filesystem take it.
[[nodiscard]] std::filesystem::path nativePath(const std::string& path);

// A path that std::filesystem made, as a byte string of the same kind (on
// Windows UTF-8, with "/" between its parts as on every other system).
[[nodiscard]] std::string pathText(const std::filesystem::path& path);

// A profile file opened for reading its bytes as they are (no line-end
// translation), or nullptr with errno set.
[[nodiscard]] std::FILE* openForReadingBytes(const std::string& path);

// A file for this process's scratch bytes, open for writing and reading and
// gone once closed; nullptr on failure. (The C library's tmpfile writes in
// the root of the drive on Windows, where users may not create files, and
// Wine's may hand two processes the same file.)
[[nodiscard]] std::FILE* openScratchFile();

// Whether openForReadingBytes refused `path` only because it names a folder.
// Windows opens no folder as a file; POSIX systems open it, and its reading
// fails, so a folder is a file that cannot be read on both (never here).
[[nodiscard]] bool refusedAsFolder(const std::string& path);

// Opens a file that must not exist yet for writing, not inherited by any
// program this process starts; -1 with errno set (EEXIST where it exists).
[[nodiscard]] int openNewFile(const std::string& path);

// Opens an existing file for reading, not inherited; -1 with errno set.
[[nodiscard]] int openForReading(const std::string& path);

// Creates or empties a file and opens it for writing; -1 with errno set.
[[nodiscard]] int openForWriting(const std::string& path);

// Writes all of `bytes` at `offset` of the file, whatever other threads write
// elsewhere in it at the same time; false once the system refuses.
[[nodiscard]] bool writeAt(int fd, const char* bytes, std::size_t size, long long offset);

// Where a stream stands, and setting it, in 64 bits on every system (a long,
// which std::ftell gives, has 32 on Windows): -1 and false on failure.
[[nodiscard]] long long tellStream(std::FILE* file);
[[nodiscard]] bool seekStream(std::FILE* file, long long offset, int whence);

// Closes a descriptor; false when the system reports a write it could not keep.
bool closeFile(int fd);

// Puts `from` in the place of `to` in one step: a reader of `to` finds the
// old file or the new one, never a part. False, with errno set, on failure.
[[nodiscard]] bool replaceFile(const std::string& from, const std::string& to);

// Removes a file; nothing happens where it does not exist.
void removeFile(const std::string& path);

// Drops the pages of a regular file from memory (a hint, where the system
// takes one): a file about to be replaced then costs the replacing less.
void dropCachedCopy(const std::string& path);

}  // namespace nuvek::detail
