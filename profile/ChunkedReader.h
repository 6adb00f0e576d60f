#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "nuvek/ProfileReader.h"

// The two ways the block reader runs: one cursor through the file, or windows
// of it split at white space and parsed by several threads. Both give what
// the C library's "%lf %lf" loop gives.
namespace nuvek::detail {

// Sizes of the parallel reader's pieces; tests shrink them to put piece
// boundaries everywhere.
struct ChunkSizes {
    std::size_t window = std::size_t{8} << 20;   // bytes read while the previous window is parsed
    std::size_t chunk = std::size_t{256} << 10;  // the least bytes worth a thread of their own
};

[[nodiscard]] LoadedProfile readProfileSequential(std::FILE* file, const std::string& name);

// `threads` 0: as many as pay, up to the processors the process may run on.
[[nodiscard]] LoadedProfile readProfileInChunks(std::FILE* file, const std::string& name, unsigned threads,
                                                const ChunkSizes& sizes);

}  // namespace nuvek::detail
