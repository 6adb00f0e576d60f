#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScoreTrace.h"
#include "TestSupport.h"
#include "nuvek/ProfileReader.h"
#include "nuvek/Score.h"

namespace nuvek {
namespace {

using test::fixture;

// One row of the reference table: column name -> text.
using Row = std::map<std::string, std::string>;

std::vector<Row> referenceRows() {
    std::ifstream in(fixture("golden/expected.tsv"));
    std::vector<std::string> header;
    std::vector<Row> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) {
            fields.push_back(field);
        }
        if (header.empty()) {
            header = fields;
            continue;
        }
        Row row;
        for (std::size_t i = 0; i < header.size() && i < fields.size(); ++i) {
            row[header[i]] = fields[i];
        }
        rows.push_back(row);
    }
    return rows;
}

std::string hex(std::uint64_t v) {
    std::ostringstream s;
    s << std::hex;
    s.width(16);
    s.fill('0');
    s << v;
    return s.str();
}

std::string unescapeTabs(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 't') {
            out += '\t';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

class Golden : public ::testing::Test {
protected:
    static void SetUpTestSuite() { rows = new std::vector<Row>(referenceRows()); }
    static void TearDownTestSuite() { delete rows; }
    static std::vector<Row>* rows;
};
std::vector<Row>* Golden::rows = nullptr;

TEST_F(Golden, EveryStageMatchesBitForBit) {
    ASSERT_EQ(rows->size(), 40u);
    for (const Row& row : *rows) {
        SCOPED_TRACE(row.at("file") + " thresholded=" + row.at("thresholded"));
        const Profile profile = loadProfile(fixture("golden/" + row.at("file")));
        EXPECT_EQ(std::to_string(profile.values.size()), row.at("samples"));
        EXPECT_EQ(profile.xStep, std::strtod(row.at("xStep").c_str(), nullptr));

        AnalysisOptions options;
        options.thresholded = row.at("thresholded") == "yes";
        ScoreTrace trace;
        double mean = 0.0;
        const double score = computeScoreTraced(profile, options, &mean, &trace);
        EXPECT_EQ(mean, std::strtod(row.at("mean").c_str(), nullptr));
        EXPECT_EQ(score, std::strtod(row.at("score").c_str(), nullptr));

        EXPECT_EQ(std::to_string(trace.padded.size()), row.at("padded"));
        EXPECT_EQ(hex(test::fnv1a(trace.padded)), row.at("padded_hash"));
        EXPECT_EQ(hex(test::fnv1a(trace.weightedFull)), row.at("weighted_full_hash"));
        EXPECT_EQ(hex(test::fnv1a(trace.weighted)), row.at("weighted_hash"));
        EXPECT_EQ(hex(test::fnv1a(trace.s50)), row.at("s50_hash"));
        EXPECT_EQ(hex(test::fnv1a(trace.s5)), row.at("s5_hash"));
        EXPECT_EQ(hex(test::fnv1a(trace.band2)), row.at("band2_hash"));
        EXPECT_EQ(hex(test::fnv1a(trace.s05)), row.at("s05_hash"));
        EXPECT_EQ(hex(test::fnv1a(trace.band3)), row.at("band3_hash"));
        for (int band = 0; band < 3; ++band) {
            EXPECT_EQ(std::to_string(trace.extremaCounts[band]),
                      row.at("extrema" + std::to_string(band + 1)));
        }
    }
}

TEST_F(Golden, ResultLinesAsPrinted) {
    for (const Row& row : *rows) {
        SCOPED_TRACE(row.at("file") + " thresholded=" + row.at("thresholded"));
        const std::string path = fixture("golden/" + row.at("file"));
        std::vector<std::string> args{path};
        if (row.at("thresholded") == "yes") {
            args.push_back("--threshold");
        }
        const test::RunResult run = test::runTool(args);
        const std::string line = unescapeTabs(row.at("result_line"));
        EXPECT_EQ(run.out, path + line.substr(row.at("file").size()) + "\n");
        EXPECT_EQ(run.status, 0);
    }
}

}  // namespace
}  // namespace nuvek
