/*
 * Draws random names until openNewFile accepts one, drawing again only when the name is taken.
 */
#include "core/NewFile.h"

#include <cerrno>
#include <random>
#include <string_view>

#include "core/FileSystem.h"

namespace nuvek::detail {

int createNewFile(std::string& pattern) {
    constexpr std::string_view kPlaceholder = "XXXXXX";
    constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // The length test comes first: for a shorter pattern the unsigned subtraction would wrap.
    if (pattern.size() < kPlaceholder.size() ||
        std::string_view(pattern).substr(pattern.size() - kPlaceholder.size()) != kPlaceholder) {
        errno = EINVAL;
        return -1;
    }
    thread_local std::mt19937_64 random{std::random_device{}()};
    // Both bounds are inclusive, hence 61 for the 62 characters.
    std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
    constexpr int kTries = 100;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        for (std::size_t i = pattern.size() - kPlaceholder.size(); i < pattern.size(); ++i) {
            pattern[i] = kLetters[pick(random)];
        }
        const int fd = openNewFile(pattern);
        // A new name helps only against a collision; any other error ends the loop with errno as
        // openNewFile left it.
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;  // errno is EEXIST
}

}  // namespace nuvek::detail
