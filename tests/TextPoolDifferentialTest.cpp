// The rows of a headed text read on the pool against the line reader's own
// loop: the same bits, the same report and the same messages, wherever the
// slabs' boundaries fall and however many threads take them.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "nuvek/Error.h"
#include "nuvek/ProfileReader.h"
#include "profile/ReaderSupport.h"
#include "profile/XGridCheck.h"
#include "profile/formats/FormatReaders.h"
#include "tests/TestSupport.h"

namespace nuvek {
namespace {

using detail::TablePool;

// Everything a reading gives, as text: the samples' bits, the grid, the
// report's findings and warnings, or the refusal.
std::string outcome(const std::function<LoadedProfile()>& read) {
    std::ostringstream out;
    try {
        const LoadedProfile loaded = read();
        const ReadReport& report = loaded.report;
        out << "values " << loaded.profile.values.size() << ":";
        for (const float value : loaded.profile.values) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &value, sizeof bits);
            out << ' ' << std::hex << bits << std::dec;
        }
        std::uint64_t start = 0;
        std::uint64_t step = 0;
        std::memcpy(&start, &loaded.profile.xStart, sizeof start);
        std::memcpy(&step, &loaded.profile.xStep, sizeof step);
        out << "\ngrid " << std::hex << start << ' ' << step << std::dec << "\nkept " << report.pairsKept
            << " stopped " << report.stoppedEarly << " at " << report.stopLine << " comma "
            << report.decimalComma << " resampled " << report.resampled << '\n';
        for (const auto& [name, value] : report.findings()) {
            out << name << ": " << value << '\n';
        }
        for (const std::string& warning : report.warnings()) {
            out << "warning: " << warning << '\n';
        }
    } catch (const Error& error) {
        out << "refused: " << error.what();
    }
    return out.str();
}

enum class Source { Memory, File, Stream };

// One reading of `bytes` as `format`, from memory, from the regular file at
// `path` that holds them or from a stream that cannot be read at an offset.
std::string readTable(const std::string& bytes, InputFormat format, const ReadOptions& options,
                      const TablePool& pool, Source source, const std::string& path = {}) {
    return outcome([&] {
        if (source == Source::Memory) {
            detail::LineReader lines(bytes);
            return detail::readTextStream(lines, format, "table.csv", options, pool);
        }
        std::string copy = bytes;
#if defined(_WIN32)
        const detail::FileHandle file(std::fopen(path.c_str(), "rb"));
#else
        const detail::FileHandle file(source == Source::File ? std::fopen(path.c_str(), "r")
                                                             : fmemopen(copy.data(), copy.size(), "r"));
#endif
        const std::string name = "table.csv";
        detail::LineReader lines(file.get(), name);
        return detail::readTextStream(lines, format, name, options, pool);
    });
}

struct Table {
    Table(std::string what, std::string text, InputFormat as = InputFormat::Text)
        : name(std::move(what)), bytes(std::move(text)), format(as) {}
    std::string name;
    std::string bytes;
    InputFormat format = InputFormat::Text;
    ReadOptions options;
};

// Rows of the ordinary kind and of every other kind the row reader takes,
// in the shape of `delimiter`, with whatever ends them early after them.
std::string rows(std::mt19937& random, char delimiter, int columns, int count, const std::string& lineEnd) {
    static const char* const kOdd[] = {"1e-3",
                                       "0x1p-2",
                                       "+.5",
                                       "7.",
                                       "-0",
                                       "12345678901234567890.5",
                                       "0.1000000000000000055511151231257827",
                                       "  3.25  "};
    std::uniform_int_distribution<int> pick(0, 9);
    std::string text;
    for (int r = 0; r < count; ++r) {
        for (int c = 0; c < columns; ++c) {
            if (c > 0) {
                text += delimiter;
            }
            if (columns == 3 && c == 0) {
                text += std::to_string(r + 6);  // an index that counts on from the first rows
            } else if (c == columns - 2) {
                text += std::to_string(r + 5) + ".5";
            } else {
                const int kind = pick(random);
                text += kind < 8 ? std::to_string(r % 97) + "." + std::to_string(kind * 131)
                                 : kOdd[static_cast<std::size_t>(r) % std::size(kOdd)];
            }
        }
        if (pick(random) == 0) {
            text += delimiter == ' ' ? "  " : std::string(1, delimiter);  // empty fields at the end
        }
        text += lineEnd;
        if (pick(random) == 0) {
            text += lineEnd;  // a blank line
        }
    }
    return text;
}

// Headed tables whose rows end early in every way a row can, at every
// place the slabs may cut.
std::vector<Table> generatedTables() {
    static const std::pair<const char*, std::string> kEnds[] = {
        {"the end", ""},
        {"no last line end", "@"},
        {"a word", "end of data\n"},
        {"a field short", "1\n"},
        {"a NUL", std::string("1,2\0,3\n", 7)},
        {"a line too long", "1," + std::string(70000, ' ') + "2\n"},
        {"a long blank line", std::string(70000, ' ') + "\n"},
        {"a decimal comma", "1,5;2,5\n"},
        {"a lone CR", "1,\r2\n"},
    };
    std::vector<Table> tables;
    std::mt19937 random(35);
    const std::pair<char, const char*> kDelimiters[] = {{',', ","}, {';', ";"}, {'\t', "\t"}, {' ', " "}};
    for (const auto& [end, tail] : kEnds) {
        for (const auto& [delimiter, text] : kDelimiters) {
            for (const int columns : {2, 3}) {
                for (const std::string lineEnd : {"\n", "\r\n"}) {
                    const std::string d = text;
                    std::string bytes = "# exported\n" + (columns == 3 ? "index" + d : std::string()) +
                                        "x (mm)" + d + "height (nm)" + lineEnd;
                    for (int r = 0; r < 5; ++r) {
                        bytes += (columns == 3 ? std::to_string(r + 1) + d : std::string()) +
                                 std::to_string(r) + ".5" + d + std::to_string(r * 3) + lineEnd;
                    }
                    bytes += rows(random, delimiter, columns, 40, lineEnd);
                    if (std::string(tail) == "@") {
                        bytes.resize(bytes.size() - lineEnd.size());
                    } else {
                        bytes += tail;
                        bytes += rows(random, delimiter, columns, 5, lineEnd);
                    }
                    Table table{std::string(end) + ", delimiter " + text + ", " + std::to_string(columns) +
                                    " columns" + (lineEnd.size() == 2 ? ", CR LF" : ""),
                                bytes};
                    tables.push_back(table);
                }
            }
        }
    }
    // The other ways into the table: found among the lines, after a stylus
    // export's parameters, with lengths converted and x resampled.
    Table automatic{"auto", "Lateral um,Height nm\n" + rows(random, ',', 2, 60, "\n") + "stop\n1,2\n",
                    InputFormat::Auto};
    tables.push_back(automatic);
    Table stylus{
        "stylus",
        "Scan Length,2000,um\nScan Data\nLateral um,Total Profile nm\n" + rows(random, ',', 2, 60, "\n"),
        InputFormat::Dektak};
    tables.push_back(stylus);
    Table converted{"units", "x (mm),z (nm)\n" + rows(random, ',', 2, 60, "\n"), InputFormat::Text};
    converted.options.units = LengthUnit::Micrometre;
    tables.push_back(converted);
    Table resampled{"uneven x, resampled", "x,y\n0,1\n1,2\n2.2,3\n3,4\n4,5\n5,6\n6.1,7\n7,8\n8,9\n",
                    InputFormat::Text};
    resampled.options.uneven = UnevenX::Resample;
    tables.push_back(resampled);
    return tables;
}

TEST(TextPoolDifferential, PooledRowsGiveTheLoopsBitsAndMessages) {
    const test::TempDir dir;
    int stopped = 0;
    for (const Table& table : generatedTables()) {
        const detail::ResampleScope resample(table.options.uneven == UnevenX::Resample);
        const std::string want =
            readTable(table.bytes, table.format, table.options, TablePool{1, 1, true}, Source::Memory);
        const std::string path = dir.write("table.csv", table.bytes);
        stopped += want.find("stopped 1") != std::string::npos ? 1 : 0;
        ASSERT_EQ(want.find("refused"), std::string::npos) << table.name << "\n" << want;
        for (const unsigned threads : {1u, 4u}) {
            // Slabs of a byte or two cut everywhere; a table with a long line is cut more coarsely.
            const bool small = table.bytes.size() < 10000;
            for (const std::size_t slab : small ? std::vector<std::size_t>{1, 2, 5, 13, 4096}
                                                : std::vector<std::size_t>{3, 61, 4096}) {
                for (const Source source : {Source::Memory, Source::File}) {
                    const std::string got = readTable(table.bytes, table.format, table.options,
                                                      TablePool{threads, slab, false}, source, path);
                    ASSERT_EQ(got, want) << table.name << ", " << threads << " threads, slabs of " << slab;
                }
            }
        }
        ASSERT_EQ(readTable(table.bytes, table.format, table.options, TablePool{}, Source::Stream, path),
                  want)
            << table.name << " (stream)";
    }
    EXPECT_GT(stopped, 80);
}

// Lines longer than a slab reaches for its last line's end: white space,
// which is skipped, and a line that ends the rows, however far it goes.
TEST(TextPoolDifferential, LinesBeyondASlabsReach) {
    const test::TempDir dir;
    std::string rowsText;
    for (int r = 0; r < 200; ++r) {
        rowsText += std::to_string(r) + ".25," + std::to_string(r % 7) + "\n";
    }
    const std::string head = "x,y\n";
    const std::string blank(std::size_t{3} << 20, ' ');
    const std::string tables[] = {
        head + rowsText + blank + "\n" + rowsText,
        head + rowsText + blank + "x\n" + rowsText,
        head + rowsText + blank + std::string(1, '\0') + rowsText,
        head + rowsText + blank,
    };
    for (const std::string& bytes : tables) {
        const std::string want =
            readTable(bytes, InputFormat::Text, {}, TablePool{1, 1, true}, Source::Memory);
        const std::string path = dir.write("long.csv", bytes);
        for (const std::size_t slab : {std::size_t{1001}, std::size_t{1} << 20}) {
            EXPECT_EQ(readTable(bytes, InputFormat::Text, {}, TablePool{4, slab, false}, Source::File, path),
                      want)
                << bytes.size() << " bytes, slabs of " << slab;
        }
    }
}

// The fuzzers' seeds of text exports, as each format.
TEST(TextPoolDifferential, FuzzSeedsReadAsTheLoopReadsThem) {
    int read = 0;
    for (const auto& entry : std::filesystem::directory_iterator(test::fixture("../../fuzz/corpus/text"))) {
        const std::string bytes = test::readFile(entry.path().string());
        for (const InputFormat format : {InputFormat::Auto, InputFormat::Text, InputFormat::Dektak}) {
            const std::string want = readTable(bytes, format, {}, TablePool{1, 1, true}, Source::Memory);
            for (const std::size_t slab : {1, 3, 17}) {
                EXPECT_EQ(readTable(bytes, format, {}, TablePool{3, slab, false}, Source::File,
                                    entry.path().string()),
                          want)
                    << entry.path() << " as " << formatName(format) << ", slabs of " << slab;
            }
            ++read;
        }
    }
    EXPECT_GT(read, 10);
}

// A table of many slabs of the default size, through the public reader.
TEST(TextPoolDifferential, ALargeTableOnAnyNumberOfThreads) {
    const test::TempDir dir;
    std::string bytes = "Lateral (um),Height (nm)\n";
    for (int r = 0; r < 400'000; ++r) {
        bytes += std::to_string(r) + "." + std::to_string(r % 10) + "," +
                 std::to_string((r * 37) % 1000 - 500) + ".125\n";
    }
    bytes += "end\n";
    const std::string path = dir.write("large.csv", bytes);
    ReadOptions options;
    options.format = InputFormat::Text;
    const std::string want =
        readTable(bytes, InputFormat::Text, options, TablePool{1, 1, true}, Source::Memory);
    ASSERT_NE(want.find("stopped 1 at 400002"), std::string::npos);
    for (const unsigned threads : {0u, 1u, 3u, 16u}) {
        EXPECT_EQ(outcome([&] { return loadProfileWithReport(path, options, ExecutionOptions{threads}); }),
                  want)
            << threads << " threads";
    }
}

}  // namespace
}  // namespace nuvek
