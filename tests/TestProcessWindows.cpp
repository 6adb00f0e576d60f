// The tests' folders and child processes on Windows, where there is no
// mkdtemp, fork or FIFO: a run's standard streams go through files.
#include <windows.h>

#include <random>
#include <stdexcept>

#include "core/FileSystem.h"
#include "tests/TestSupport.h"

namespace nuvek::test {
namespace {

// A path of the build machine (Wine's drive Z: is its root) as Windows takes it.
std::wstring windowsPath(const std::string& path) {
    return detail::nativePath(path).wstring();
}

// One argument quoted as the C runtime splits a command line.
std::wstring quoted(const std::wstring& argument) {
    // Backslashes are counted and held back, because their meaning depends on what follows: they
    // are literal unless a quote comes after them.
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote each backslash is doubled and one more escapes the quote, so a\"b is
        // written a\\\"b. Before any other character they go out unchanged.
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    // Doubled here too, or an argument ending in a backslash would escape the closing quote and
    // run into the next argument.
    out.append(2 * backslashes, L'\\');
    out.push_back(L'"');
    return out;
}

// Opens a file with a handle that a child process can inherit, which the TRUE in the attributes
// allows. The sharing flags let the file be opened again while this handle is open.
HANDLE inheritable(const std::wstring& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &attributes, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

TempDir::TempDir() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate =
            std::filesystem::temp_directory_path() / ("nuvek-test-" + std::to_string(random()));
        std::error_code error;
        // False both for a name already taken and for an error, so either leads to another random
        // name, up to 100 of them.
        if (std::filesystem::create_directory(candidate, error)) {
            root = candidate;
            return;
        }
    }
    throw std::runtime_error("no temporary folder could be made");
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code form reports a failed removal instead of throwing out of the destructor.
    std::filesystem::remove_all(root, ignored);
}

// Since construction always throws, no reader exists on Windows; the members below only complete
// the class.
FifoReader::FifoReader(const std::string&) {
    throw std::runtime_error("Windows has no FIFOs");
}

FifoReader::~FifoReader() = default;

std::string FifoReader::finish() {
    return text_;
}

RunResult runTool(const std::vector<std::string>& args, const RunSetup& setup) {
    return runProgram(NUVEK_BINARY, args, setup);
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunSetup& setup) {
    TempDir dir;
    const std::wstring outPath = (dir.path() / "out").wstring();
    const std::wstring errPath = (dir.path() / "err").wstring();
    std::wstring inPath = L"NUL";
    if (setup.input == RunSetup::Input::File) {
        inPath = windowsPath(setup.inputText);
    } else if (setup.input == RunSetup::Input::Pipe) {
        inPath = windowsPath(dir.write("in", setup.inputText));
    }
    // The program goes first in the command line, since CreateProcessW gets no separate
    // application name and takes it from there.
    std::wstring commandLine = quoted(windowsPath(program));
    for (const std::string& argument : args) {
        commandLine += L" " + quoted(detail::nativePath(argument).wstring());
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    // No handle at all for a closed input: the child's descriptor 0 is then not open, as after close(0).
    if (setup.input == RunSetup::Input::Inherited) {
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    } else if (setup.input != RunSetup::Input::Closed) {
        startup.hStdInput = inheritable(inPath, GENERIC_READ, OPEN_EXISTING);
    }
    startup.hStdOutput = inheritable(outPath, GENERIC_WRITE, CREATE_ALWAYS);
    startup.hStdError = inheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    PROCESS_INFORMATION process{};
    const std::wstring directory = setup.directory.empty() ? std::wstring() : windowsPath(setup.directory);
    // Inheritance must be on for the child to receive the standard handles. The command line is
    // passed as a writable buffer, which CreateProcessW requires.
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        directory.empty() ? nullptr : directory.c_str(), &startup, &process);
    RunResult result;
    if (started != 0) {
        // Seconds to milliseconds: 3 becomes 3000, and 0 waits without limit.
        const DWORD limit = setup.timeLimit > 0 ? setup.timeLimit * 1000 : INFINITE;
        if (WaitForSingleObject(process.hProcess, limit) == WAIT_TIMEOUT) {
            // The status a SIGALRM death has in a shell, 128 + 14, so a timeout looks the same on
            // either platform. Termination is only requested here, hence the second wait before
            // the exit code and the output are read.
            TerminateProcess(process.hProcess, 142);
            WaitForSingleObject(process.hProcess, INFINITE);
        }
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        // Only the low byte stays: 0xC0000005 gives 5.
        result.status = static_cast<int>(code & 0xFF);  // as a shell shows it
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        // The status the POSIX runner also reports when the program can't be started.
        result.status = 127;
    }
    // An inherited input is the test process's own handle and must stay open for later runs; a
    // closed one has no handle to release.
    if (setup.input != RunSetup::Input::Inherited && startup.hStdInput != nullptr) {
        CloseHandle(startup.hStdInput);
    }
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
    result.out = readFile(detail::pathText(dir.path() / "out"));
    result.err = readFile(detail::pathText(dir.path() / "err"));
    return result;
}

}  // namespace nuvek::test
