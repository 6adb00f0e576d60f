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
    // How far a chunk of a file reaches past its end for the white space
    // that ends it. A longer run without white space (a number of a million
    // digits, numbers glued together, bytes where reading stops) is read in
    // order from there, so that memory stays bounded by the longest number
    // rather than by the run.
    std::size_t reach = std::size_t{1} << 20;
};

[[nodiscard]] LoadedProfile readProfileSequential(std::FILE* file, const std::string& name);

// `threads` 0: as many as pay, up to the processors the process may run on.
[[nodiscard]] LoadedProfile readProfileInChunks(std::FILE* file, const std::string& name, unsigned threads,
                                                const ChunkSizes& sizes);

}  // namespace nuvek::detail
