#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

namespace nuvek::detail {

// Pieces handed from the inflating thread to the one that takes them, in
// order; a few pieces in flight at most, so memory stays that of the pieces.
class PieceHandOver {
public:
    static constexpr std::size_t kPieces = 4;

    // A piece to fill, once one is free; nullptr once the taker has stopped.
    std::vector<char>* freePiece() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !free_.empty() || stopped_; });
        if (stopped_) {
            return nullptr;
        }
        std::vector<char>* piece = free_.back();
        free_.pop_back();
        return piece;
    }
    void fill(std::vector<char>* piece, std::size_t size) {
        const std::lock_guard lock(mutex_);
        full_.push_back({piece, size});
        changed_.notify_all();
    }
    void finish() {
        const std::lock_guard lock(mutex_);
        finished_ = true;
        changed_.notify_all();
    }
    void stop() {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

    // The taker's side: each piece in order, until `take` returns false or the end.
    void takeAll(const std::function<bool(std::string_view)>& take) {
        try {
            for (;;) {
                Filled filled;
                {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, [&] { return !full_.empty() || finished_ || stopped_; });
                    if (full_.empty() || stopped_) {
                        return;
                    }
                    filled = full_.front();
                    full_.pop_front();
                }
                const bool more = take(std::string_view(filled.piece->data(), filled.size));
                const std::lock_guard lock(mutex_);
                free_.push_back(filled.piece);
                if (!more) {
                    stopped_ = true;
                }
                changed_.notify_all();
                if (!more) {
                    return;
                }
            }
        } catch (...) {
            failure_ = std::current_exception();
            stop();
        }
    }

    explicit PieceHandOver(std::size_t pieceSize) : pieces_(kPieces, std::vector<char>(pieceSize)) {
        for (std::vector<char>& piece : pieces_) {
            free_.push_back(&piece);
        }
    }
    [[nodiscard]] std::exception_ptr failure() const { return failure_; }

private:
    struct Filled {
        std::vector<char>* piece = nullptr;
        std::size_t size = 0;
    };
    std::vector<std::vector<char>> pieces_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<char>*> free_;
    std::deque<Filled> full_;
    bool finished_ = false;
    bool stopped_ = false;
    std::exception_ptr failure_;
};

}  // namespace nuvek::detail
