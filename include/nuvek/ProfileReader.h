#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "nuvek/ExecutionOptions.h"
#include "nuvek/Profile.h"
#include "nuvek/ReadOptions.h"
#include "nuvek/ReadReport.h"

namespace nuvek {

// Reads whitespace-separated x y pairs as the C library's "%lf %lf" reads
// them, pair after pair, up to the end or the first pair that does not convert.
// The y values become the samples; the first and last x fix xStart and xStep.
// Large files are parsed by several threads, with the same result;
// `execution.threads` asks for a number of them (0: as many as pay, up to the
// processors this process may use). Throws nuvek::Error (CannotOpen,
// CannotRead) when the file cannot be opened or read.
[[nodiscard]] LoadedProfile loadProfileWithReport(const std::string& path);
[[nodiscard]] LoadedProfile loadProfileWithReport(const std::string& path, const ExecutionOptions& execution);
// The same without the report: a profile cut short goes unremarked.
[[nodiscard]] Profile loadProfile(const std::string& path);

// Reads a profile file in the format `options` names, or the one its content
// shows for InputFormat::Auto. InputFormat::Xy is the reader above, bit for
// bit. Throws nuvek::Error for a file that cannot be read as asked: the
// message names what is wrong (a header without data, columns that cannot be
// told apart, units, a damaged X3P archive, a checksum that does not match).
[[nodiscard]] LoadedProfile loadProfileWithReport(const std::string& path, const ReadOptions& options,
                                                  const ExecutionOptions& execution = {});
[[nodiscard]] Profile loadProfile(const std::string& path, const ReadOptions& options);

// The same on a stream already open for reading; `name` goes into messages.
[[nodiscard]] LoadedProfile readProfile(std::FILE* file, const std::string& name);
[[nodiscard]] LoadedProfile readProfile(std::FILE* file, const std::string& name,
                                        const ExecutionOptions& execution);
[[nodiscard]] LoadedProfile readProfile(std::FILE* file, const std::string& name, const ReadOptions& options,
                                        const ExecutionOptions& execution = {});

}  // namespace nuvek
