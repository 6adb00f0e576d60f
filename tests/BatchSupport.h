#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace nuvek::test {

// Every run is ended by SIGALRM after this many seconds, so that a program
// that would never end fails its test instead of hanging it.
inline constexpr unsigned kBatchTimeLimit = 120;

struct BatchRun {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or -1 when ended by a signal
    int signal = 0;   // the signal that ended it, 0 if none
};

// Runs the built nuvek-batch with these arguments, `input` on its standard
// input; its standard output goes to `stdoutPath` when one is given.
BatchRun runBatchTool(const std::vector<std::string>& args, const std::string& input = {},
                      const std::string& stdoutPath = {});

// Runs nuvek-batch with its standard output appended (>>) to `outputFile`,
// which may grow to `fileSizeLimit` bytes and no more: a write past that
// fails with EFBIG, as a write to a full disk fails.
BatchRun appendingBatchTool(const std::vector<std::string>& args, const std::string& outputFile,
                            std::size_t fileSizeLimit);

// Starts nuvek-batch with its standard output on a pipe, reads it, sends
// `signal` once ready(output so far) holds, and reads to the end.
BatchRun interruptBatchTool(const std::vector<std::string>& args,
                            const std::function<bool(const std::string& outSoFar)>& ready, int signal);

// The number of line ends in `text`.
std::size_t lines(const std::string& text);

// Rows of a table, header included, fields decoded: TSV with its escapes of
// tab, line feed, carriage return and backslash, CSV as RFC 4180 quotes it.
std::vector<std::vector<std::string>> parseTsv(const std::string& text);
std::vector<std::vector<std::string>> parseCsv(const std::string& text);

// The objects of JSON Lines, one a whole line; a last line without its line end is left out.
std::vector<nlohmann::ordered_json> parseJsonLines(const std::string& text);

}  // namespace nuvek::test
