#pragma once

#include <sys/types.h>

#include <string>

// What RowSink asks of the system, one file per system (RowSinkPosix.cpp,
// RowSinkWindows.cpp); what it does with the answers is the same everywhere
// (RowSink.cpp).
namespace nuvek::batch::sink_system {

// The folder a path's file is in, and the file's name in it.
std::string folderOf(const std::string& path);
std::string nameOf(const std::string& path);
// Whether what was written to fd is kept on the disk.
bool syncToDisk(int fd);
bool closeFile(int fd);
// Puts a finished temporary in place of `destination`, in one step.
bool moveIntoPlace(const std::string& temporary, const std::string& destination);
// Cuts a regular file back to `length` bytes.
void cutBack(int fd, off_t length);

// Throws std::runtime_error "WHAT PATH: the system's reason".
[[noreturn]] void cannot(const std::string& what, const std::string& path, int error);

}  // namespace nuvek::batch::sink_system
