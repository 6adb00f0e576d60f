/*
 * Runs the batch program as a child process for the tests and parses the tables it prints. Each
 * runner builds the argument vector before forking; the child redirects its streams and execs,
 * while the parent waits and fills a BatchRun with exit status, signal and captured text. Standard
 * error goes to a file in a temporary directory and is read only after the child has ended. The
 * parsers keep only rows that reached their line end, so output cut off mid-row loses its last
 * piece.
 */
#include "tests/BatchSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <sstream>
#include <stdexcept>

#include "tests/TestSupport.h"

namespace nuvek::test {
namespace {

// The launcher (an emulator and its options, separated by '|') of a cross
// build, then the program and its arguments.
std::vector<std::string> commandLine(const std::vector<std::string>& args) {
    std::vector<std::string> words;
    std::istringstream launcher(NUVEK_TOOL_LAUNCHER);
    // An empty launcher yields no words, so the program itself comes first; "a|b" puts two words
    // before it.
    for (std::string word; std::getline(launcher, word, '|');) {
        words.push_back(word);
    }
    words.emplace_back(NUVEK_BATCH_BINARY);
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

// The pointers lead into the strings of words, which must stay alive and unchanged until exec. The
// closing null is how execvp finds the end.
std::vector<char*> argumentVector(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    return argv;
}

[[noreturn]] void execute(std::vector<char*>& argv) {
    // An ignored SIGALRM would stay ignored across exec and the time limit would do nothing; by
    // default it kills the program.
    std::signal(SIGALRM, SIG_DFL);
    alarm(kBatchTimeLimit);  // kept across exec
    execvp(argv[0], argv.data());
    // Reached only if exec fails. _exit skips the exit handlers and stdio buffers copied from the
    // parent by fork.
    _exit(127);
}

// One of the two fields tells how the child ended: exit code 2 gives status 2 and signal 0, death
// by SIGTERM gives status -1 and signal SIGTERM.
void finish(pid_t child, BatchRun& run) {
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    run.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
}

}  // namespace

BatchRun runBatchTool(const std::vector<std::string>& args, const std::string& input,
                      const std::string& stdoutPath) {
    TempDir dir;
    const std::string inPath = dir.write("in", input);
    const std::string outPath = stdoutPath.empty() ? (dir.path() / "out").string() : stdoutPath;
    const std::string errPath = (dir.path() / "err").string();
    std::vector<std::string> words = commandLine(args);
    std::vector<char*> argv = argumentVector(words);
    const pid_t child = fork();
    if (child == 0) {
        if (!std::freopen(inPath.c_str(), "r", stdin) || !std::freopen(outPath.c_str(), "w", stdout) ||
            !std::freopen(errPath.c_str(), "w", stderr)) {
            _exit(127);
        }
        execute(argv);
    }
    BatchRun run;
    finish(child, run);
    // Output sent to a path of the caller's is not read back, so out is then empty.
    run.out = stdoutPath.empty() ? readFile(outPath) : std::string();
    run.err = readFile(errPath);
    return run;
}

BatchRun appendingBatchTool(const std::vector<std::string>& args, const std::string& outputFile,
                            std::size_t fileSizeLimit) {
    TempDir dir;
    const std::string errPath = (dir.path() / "err").string();
    std::vector<std::string> words = commandLine(args);
    std::vector<char*> argv = argumentVector(words);
    const pid_t child = fork();
    if (child == 0) {
        const rlimit limit{fileSizeLimit, fileSizeLimit};
        // Ignored, SIGXFSZ stays ignored in the program: the write fails instead.
        std::signal(SIGXFSZ, SIG_IGN);
        // As a shell's >> opens it: at offset 0, every write going to the end.
        const int out = open(outputFile.c_str(), O_WRONLY | O_APPEND);
        // The limit is on the whole file size, including what the file held before: with 4000
        // bytes there and a limit of 4100, 100 more fit.
        if (out < 0 || dup2(out, STDOUT_FILENO) < 0 || !std::freopen(errPath.c_str(), "w", stderr) ||
            setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            _exit(127);
        }
        close(out);
        execute(argv);
    }
    BatchRun run;
    finish(child, run);
    run.err = readFile(errPath);
    return run;
}

BatchRun interruptBatchTool(const std::vector<std::string>& args,
                            const std::function<bool(const std::string& outSoFar)>& ready, int signal) {
    TempDir dir;
    const std::string errPath = (dir.path() / "err").string();
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> words = commandLine(args);
    std::vector<char*> argv = argumentVector(words);
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        if (!std::freopen(errPath.c_str(), "w", stderr)) {
            _exit(127);
        }
        execute(argv);
    }
    // While the parent held a write end, read would never report end of file and the loop below
    // would not finish.
    close(pipeEnds[1]);
    BatchRun run;
    bool sent = false;
    char buffer[65536];
    for (;;) {
        pollfd out{pipeEnds[0], POLLIN, 0};
        // The 10 ms timeout lets ready be asked even when no output comes. If it never returns
        // true, no signal is sent and the program runs to its own end.
        if (poll(&out, 1, 10) > 0) {
            const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            run.out.append(buffer, static_cast<std::size_t>(n));
        }
        if (!sent && ready(run.out)) {
            // The child has not been waited for yet, so its pid cannot have passed to another
            // process.
            kill(child, signal);
            sent = true;
        }
    }
    close(pipeEnds[0]);
    finish(child, run);
    run.err = readFile(errPath);
    return run;
}

std::size_t lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::vector<nlohmann::ordered_json> parseJsonLines(const std::string& text) {
    std::vector<nlohmann::ordered_json> rows;
    std::size_t start = 0;
    // Text after the last newline is dropped, while an empty line reaches the parser and throws.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        rows.push_back(nlohmann::ordered_json::parse(text.substr(start, end - start)));
    }
    return rows;
}

std::vector<std::vector<std::string>> parseTsv(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            rows.push_back(row);
            row.assign(1, std::string());
        } else if (c == '\t') {
            row.emplace_back();
        } else if (c == '\\' && i + 1 < text.size()) {
            // Taking both characters at once keeps an escaped backslash followed by t as a
            // backslash and a t, not a tab.
            const char e = text[++i];
            row.back() += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
        } else {
            row.back() += c;
        }
    }
    return rows;
}

std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row(1);
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // A doubled quote must be tested before a closing one: "a""b" reads as a"b.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                row.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                row.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            // Commas and line ends split only outside quotes. A lone carriage return or newline is
            // kept as part of the field.
            row.emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            rows.push_back(row);
            row.assign(1, std::string());
            ++i;
        } else {
            row.back() += c;
        }
    }
    return rows;
}

}  // namespace nuvek::test
