#include <atomic>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "core/ThreadPool.h"

namespace nuvek {
namespace {

// A part that throws on a worker: the caller gets the exception, and only
// once every other part has ended, so that nothing the caller reads next is
// still being written.
TEST(ThreadPool, RethrowsAWorkersExceptionOnTheCallerOnceEveryPartHasEnded) {
    for (unsigned thrower = 0; thrower < 4; ++thrower) {
        std::atomic<unsigned> ended{0};
        unsigned parts = 0;
        const auto run = [&] {
            detail::ThreadPool::shared().run(4, [&](detail::Crew& crew, unsigned part) {
                if (part == 0) {
                    parts = crew.size();
                }
                if (part == thrower) {
                    throw std::runtime_error("part " + std::to_string(part));
                }
                ended.fetch_add(1);
            });
        };
        try {
            run();
            // Fewer idle threads than asked: the thrower's part may not exist.
            EXPECT_LE(parts, thrower) << thrower;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "part " + std::to_string(thrower));
            EXPECT_EQ(ended.load(), parts - 1) << thrower;
        }
    }
}

}  // namespace
}  // namespace nuvek
