#include "nuvek/ProfileDump.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <utility>

#include "core/AtomicWait.h"
#include "core/FileSystem.h"
#include "core/NewFile.h"
#include "core/Parallel.h"
#include "core/ThreadPool.h"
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

    // The dump's parts run on the pool's idle threads, within the one budget
    // of threads the analysis shares: a run never has more threads than
    // the pool and the caller.
    void start() {
        const auto ended = std::make_shared<std::atomic<unsigned>>(0);
        try {
            launched = detail::ThreadPool::shared().launch(backgroundThreads(), [this, ended](unsigned part) {
                if (part == 1) {
                    detail::dropCachedCopy(destination);
                }
                lines.work();
                ended->fetch_add(1, std::memory_order_acq_rel);
                detail::wakeAll(*ended);
            });
        } catch (const std::exception&) {
            launched = 0;
        }
        partsEnded = ended;
        if (launched == 0) {
            finish();  // no thread to spare: here, before the analysis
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
        if (partsEnded) {
            for (unsigned seen = partsEnded->load(std::memory_order_acquire); seen < launched;
                 seen = partsEnded->load(std::memory_order_acquire)) {
                detail::waitForChange(*partsEnded, seen);
            }
        }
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
    unsigned launched = 0;                              // parts started on the pool
    std::shared_ptr<std::atomic<unsigned>> partsEnded;  // outlives the parts' last notice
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
