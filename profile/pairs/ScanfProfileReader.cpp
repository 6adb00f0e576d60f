#include "profile/pairs/ScanfProfileReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "profile/ReaderSupport.h"
#include "profile/XGridCheck.h"

#if defined(_WIN32)
#include "profile/CNumbersWindows.h"
#endif

namespace nuvek::detail {
namespace {

// The whole file, so that the stop point can be turned into a line number
// even for a pipe. Throws when the stream reports a read error. The C
// library then reads it from memory exactly as it reads a file.
std::vector<char> readWholeFile(std::FILE* file, const std::string& path) {
    // A regular file is read into one block sized to fit, with a byte to spare
    // for the read that sees the end; anything else grows by doubling.
    std::vector<char> content;
    struct stat info {};
    if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        content.resize(static_cast<std::size_t>(info.st_size) + 1);
    }
    std::size_t used = 0;
    for (;;) {
        if (used == content.size()) {
            content.resize(std::max<std::size_t>(65536, 2 * content.size()));
        }
        std::size_t got = std::fread(content.data() + used, 1, content.size() - used, file);
        used += got;
        if (got == 0) {
            break;
        }
    }
    if (std::ferror(file)) {
        throwReadFailure(path);
    }
    content.resize(used);
    return content;
}

long long lineOfFirstNonSpace(const std::vector<char>& text, std::size_t from) {
    while (from < text.size() && isCSpace(text[from])) {
        ++from;
    }
    return 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(from), '\n');
}

}  // namespace

LoadedProfile loadProfileWithFscanf(const std::string& path) {
    const FileHandle file = openProfileFile(path);
    return readProfileWithFscanf(file.get(), path);
}

LoadedProfile readProfileWithFscanf(std::FILE* file, const std::string& path) {
    LoadedProfile loaded;
    Profile& profile = loaded.profile;
    ReadReport& report = loaded.report;
    profile.values.reserve(1000);
    std::vector<char> text = readWholeFile(file, path);

    double firstX = 0.0;
    double lastX = 0.0;
    long long pairCount = 0;
    XGridCheck grid;
    std::size_t keptEnd = 0;  // offset just past the last pair that converted
    bool leftover = false;

#if defined(_WIN32)
    // No memory stream: sscanf through the text, ended by a zero byte, in the
    // "C" locale. A zero byte in the file ends the reading there.
    if (!text.empty()) {
        text.push_back('\0');
        const CNumbers inTheCLocale;
        for (;;) {
            double x = 0.0;
            double y = 0.0;
            int consumed = 0;
            const int converted = std::sscanf(text.data() + keptEnd, "%lf %lf%n", &x, &y, &consumed);
            if (converted != 2) {
                leftover = converted != EOF;
                break;
            }
            keptEnd += static_cast<std::size_t>(consumed);
            profile.values.push_back(static_cast<float>(y));
            if (pairCount == 0) {
                firstX = x;
            }
            lastX = x;
            grid.add(x);
            ++pairCount;
        }
        text.pop_back();
    }
#else
    if (!text.empty()) {
        FileHandle stream(fmemopen(text.data(), text.size(), "r"));
        if (!stream) {
            throwReadFailure(path);
        }
        while (!std::feof(stream.get())) {
            double x = 0.0;
            double y = 0.0;
            int consumed = 0;
            int converted = std::fscanf(stream.get(), "%lf %lf%n", &x, &y, &consumed);
            if (converted != 2) {
                // EOF means only white space was left; 0 or 1 means a token stopped us.
                leftover = converted != EOF;
                break;
            }
            keptEnd += static_cast<std::size_t>(consumed);
            profile.values.push_back(static_cast<float>(y));
            if (pairCount == 0) {
                firstX = x;
            }
            lastX = x;
            grid.add(x);
            ++pairCount;
        }
    }
#endif

    profile.xStart = firstX;
    profile.xStep = (lastX - firstX) / static_cast<double>(pairCount - 1);
    grid.finish(profile, report);

    report.pairsKept = static_cast<std::size_t>(pairCount);
    if (leftover) {
        report.stoppedEarly = true;
        report.stopLine = lineOfFirstNonSpace(text, keptEnd);
    }
    return loaded;
}

}  // namespace nuvek::detail
