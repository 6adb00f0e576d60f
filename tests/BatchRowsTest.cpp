#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "batch/rows/RowFormat.h"
#include "batch/rows/RowSink.h"
#include "tests/TestSupport.h"

namespace nuvek::batch {
namespace {

FileResult unreadable(const std::string& path) {
    FileResult result;
    result.path = path;
    result.status = FileStatus::Unreadable;
    result.message = "Could not open profile file: " + path;
    return result;
}

// RFC 4180 quotes a field holding a line break, and a carriage return alone
// is one to many readers: a path whose only special byte is one is quoted.
TEST(BatchRows, CsvQuotesEveryFieldWithAByteThatEndsALine) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"plain.prof", "plain.prof"},           {"cr\r.prof", "\"cr\r.prof\""},
        {"lf\n.prof", "\"lf\n.prof\""},         {"comma,.prof", "\"comma,.prof\""},
        {"quote\".prof", "\"quote\"\".prof\""}, {"tab\t.prof", "tab\t.prof"},
    };
    for (const auto& [path, field] : cases) {
        const std::string row = formatRow(unreadable(path), RowFormat::Csv);
        EXPECT_EQ(row.substr(0, field.size() + 1), field + ",") << row;
        EXPECT_EQ(row.substr(row.size() - 2), "\r\n");
    }
}

// Signals that interrupt a write without a stop: SA_RESTART left out, as
// nuvek-batch installs its own handlers.
extern "C" void ignoreSignal(int /*signal*/) {}

class InterruptedWrites : public ::testing::Test {
protected:
    void SetUp() override {
        struct sigaction action {};
        action.sa_handler = ignoreSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGUSR1, &action, &previous_);
        ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
        // Open for reading and writing, so that the sink's open finds a reader.
        reader_ = open(fifo_.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(reader_, 0);
    }
    void TearDown() override {
        close(reader_);
        sigaction(SIGUSR1, &previous_, nullptr);
    }

    struct Written {
        std::size_t rows = 0;    // rows the sink said it wrote
        std::size_t before = 0;  // rows in the pipe when the writing stopped to wait
        std::string read;        // all the pipe held
    };

    // Writes rows of 1000 bytes, more than the pipe holds; once a write waits
    // on the full pipe, interrupts it with signals, and only then reads the
    // pipe empty.
    Written writeIntoAFullPipe(const std::atomic<bool>* stop, std::atomic<bool>* setBeforeSignals) {
        RowSink sink = RowSink::toFile(fifo_.string(), stop);
        const std::string row = std::string(999, 'r') + "\n";
        const std::size_t rows = static_cast<std::size_t>(fcntl(reader_, F_GETPIPE_SZ)) / row.size() + 3;
        const pthread_t writer = pthread_self();
        Written result;
        std::thread interrupter([&] {
            // The writer waits once what the pipe holds stops growing.
            int held = 0;
            for (auto since = std::chrono::steady_clock::now();
                 held == 0 || std::chrono::steady_clock::now() - since < std::chrono::milliseconds(200);) {
                int now = 0;
                ioctl(reader_, FIONREAD, &now);
                if (now != held) {
                    held = now;
                    since = std::chrono::steady_clock::now();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            result.before = static_cast<std::size_t>(held) / row.size();
            if (setBeforeSignals != nullptr) {
                setBeforeSignals->store(true);
            }
            for (int i = 0; i < 5; ++i) {
                pthread_kill(writer, SIGUSR1);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            // Read what the pipe holds and what comes after.
            const int flags = fcntl(reader_, F_GETFL);
            fcntl(reader_, F_SETFL, flags | O_NONBLOCK);
            for (auto quiet = std::chrono::steady_clock::now();
                 std::chrono::steady_clock::now() - quiet < std::chrono::milliseconds(300);) {
                char buffer[4096];
                const ssize_t n = ::read(reader_, buffer, sizeof buffer);
                if (n > 0) {
                    result.read.append(buffer, static_cast<std::size_t>(n));
                    quiet = std::chrono::steady_clock::now();
                }
            }
        });
        while (result.rows < rows && sink.writeRow(row)) {
            ++result.rows;
        }
        interrupter.join();
        EXPECT_FALSE(sink.failed()) << sink.failure();
        EXPECT_EQ(sink.rowsWritten(), result.rows);
        EXPECT_LT(result.before, rows);
        return result;
    }

    test::TempDir dir_;
    std::filesystem::path fifo_ = dir_.path() / "rows";
    int reader_ = -1;
    struct sigaction previous_ {};
};

// A signal that interrupts a write is no failure: the write goes on, and
// every row arrives whole.
TEST_F(InterruptedWrites, AreRetried) {
    const Written written = writeIntoAFullPipe(nullptr, nullptr);
    const std::size_t rows = static_cast<std::size_t>(fcntl(reader_, F_GETPIPE_SZ)) / 1000 + 3;
    EXPECT_EQ(written.rows, rows);
    EXPECT_EQ(written.read.size(), rows * 1000);
    for (std::size_t at = 999; at < written.read.size(); at += 1000) {
        ASSERT_EQ(written.read[at], '\n') << at;
    }
}

// Once a stop is asked for, a row waiting to begin is given up: the output
// holds the whole rows before it, and the sink has not failed.
TEST_F(InterruptedWrites, GiveWayToAStopBeforeARowBegins) {
    std::atomic<bool> stop{false};
    const Written written = writeIntoAFullPipe(&stop, &stop);
    EXPECT_EQ(written.rows, written.before);
    EXPECT_EQ(written.read.size(), written.before * 1000);
}

}  // namespace
}  // namespace nuvek::batch
