#pragma once

#include <cstddef>
#include <limits>
#include <new>
#include <span>
#include <utility>

namespace nuvek::detail {

// Memory for a large array of one stage of the analysis, obtained from the
// system without being written: the threads that use it touch its pages
// first, each its own part, rather than one thread zeroing it all. Large
// blocks are kept on ordinary pages, whose first touch costs about the same
// after an idle spell as back to back (LargeBuffer.cpp has the figures). The
// values are left as they come (zero, for fresh pages): whoever uses the
// block writes before it reads.
class LargeBlock {
public:
    LargeBlock() = default;
    explicit LargeBlock(std::size_t bytes);
    LargeBlock(LargeBlock&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          bytes_(std::exchange(other.bytes_, 0)),
          mapped_(std::exchange(other.mapped_, 0)) {}
    LargeBlock& operator=(LargeBlock&& other) noexcept;
    LargeBlock(const LargeBlock&) = delete;
    LargeBlock& operator=(const LargeBlock&) = delete;
    ~LargeBlock();

    [[nodiscard]] void* data() const { return data_; }
    [[nodiscard]] std::size_t bytes() const { return bytes_; }
    // Whether every byte is zero: fresh pages from the system are.
    [[nodiscard]] bool zeroed() const { return mapped_ > 0; }

private:
    void release() noexcept;

    void* data_ = nullptr;
    std::size_t bytes_ = 0;
    std::size_t mapped_ = 0;  // bytes mapped from the system; 0 for memory from the heap
};

// Gives the pages of a fresh (all-zero) block their first touch, the 2 MiB
// pieces part, part + parts, ... of it on this thread: the system keeps one
// lock for the pages of each such piece, so threads that first touch pages
// all over a block (a scattered store, a table whose every doubling step is
// shared out) wait for each other's page faults, and threads touching pieces
// of their own do not. The caller meets its crew before anyone writes.
void touchPieces(void* data, std::size_t bytes, unsigned part, unsigned parts);

// `count` values of a trivial type in a LargeBlock.
template <typename T>
class LargeBuffer {
public:
    LargeBuffer() = default;
    explicit LargeBuffer(std::size_t count) : block_(bytesFor(count)), count_(count) {}

    [[nodiscard]] T* data() const { return static_cast<T*>(block_.data()); }
    [[nodiscard]] std::size_t size() const { return count_; }
    [[nodiscard]] T& operator[](std::size_t i) const { return data()[i]; }
    [[nodiscard]] std::span<T> span() const { return {data(), count_}; }
    [[nodiscard]] bool zeroed() const { return block_.zeroed(); }
    [[nodiscard]] T* begin() const { return data(); }
    [[nodiscard]] T* end() const { return data() + count_; }

private:
    static std::size_t bytesFor(std::size_t count) {
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
            throw std::bad_alloc();
        }
        return count * sizeof(T);
    }

    LargeBlock block_;
    std::size_t count_ = 0;
};

}  // namespace nuvek::detail
