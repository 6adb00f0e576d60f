#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace nuvek::test {

// A fresh directory under the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return root; }
    // Writes `content` byte for byte to a file in this directory; returns its path.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::filesystem::path root;
};

std::string readFile(const std::string& path);
std::string fixture(const std::string& relative);

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;  // exit status as a shell shows it (0..255)
};

// Runs the built tool with these arguments (not counting the program name).
RunResult runTool(const std::vector<std::string>& args);

// FNV-1a 64 over the little-endian bytes of each float, as the reference table forms it.
std::uint64_t fnv1a(const std::vector<float>& samples);

}  // namespace nuvek::test
