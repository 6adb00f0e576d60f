#include "nuvek/ProfileDump.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/FileSystem.h"
#include "core/NewFile.h"
#include "core/Parallel.h"
#include "profile/dump/DumpFormat.h"

namespace nuvek {
namespace {

// Below this a dump is written sooner than a thread starts.
constexpr std::size_t kWorthAThread = std::size_t{1} << 16;

// The dump's own threads while the analysis runs: few enough that the
// analysis keeps most processors, enough that most of the dump is written by
// the time it ends (writing into the file is one thread's at a time anyway).
unsigned backgroundThreads() {
    constexpr unsigned kProcessorsPerThread = 5;
    return std::max(1u, detail::ThreadPool::shared().limit() / kProcessorsPerThread);
}

}  // namespace

// Runs that overlap (a batch started in parallel) all write the same path: each
// writes a temporary file beside it and renames it over the destination, so the
// destination always holds one whole dump, and a link there is replaced, not
// followed. Every failure is silent and leaves no temporary file.
struct DumpInBackground::Writing {
    Writing(const Profile& profile, std::string destination_, std::string temporary_, int fd_)
        : destination(std::move(destination_)),
          temporary(std::move(temporary_)),
          fd(fd_),
          lines(profile, fd_) {}
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;
    ~Writing() { finish(); }

    void start() {
        const unsigned count = backgroundThreads();
        try {
            for (unsigned t = 0; t < count; ++t) {
                threads.emplace_back([this, t] {
                    if (t == 0) {
                        detail::dropCachedCopy(destination);
                    }
                    lines.work();
                });
            }
        } catch (const std::system_error&) {
            if (threads.empty()) {
                finish();  // no thread to spare: here, before the analysis
            }
        }
    }

    void finish() noexcept {
        if (fd < 0) {
            return;
        }
        try {
            detail::runOnThreads(detail::dumpThreadsFor(lines.linesLeft()), [this] { lines.work(); });
        } catch (const std::exception&) {
            lines.work();  // the pool could not take the task: the rest on this thread
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        threads.clear();
        const bool closed = detail::closeFile(fd);
        fd = -1;
        if (lines.failed() || !closed || !detail::replaceFile(temporary, destination)) {
            detail::removeFile(temporary);
        }
    }

    std::string destination;
    std::string temporary;
    int fd;
    detail::DumpLines lines;
    std::vector<std::thread> threads;
};

// NOLINTNEXTLINE(performance-unnecessary-value-param): the writer owns its copy of the path.
void dumpProfile(const Profile& profile, std::string destination) {
    if (const auto writing = DumpInBackground::open(profile, std::move(destination))) {
        writing->finish();
    }
}

std::unique_ptr<DumpInBackground::Writing> DumpInBackground::open(const Profile& profile,
                                                                  std::string destination) {
    std::string temporary = destination + ".XXXXXX";
    const int fd = detail::createNewFile(temporary);
    if (fd < 0) {
        return nullptr;
    }
    return std::make_unique<Writing>(profile, std::move(destination), std::move(temporary), fd);
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the writer owns its copy of the path.
DumpInBackground::DumpInBackground(const Profile& profile, std::string destination)
    : writing_(open(profile, std::move(destination))) {
    if (!writing_) {
        return;
    }
    if (profile.values.size() < kWorthAThread) {
        writing_->finish();  // here, before the analysis
    } else {
        writing_->start();
    }
}

DumpInBackground::~DumpInBackground() {
    finish();
}

void DumpInBackground::finish() {
    if (writing_) {
        writing_->finish();
    }
}

}  // namespace nuvek
