/*
 * Draws a progress line on standard error and estimates the time left from the average rate since
 * construction. The caller reports its counts to update, which limits how often the line is
 * redrawn, and calls finish before other text is written. line is separate from the clock, so its
 * text depends on its arguments alone.
 */
#include "batch/Progress.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace nuvek::batch {
namespace {

constexpr std::chrono::milliseconds kRedrawEvery{100};

void writeError(const std::string& text) {
    // Best effort: a progress line that cannot be drawn changes nothing.
    static_cast<void>(write(STDERR_FILENO, text.data(), text.size()));
}

// Rounds up to whole seconds: 3661.2 becomes 3662 and prints as 1:01:02.
std::string clock(double seconds) {
    const auto whole = static_cast<long long>(std::ceil(seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    return text;
}

}  // namespace

// Setting lastDraw_ one interval back lets the first update draw at once.
Progress::Progress(bool enabled, std::size_t total)
    : enabled_(enabled), total_(total), start_(Clock::now()), lastDraw_(start_ - kRedrawEvery) {}

std::string Progress::line(std::size_t done, std::size_t total, std::size_t notScored, double seconds) {
    const double rate = seconds > 0.0 ? static_cast<double>(done) / seconds : 0.0;
    // 50 of 200 files in 10 seconds is 5 files/s, so 150 remain for 0:00:30. done must not exceed
    // total, as the difference is unsigned.
    const std::string left = rate > 0.0 ? clock(static_cast<double>(total - done) / rate) : "-:--:--";
    char text[160];
    std::snprintf(text, sizeof text, "%zu/%zu files, %.0f files/s, %s left, %zu not scored", done, total,
                  rate, left.c_str(), notScored);
    return text;
}

void Progress::update(std::size_t done, std::size_t notScored) {
    if (!enabled_) {
        return;
    }
    const Clock::time_point now = Clock::now();
    // The final count is drawn even within the interval.
    if (now - lastDraw_ < kRedrawEvery && done < total_) {
        return;
    }
    lastDraw_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // Carriage return, the line, then erase whatever a longer earlier line left.
    std::string text = "\r";
    text += line(done, total_, notScored, seconds);
    text += "\x1b[K";
    writeError(text);
    drawn_ = true;
}

void Progress::finish() {
    if (enabled_ && drawn_) {
        writeError("\r\x1b[K");
        drawn_ = false;
    }
}

}  // namespace nuvek::batch
