#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace nuvek::batch {

// One line on standard error, redrawn in place at most ten times a second:
// files done of total, files per second, the time left and how many were not
// scored. Only for a terminal: when disabled it writes nothing at all.
class Progress {
public:
    Progress(bool enabled, std::size_t total);

    void update(std::size_t done, std::size_t notScored);
    // Clears the line, so that what follows starts on a clean line.
    void finish();

    // The line itself, for a given elapsed time.
    [[nodiscard]] static std::string line(std::size_t done, std::size_t total, std::size_t notScored,
                                          double seconds);

private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    bool drawn_ = false;
    std::size_t total_;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
};

}  // namespace nuvek::batch
