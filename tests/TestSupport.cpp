/*
 * Gives tests their temporary folders, child processes, reference data and helpers for floats. A
 * run goes from runTool to runProgram, which sends the child's output to files in a TempDir, waits
 * for its end and reads them back before the folder goes. FifoReader instead collects text on its
 * own thread, and that text may be read only once the thread is joined. Folders, FIFOs and
 * processes are built here only outside Windows; the rest is common to all platforms.
 */
#include "tests/TestSupport.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <bit>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace nuvek::test {

// Windows makes folders, FIFOs and processes otherwise: TestProcessWindows.cpp.
#if !defined(_WIN32)
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nuvek-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `pattern` holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    root = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

#endif

std::string TempDir::write(const std::string& name, const std::string& content) const {
    const std::string file = (root / name).string();
    // The temporary stream closes at the end of this statement, so the file is complete when its
    // path is returned.
    std::ofstream(file, std::ios::binary) << content;
    return file;
}

std::string readFile(const std::string& path) {
    // A file that can't be opened reads as an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

#if !defined(_WIN32)
// Without O_NONBLOCK the open would wait for a writer. O_CLOEXEC keeps the read end out of
// programs the test starts, so they don't count as readers.
FifoReader::FifoReader(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    if (fd_ < 0) {
        throw std::runtime_error("cannot open the FIFO " + path);
    }
    thread_ = std::thread([this] {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            // Data is taken before done_ is looked at, so what is still in the FIFO when finish()
            // is called is drained first.
            if (n > 0) {
                text_.append(buffer, static_cast<std::size_t>(n));
            } else if (done_.load()) {
                return;  // the writers are gone and the FIFO is empty
            } else {
                pollfd in{fd_, POLLIN, 0};
                // The 10 ms limit lets the thread notice done_ even when a writer stays connected
                // and sends nothing.
                poll(&in, 1, 10);
                if (n == 0) {
                    usleep(10000);  // no writer yet: POLLHUP would not wait
                }
            }
        }
    });
}

FifoReader::~FifoReader() {
    // False after finish(), which has already joined. The descriptor is closed only after the
    // join, as the thread reads from it until then.
    if (thread_.joinable()) {
        done_.store(true);
        thread_.join();
    }
    close(fd_);
}

// Call it once: a second join would throw. The join also makes text_ readable here without a lock.
std::string FifoReader::finish() {
    done_.store(true);
    thread_.join();
    return text_;
}

#endif

std::string fixture(const std::string& relative) {
    return std::string(NUVEK_FIXTURES) + "/" + relative;
}

std::vector<GoldenRow> goldenRows() {
    std::ifstream in(fixture("golden/expected.tsv"));
    std::vector<std::string> header;
    std::vector<GoldenRow> rows;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) {
            fields.push_back(field);
        }
        // The first line with any field names the columns. Later rows are matched by position, and
        // a row that is too short lacks the missing columns in its map.
        if (header.empty()) {
            header = fields;
            continue;
        }
        GoldenRow row;
        for (std::size_t i = 0; i < header.size() && i < fields.size(); ++i) {
            row[header[i]] = fields[i];
        }
        rows.push_back(row);
    }
    return rows;
}

#if !defined(_WIN32)
namespace {

// Writes all of `bytes` into the pipe, then closes it. A tool that stops
// reading early closes its end: the write then fails with EPIPE, which ends
// the feeding, instead of a SIGPIPE that would end the test.
void feedPipe(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A pipe may take only part of the bytes, so the next round goes on from `done`.
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0) {
            break;
        }
        done += static_cast<std::size_t>(wrote);
    }
    close(fd);
}

}  // namespace

RunResult runTool(const std::vector<std::string>& args, const RunSetup& setup) {
    return runProgram(NUVEK_BINARY, args, setup);
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunSetup& setup) {
    TempDir dir;
    const std::string outPath = (dir.path() / "out").string();
    const std::string errPath = (dir.path() / "err").string();
    // The launcher (an emulator and its options, separated by '|'), then the tool.
    std::vector<std::string> copies;
    std::istringstream launcher(NUVEK_TOOL_LAUNCHER);
    for (std::string word; std::getline(launcher, word, '|');) {
        copies.push_back(word);
    }
    copies.push_back(program);
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers refer into `copies`, which must not grow or change from here until the exec.
    for (auto& a : copies) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    int pipeEnds[2] = {-1, -1};
    if (setup.input == RunSetup::Input::Pipe && pipe(pipeEnds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Set before the fork so that it is in force for the feeding below; the caller's handler is
    // put back after the wait.
    const auto previousSigpipe = std::signal(SIGPIPE, SIG_IGN);
    const pid_t child = fork();
    if (child == 0) {
        // An ignored signal stays ignored across exec, so the tool would otherwise run without the
        // usual SIGPIPE.
        std::signal(SIGPIPE, SIG_DFL);
        if (!std::freopen(outPath.c_str(), "w", stdout) || !std::freopen(errPath.c_str(), "w", stderr)) {
            // _exit, unlike exit, doesn't run the test's exit handlers or flush its copied stdio
            // buffers a second time.
            _exit(127);
        }
        switch (setup.input) {
        case RunSetup::Input::Inherited:
            break;
        case RunSetup::Input::File:
            if (!std::freopen(setup.inputText.c_str(), "r", stdin)) {
                _exit(127);
            }
            break;
        case RunSetup::Input::Pipe:
            dup2(pipeEnds[0], STDIN_FILENO);
            close(pipeEnds[0]);
            // If the child kept this write end, its own input would never reach end of file.
            close(pipeEnds[1]);
            break;
        case RunSetup::Input::Closed:
            close(STDIN_FILENO);
            break;
        }
        // Comes after the redirections, so a relative input path is taken from the test's
        // directory.
        if (!setup.directory.empty() && chdir(setup.directory.c_str()) != 0) {
            _exit(127);
        }
        if (setup.addressSpace > 0) {
            const rlimit limit{setup.addressSpace, setup.addressSpace};
            if (setrlimit(RLIMIT_AS, &limit) != 0 || setenv("MALLOC_ARENA_MAX", "1", 1) != 0) {
                _exit(127);
            }
        }
        if (setup.timeLimit > 0) {
            // The test may have inherited an ignored SIGALRM, which would outlive exec and leave
            // the alarm without effect.
            std::signal(SIGALRM, SIG_DFL);
            alarm(setup.timeLimit);  // kept across exec
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (setup.input == RunSetup::Input::Pipe) {
        // With the parent's read end closed, the child's is the last: when it goes, feedPipe gets
        // EPIPE instead of blocking on a full pipe.
        close(pipeEnds[0]);
        // Feeding everything before waiting can't deadlock on output, because the child writes to
        // files and not to pipes.
        feedPipe(pipeEnds[1], setup.inputText);
    }
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    std::signal(SIGPIPE, previousSigpipe);
    RunResult result;
    // A death by signal 9 gives 128 + 9 = 137.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

#endif

std::vector<float> uniformFloats(std::size_t n, float lo, float hi, std::mt19937& random) {
    std::uniform_real_distribution<float> sample(lo, hi);
    std::vector<float> values(n);
    for (float& v : values) {
        v = sample(random);
    }
    return values;
}

const char* levelName(SimdLevel level) {
    switch (level) {
    case SimdLevel::Portable:
        return "portable";
    case SimdLevel::Sse2:
        return "SSE2";
    case SimdLevel::Avx2:
        return "AVX2";
    case SimdLevel::Avx512:
        return "AVX-512";
    case SimdLevel::Neon:
        return "NEON";
    }
    return "?";
}

std::uint64_t fnv1a(const std::vector<float>& samples) {
    // The reference table's hashes start from 1469598103934665603, the usual
    // decimal offset basis 14695981039346656037 without its last digit; use
    // the same start so that the hashes can be compared.
    std::uint64_t hash = 1469598103934665603ull;
    for (float f : samples) {
        const auto bits = std::bit_cast<std::uint32_t>(f);
        for (int shift = 0; shift < 32; shift += 8) {
            // Shifting takes the lowest byte first whatever the machine's byte order: 1.0f,
            // 0x3f800000, enters as 00, 00, 80, 3f.
            hash ^= (bits >> shift) & 0xffu;
            hash *= 0x100000001b3ull;
        }
    }
    return hash;
}

std::vector<float> stylusHeights(const std::string& content) {
    std::vector<float> heights;
    std::size_t at = content.find('\n', content.find("Scan Data")) + 1;
    at = content.find('\n', at) + 1;  // the column names
    while (at < content.size()) {
        const std::size_t comma = content.find(',', at);
        // strtod stops at the next delimiter or line end, so further fields do no harm. The value
        // is parsed as a double and then rounded to float.
        heights.push_back(static_cast<float>(std::strtod(content.c_str() + comma + 1, nullptr)));
        at = content.find('\n', at) + 1;
        // After the last newline find returns npos, and npos + 1 wraps to 0; that is turned into
        // the end of the text so that the loop stops instead of starting over.
        at = at == 0 ? content.size() : at;
    }
    return heights;
}

}  // namespace nuvek::test
