#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "nuvek/ExecutionOptions.h"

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

// Reads a FIFO in the background from the moment it is made, never blocking
// the test: a program that opens the FIFO to write into it finds a reader,
// and one that never opens it leaves the text empty rather than a test
// waiting for ever.
class FifoReader {
public:
    explicit FifoReader(const std::string& path);
    ~FifoReader();
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    // Everything written into the FIFO, once its writers are done.
    std::string finish();

private:
    int fd_ = -1;
    std::atomic<bool> done_{false};
    std::string text_;
    std::thread thread_;
};
std::string fixture(const std::string& relative);
// The heights of a stylus export's rows (the second field of each line after
// "Scan Data" and its column names), as single precision: what the reader
// should take, found without it.
std::vector<float> stylusHeights(const std::string& content);

// The reference table of the golden profiles, golden/expected.tsv: one map of
// column name -> text per row.
using GoldenRow = std::map<std::string, std::string>;
std::vector<GoldenRow> goldenRows();

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;  // exit status as a shell shows it (0..255)
};

// Where a run of the tool takes its standard input from, and where it runs.
struct RunSetup {
    enum class Input { Inherited, File, Pipe, Closed };
    Input input = Input::Inherited;
    std::string inputText;  // the file's path for File, the bytes written into the pipe for Pipe
    std::string directory;  // working directory; empty: the test's own
    // The run's address space in bytes (0: unlimited), with one malloc arena
    // so that the limit counts the memory the run uses rather than the
    // arenas each thread would reserve.
    std::size_t addressSpace = 0;
    // Seconds after which the run is ended by SIGALRM (status 142), so that a
    // run that would never end fails its test instead of hanging it; 0: none.
    unsigned timeLimit = 0;

    static RunSetup fromFile(std::string path) { return {Input::File, std::move(path), {}}; }
    static RunSetup fromPipe(std::string bytes) { return {Input::Pipe, std::move(bytes), {}}; }
};

// Runs the built tool with these arguments (not counting the program name).
RunResult runTool(const std::vector<std::string>& args, const RunSetup& setup = {});
// The same for another program.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunSetup& setup = {});

// n samples drawn uniformly from [lo, hi), in order, from `random`.
std::vector<float> uniformFloats(std::size_t n, float lo, float hi, std::mt19937& random);

// Equal to the last bit, NaNs and signed zeros included.
template <typename T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}
inline bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The lane set's name, for messages.
const char* levelName(SimdLevel level);

// FNV-1a 64 over the little-endian bytes of each float, as the reference table forms it.
std::uint64_t fnv1a(const std::vector<float>& samples);

}  // namespace nuvek::test
