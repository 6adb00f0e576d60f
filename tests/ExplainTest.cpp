/*
 * Runs nuvek-explain as a program and checks what it gives back: exit status, standard output,
 * standard error and the JSON, HTML and CSV files. The golden test ties the JSON to a table of
 * reference values and to the library's own score; the page and spreadsheet tests then take the
 * JSON as their measure of what must be shown. Several tests write run after run to one path, so a
 * run's status is asserted before its output is read. The page is searched as plain text, so the
 * spelling and order of its attributes are part of what is tested. Status 0 means success, 1 a
 * profile or output that fails, 2 wrong use of the options.
 */
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nuvek/Maths.h"
#include "nuvek/ProfileReader.h"
#include "nuvek/Score.h"
#include "tests/TestSupport.h"

namespace nuvek {
namespace {

using nlohmann::json;
using test::fixture;

// The arguments leave out the program's name, so an empty list is a call without a profile. No
// RunSetup is passed; tests that need a time limit or another working directory call
// test::runProgram themselves.
test::RunResult explain(const std::vector<std::string>& args) {
    return test::runProgram(NUVEK_EXPLAIN_BINARY, args);
}

// The parser throws on malformed text, and an unopened file reads as empty text, which is
// malformed too. A document that is absent or cut short therefore fails the test here and not at
// some later lookup.
json readJson(const std::string& path) {
    std::ifstream in(path);
    return json::parse(in);
}

// The newline is part of the result. A text without one gives an empty string, since npos + 1
// wraps to 0, so a header that lacks its line end does not compare equal.
std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n') + 1);
}

// Counts plain substrings, with no notion of tags or lines; counting newlines gives the number of
// finished lines.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // The search resumes one character after the last match, not behind it, so overlapping matches
    // count: "aa" is found twice in "aaa".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// The markup of the page's <svg> figure of this class (the first, for close-ups).
std::string figure(const std::string& html, const std::string& kind) {
    // The closing quote is part of the search, so asking for closeup does not stop at
    // closeup-signal. An element carrying a second class would not be found either.
    const std::size_t at = html.find("class=\"" + kind + "\"");
    if (at == std::string::npos) {
        // With no such figure the result is empty, and a count over it is 0; a check that expects
        // a positive count then fails as it should.
        return {};
    }
    // From the class attribute the search goes back to the opening svg tag and on to the next
    // closing one, whose 6 characters are kept. The class may thus stand on the svg element or on
    // something inside it.
    const std::size_t start = html.rfind("<svg", at);
    return html.substr(start, html.find("</svg>", at) + 6 - start);
}

// The reference hashes are taken over floats, while JSON numbers are read as doubles. Each value
// is narrowed and then compared with the original, so a number that is no exact float, such as
// 0.1, fails here instead of being rounded quietly into the hash. A null would throw.
std::uint64_t hashOf(const json& values) {
    std::vector<float> samples;
    for (const json& v : values) {
        samples.push_back(static_cast<float>(v.get<double>()));
        EXPECT_TRUE(test::sameBits(static_cast<double>(samples.back()), v.get<double>()));
    }
    return test::fnv1a(samples);
}

// Sixteen digits and the terminating zero fill the 17 characters. Leading zeros are kept, so 255
// becomes 00000000000000ff, because the result is compared as text with the golden table. The cast
// makes the argument fit %llx where uint64_t is another type.
std::string hex(std::uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// On every golden profile the JSON carries nuvek's mean and score to the last
// bit, signals that hash to the reference stages, and a ranking whose counted
// contributions add up to weighted_sum.
TEST(ExplainJson, GoldenProfilesMatchNuvekBitForBit) {
    const auto rows = test::goldenRows();
    // Fixes the size of the table: with no rows the loop below would check nothing and still pass.
    ASSERT_EQ(rows.size(), 40u);
    test::TempDir dir;
    // One path serves all rows; each run overwrites the document of the row before.
    const std::string out = (dir.path() / "out.json").string();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.at("file") + " thresholded=" + row.at("thresholded"));
        const std::string profile = fixture("golden/" + row.at("file"));
        const bool thresholded = row.at("thresholded") == "yes";
        std::vector<std::string> args{profile, "--json", out};
        if (thresholded) {
            args.emplace_back("--threshold");
        }
        const test::RunResult run = explain(args);
        // Stops the test at a failed run, which could otherwise leave the previous row's document
        // in place to be read as this one's.
        ASSERT_EQ(run.status, 0) << run.err;
        // With an output file named, the summary is not printed.
        EXPECT_EQ(run.out, "");
        const json doc = readJson(out);

        EXPECT_TRUE(
            test::sameBits(doc["score"].get<double>(), std::strtod(row.at("score").c_str(), nullptr)));
        EXPECT_TRUE(test::sameBits(doc["mean"].get<double>(), std::strtod(row.at("mean").c_str(), nullptr)));
        AnalysisOptions options;
        options.thresholded = thresholded;
        // A second witness beside the table: the library linked into this test computes the same
        // profile with the same option.
        const ScoreResult library = score(loadProfile(profile), options);
        EXPECT_TRUE(test::sameBits(doc["score"].get<double>(), library.score));
        EXPECT_TRUE(test::sameBits(doc["mean"].get<double>(), library.mean));
        EXPECT_EQ(doc["thresholded"].get<bool>(), thresholded);
        EXPECT_EQ(std::to_string(doc["samples"].get<std::size_t>()), row.at("samples"));
        EXPECT_EQ(std::to_string(doc["padded_length"].get<long long>()), row.at("padded"));
        EXPECT_TRUE(
            test::sameBits(doc["x_step"].get<double>(), std::strtod(row.at("xStep").c_str(), nullptr)));

        // Added in ranking order, because floating-point sums depend on their order and the total
        // must equal weighted_sum to the bit.
        double sum = 0.0;
        std::size_t rank = 1;
        for (const json& r : doc["ranking"]) {
            // Ranks run 1, 2, 3 without a gap, and contributions that are not counted take a rank
            // as well.
            EXPECT_EQ(r["rank"].get<std::size_t>(), rank++);
            if (r["counted"].get<bool>()) {
                sum += r["contribution"].get<double>();
            }
        }
        EXPECT_TRUE(test::sameBits(sum, doc["weighted_sum"].get<double>()));
        // The score is the root of the sum times 3.66: a sum of 4 would give 2 * 3.66 = 7.32. The
        // root is taken before the product, as another arrangement could round differently.
        EXPECT_TRUE(test::sameBits(std::sqrt(sum) * 3.66, doc["score"].get<double>()));

        std::size_t extrema = 0;
        double bandSum = 0.0;
        for (int b = 0; b < 3; ++b) {
            const json& band = doc["bands"][b];
            // Bands are numbered from 0 in the JSON array but from 1 in the table's columns, so
            // bands[0] is held against extrema1.
            EXPECT_EQ(std::to_string(band["extrema"].size()), row.at("extrema" + std::to_string(b + 1)));
            extrema += band["extrema"].size();
            bandSum += band["contribution"].get<double>();
        }
        // The ranking is as long as the three lists of extrema together, whether or not the
        // threshold left some of them out of the sum.
        EXPECT_EQ(doc["ranking"].size(), extrema);
        // Here the contributions were grouped by band first, so the last bits may differ from the
        // sum in ranking order. The tolerance is absolute near zero and relative for large sums:
        // 1e-12 at 0, 1e-10 at 99.
        EXPECT_NEAR(bandSum, sum, 1e-12 * (1.0 + sum));

        const json& signals = doc["signals"];
        EXPECT_EQ(hex(hashOf(signals["weighted"])), row.at("weighted_hash"));
        // The table calls the first band's signal s50; the other two carry the same names as in
        // the JSON.
        EXPECT_EQ(hex(hashOf(signals["band1"])), row.at("s50_hash"));
        EXPECT_EQ(hex(hashOf(signals["band2"])), row.at("band2_hash"));
        EXPECT_EQ(hex(hashOf(signals["band3"])), row.at("band3_hash"));
        // The signals cover the profile's samples, not the longer padded length.
        EXPECT_EQ(signals["x"].size(), doc["samples"].get<std::size_t>());
    }
}

// A set drops the order of the keys, so comparing two of them fails on a missing or an additional
// key but not on a reordered document.
std::set<std::string> keysOf(const json& object) {
    std::set<std::string> keys;
    for (const auto& item : object.items()) {
        keys.insert(item.key());
    }
    return keys;
}

TEST(ExplainJson, HoldsExactlyTheDocumentedKeys) {
    test::TempDir dir;
    const std::string out = (dir.path() / "out.json").string();
    ASSERT_EQ(explain({fixture("small_surface.prof"), "--json", out}).status, 0);
    const json doc = readJson(out);
    EXPECT_EQ(keysOf(doc), (std::set<std::string>{"path", "samples", "x_start", "x_step", "padded_length",
                                                  "mean", "weighted_sum", "score", "thresholded", "math",
                                                  "read", "bands", "ranking", "signals"}));
    // Comparing the whole object also fixes its keys: a further entry under read would fail. The
    // list of warnings must be present even when it is empty.
    EXPECT_EQ(doc["read"], (json{{"format", "xy"}, {"warnings", json::array()}}));
    // The name comes from the library linked into this test, so the program and the tests have to
    // be built with the same math.
    EXPECT_EQ(doc["math"], mathName());
    ASSERT_EQ(doc["bands"].size(), 3u);
    const double widths[3] = {50, 5, 0.5};
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(keysOf(doc["bands"][b]), (std::set<std::string>{"width", "extrema", "contribution"}));
        // Bands stand in order of falling width, 50, 5 and 0.5, and the numbering 1 to 3 elsewhere
        // follows that order.
        EXPECT_EQ(doc["bands"][b]["width"].get<double>(), widths[b]);
        for (const json& e : doc["bands"][b]["extrema"]) {
            EXPECT_EQ(keysOf(e), (std::set<std::string>{"index", "x", "height"}));
        }
    }
    // Without a contribution the loop over the ranking's keys would have nothing to check.
    ASSERT_FALSE(doc["ranking"].empty());
    for (const json& r : doc["ranking"]) {
        EXPECT_EQ(keysOf(r), (std::set<std::string>{"rank", "band", "index", "x", "magnitude", "weight",
                                                    "contribution", "counted"}));
    }
    EXPECT_EQ(keysOf(doc["signals"]), (std::set<std::string>{"x", "weighted", "band1", "band2", "band3"}));
    // The path is reported as it was given on the command line.
    EXPECT_EQ(doc["path"].get<std::string>(), fixture("small_surface.prof"));
}

TEST(ExplainJson, PathThatIsNotUtf8StillGivesADocument) {
    test::TempDir dir;
    // The bytes ff and fe occur nowhere in valid UTF-8. The file really has this name, so the file
    // system must accept arbitrary bytes.
    const std::string profile = dir.write("part\xff\xfe.prof", test::readFile(fixture("small_surface.prof")));
    const std::string out = (dir.path() / "out.json").string();
    const test::RunResult run = explain({profile, "--json", out});
    ASSERT_EQ(run.status, 0) << run.err;
    const json doc = readJson(out);
    // Two bad bytes give two replacement characters, not one for the pair. Raw bytes would already
    // have failed in readJson, since the parser rejects text that is not UTF-8.
    EXPECT_EQ(doc["path"].get<std::string>(), (dir.path() / "part\xef\xbf\xbd\xef\xbf\xbd.prof").string());
}

// A page of a name that is not UTF-8 is still UTF-8: the name as the JSON
// gives it, U+FFFD for each byte that is not.
TEST(ExplainHtml, PathThatIsNotUtf8IsReplacedAsInTheJson) {
    test::TempDir dir;
    const std::string profile = dir.write("part\xff\xfe.prof", test::readFile(fixture("small_surface.prof")));
    const std::string page = (dir.path() / "page.html").string();
    ASSERT_EQ(explain({profile, "--html", page}).status, 0);
    const std::string html = test::readFile(page);
    const std::string shown = (dir.path() / "part\xef\xbf\xbd\xef\xbf\xbd.prof").string();
    EXPECT_EQ(count(html, shown), 3u);  // the title, the headline and the result line
    // The count above finds only correct copies of the name; these searches over the whole page
    // show that no raw byte is left elsewhere.
    EXPECT_EQ(html.find('\xff'), std::string::npos);
    EXPECT_EQ(html.find('\xfe'), std::string::npos);
}

// The largest double as the last x: x_start + i * x_step overflows for the
// last sample. Every output is written, in bounded time, and is valid: the
// JSON with null for that x, the page with finite coordinates only.
TEST(ExplainOutputs, AProfileOutToTheLargestDoubleGivesValidOutputs) {
    test::TempDir dir;
    const std::string prefix = (dir.path() / "part").string();
    test::RunSetup limited;
    // The limit is how this test checks the bounded time, as an axis out to the largest double
    // could otherwise take a loop over ticks that does not end.
    limited.timeLimit = 20;
    const test::RunResult run =
        test::runProgram(NUVEK_EXPLAIN_BINARY,
                         {fixture("explain/largest_x.prof"), "--html", prefix + ".html", "--json",
                          prefix + ".json", "--csv", prefix},
                         limited);
    ASSERT_EQ(run.status, 0) << run.err;
    const json doc = readJson(prefix + ".json");  // throws on a bare inf
    EXPECT_EQ(doc["score"].get<double>(), 0.0);
    const json& x = doc["signals"]["x"];
    ASSERT_EQ(x.size(), 400u);
    EXPECT_TRUE(x.back().is_null());
    // Leaves out the last x, which is the null checked above.
    for (std::size_t i = 0; i + 1 < x.size(); ++i) {
        ASSERT_TRUE(x[i].is_number()) << i;
    }
    // Sample 398 is the last with a finite x. The expected value has no x_start term, so it holds
    // for a profile whose start adds nothing to the product.
    EXPECT_TRUE(test::sameBits(x[398].get<double>(), 398 * doc["x_step"].get<double>()));

    const std::string html = test::readFile(prefix + ".html");
    EXPECT_EQ(count(html, "class=\"signal\""), 5u);  // measured, weighted, three bands
    // The leading space keeps a name from matching inside a longer one, such as x in max or
    // data-x. For paths the M belongs to the search text, so the value begins with the first
    // coordinate.
    for (const char* attribute : {" x=\"", " y=\"", " x1=\"", " x2=\"", " width=\"", " cx=\"", " d=\"M"}) {
        for (std::size_t at = html.find(attribute); at != std::string::npos;
             at = html.find(attribute, at + 1)) {
            const std::size_t begin = at + std::strlen(attribute);
            const std::string value = html.substr(begin, html.find('"', begin) - begin);
            // No letter is allowed, so inf, nan and exponents such as 1e+308 all fail. It also
            // means that a path has no command letter after its first M.
            ASSERT_EQ(value.find_first_not_of("0123456789.-, "), std::string::npos) << attribute << value;
        }
    }
    // x ticks up to the largest double, in scientific notation.
    EXPECT_NE(html.find(">1.6e+308</text>"), std::string::npos);
    // 400 samples and the header line.
    EXPECT_EQ(count(test::readFile(prefix + ".signals.csv"), "\n"), 401u);
}

TEST(ExplainCsv, SignalsAndRankingForSpreadsheets) {
    test::TempDir dir;
    const std::string prefix = (dir.path() / "part").string();
    const std::string jsonPath = (dir.path() / "part.json").string();
    ASSERT_EQ(explain({fixture("small_surface.prof"), "--csv", prefix, "--json", jsonPath}).status, 0);
    const json doc = readJson(jsonPath);
    const std::string signals = test::readFile(prefix + ".signals.csv");
    const std::string ranking = test::readFile(prefix + ".ranking.csv");
    EXPECT_EQ(firstLine(signals), "x,weighted,band1,band2,band3\n");
    // One line for the header and one for each sample; a last row without its newline would be
    // missed by the count.
    EXPECT_EQ(count(signals, "\n"), doc["samples"].get<std::size_t>() + 1);
    EXPECT_EQ(firstLine(ranking), "rank,band,index,x,height,magnitude,weight,contribution,counted\n");
    EXPECT_EQ(count(ranking, "\n"), doc["ranking"].size() + 1);
    // The second row of each file carries the JSON's numbers, to the bit.
    std::istringstream row(signals.substr(signals.find('\n') + 1));
    // The cells are read in the order of the header, x and then weighted; the stream keeps the
    // place between the two calls.
    std::string cell;
    std::getline(row, cell, ',');
    EXPECT_TRUE(test::sameBits(std::strtod(cell.c_str(), nullptr), doc["signals"]["x"][0].get<double>()));
    std::getline(row, cell, ',');
    EXPECT_TRUE(
        test::sameBits(std::strtod(cell.c_str(), nullptr), doc["signals"]["weighted"][0].get<double>()));
    // Everything after the header, not just one row, which is enough for a check of how it begins.
    const std::string first = ranking.substr(ranking.find('\n') + 1);
    const json& top = doc["ranking"][0];
    const std::string index = std::to_string(top["index"].get<int>());
    // Searching backwards from position 0 can match at the very start only, so this asks whether
    // the text begins with the prefix. The comma after the index keeps 194 from passing for 1949.
    EXPECT_EQ(first.rfind("1," + std::to_string(top["band"].get<int>()) + "," + index + ",", 0), 0u);
}

TEST(ExplainHtml, SelfContainedPageWithEscapedPathAndOneMarkerPerTopContribution) {
    test::TempDir dir;
    // The name holds the five characters that escaping has to change: both angle brackets, the
    // ampersand and both kinds of quote.
    const std::string profile = dir.write("odd <name> & \"quoted\" 'part'.prof",
                                          test::readFile(fixture("golden/surf_dx0.01_5.prof")));
    const std::string page = (dir.path() / "page.html").string();
    const std::string jsonPath = (dir.path() / "page.json").string();
    // Covers the usual 10, fewer, none, and far more than can be asked for.
    for (const std::string top : {"10", "3", "0", "100000"}) {
        SCOPED_TRACE("--top " + top);
        const test::RunResult run = explain({profile, "--html", page, "--json", jsonPath, "--top", top});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string html = test::readFile(page);
        const json doc = readJson(jsonPath);
        // A request beyond the ranking shows the whole ranking and is no error; a request for 0
        // leaves the page without markers and table rows.
        const std::size_t shown = std::min<std::size_t>(std::stoul(top), doc["ranking"].size());
        const std::string signals = figure(html, "signals");
        EXPECT_EQ(count(signals, "class=\"marker\""), shown);
        EXPECT_EQ(count(signals, "class=\"rank\""), shown);
        // Rows outside the sum open with a class of their own, so the table's length is the sum of
        // both spellings.
        EXPECT_EQ(count(html, "<tr><td>") + count(html, "<tr class=\"uncounted\"><td>"), shown);
        // The path shows as written and nowhere raw.
        EXPECT_NE(html.find("odd &lt;name&gt; &amp; &quot;quoted&quot; &#39;part&#39;.prof"),
                  std::string::npos);
        EXPECT_EQ(html.find("<name>"), std::string::npos);
        // Ways in which a page could load something from elsewhere. The svg namespace that the
        // figures declare is a name and is not fetched.
        for (const char* outside :
             {"<script", "src=", "href=", "url(", "@import", "<link", "<iframe", "<img"}) {
            EXPECT_EQ(html.find(outside), std::string::npos) << outside;
        }
        // The overview, three close-ups (the default --zoom) and the share bar.
        EXPECT_EQ(count(html, "<svg xmlns"), 5u);
        // The width of the viewBox tells close-ups from the overview and the share bar. Their
        // number does not follow --top: there are three even when no marker is shown.
        EXPECT_EQ(count(html, "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 330.0"), 3u);
        for (const char* signal : {"measured", "weighted"}) {
            EXPECT_EQ(count(signals, std::string("class=\"signal\" data-signal=\"") + signal + "\""), 1u);
        }
        EXPECT_EQ(count(signals, "class=\"signal\" data-signal=\"band\""), 3u);
        // Bounds the size of the page in the case of --top 100000 too.
        EXPECT_LT(html.size(), 400000u);
    }
}

TEST(ExplainHtml, ThresholdedPageSaysWhereTheSumStopped) {
    test::TempDir dir;
    const std::string page = (dir.path() / "page.html").string();
    const std::string jsonPath = (dir.path() / "page.json").string();
    // The order matters: both runs write to the same page, and the checks after the loop read what
    // surface.prof left there.
    for (const std::string profile : {"golden/surf_dx0.01_5.prof", "../../examples/surface.prof"}) {
        SCOPED_TRACE(profile);
        ASSERT_EQ(explain({fixture(profile), "--threshold", "--html", page, "--json", jsonPath}).status, 0);
        const json doc = readJson(jsonPath);
        std::size_t stop = 0;
        // Finds the first contribution that was not counted. Its index is one less than its rank:
        // with two counted before it, stop is 2 and the sum stopped at rank 3.
        while (stop < doc["ranking"].size() && doc["ranking"][stop]["counted"].get<bool>()) {
            ++stop;
        }
        // The threshold must really have ended the sum; otherwise stop would be the length of the
        // ranking and name a rank that does not exist.
        ASSERT_LT(stop, doc["ranking"].size());
        const std::string html = test::readFile(page);
        EXPECT_NE(html.find("The sum stopped at rank " + std::to_string(stop + 1) + " of " +
                            std::to_string(doc["ranking"].size())),
                  std::string::npos);
        // In the table of the top 10: a line where the sum stopped, or a note that it stops further down.
        EXPECT_EQ(count(html, "the sum stopped here"), stop < 10 ? 1u : 0u);
        // The two messages exclude each other. The table holds ranks 1 to 10, so a stop of 9 is
        // rank 10 and still in it, while a stop of 10 is rank 11 and gets the note.
        EXPECT_EQ(count(html, "The sum stops further down, at rank " + std::to_string(stop + 1) + "."),
                  stop < 10 ? 0u : 1u);
    }
    // surface.prof: bands 2 and 3 reach beyond 0.05 and show the threshold on both
    // sides; band 1 stays well within it and says so.
    const std::string html = test::readFile(page);
    EXPECT_EQ(count(figure(html, "signals"), "class=\"threshold\""), 4u);
    EXPECT_EQ(count(html, "every extremum is below the threshold 0.05"), 1u);
}

// One close-up for each of the first --zoom ranks, in rank order, each
// holding its marker, its band sample by sample and the samples around it.
TEST(ExplainHtml, CloseUpsOfTheLargestContributions) {
    test::TempDir dir;
    const std::string page = (dir.path() / "page.html").string();
    const std::string jsonPath = (dir.path() / "page.json").string();
    for (const std::string zoom : {"0", "1", "3", "5", "100000"}) {
        SCOPED_TRACE("--zoom " + zoom);
        // --top stays at 2 while --zoom goes beyond it, which shows that close-ups are not limited
        // to the contributions in the table.
        const test::RunResult run = explain({fixture("golden/surf_dx0.01_5.prof"), "--html", page, "--json",
                                             jsonPath, "--top", "2", "--zoom", zoom});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string html = test::readFile(page);
        const json doc = readJson(jsonPath);
        const std::size_t wanted = std::min<std::size_t>(std::stoul(zoom), doc["ranking"].size());
        EXPECT_EQ(count(html, "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 330.0"), wanted);
        // Without close-ups their heading goes too.
        EXPECT_EQ(count(html, "<h2>Close-ups of the "), wanted > 0 ? 1u : 0u);
        // Carried from one rank to the next: each search starts at the previous close-up, so
        // figures out of rank order are not found.
        std::size_t at = 0;
        for (std::size_t r = 1; r <= wanted; ++r) {
            const std::string rank = std::to_string(r);
            const std::string band = std::to_string(doc["ranking"][r - 1]["band"].get<int>());
            // The quote after the rank keeps rank 1 from matching rank 10.
            at = html.find("class=\"closeup\" data-rank=\"" + rank + "\" data-band=\"" + band + "\"", at);
            ASSERT_NE(at, std::string::npos) << "no close-up of rank " << rank;
            // Cut at the end of this figure, so that the counts below cannot take in the elements
            // of the next one.
            const std::string svg = html.substr(at, html.find("</svg>", at) - at);
            EXPECT_NE(svg.find("class=\"marker\" data-rank=\"" + rank + "\""), std::string::npos) << rank;
            EXPECT_EQ(count(svg, "class=\"closeup-signal\""), 1u);
            EXPECT_EQ(count(svg, "class=\"strip-extremum\""), 1u);
            EXPECT_GE(count(svg, "class=\"strip-sample\""), 2u);  // its neighbours at least
        }
    }
}

// examples/surface.prof's largest contribution is the last sample before the
// edge margin, on a rising slope: every report says that an end counts.
TEST(ExplainHtml, AnEndOfTheScannedRangeIsSaidToCount) {
    test::TempDir dir;
    const std::string page = (dir.path() / "page.html").string();
    const std::string surface = fixture("../../examples/surface.prof");
    ASSERT_EQ(explain({surface, "--html", page}).status, 0);
    const std::string html = test::readFile(page);
    // One wording serves the headline, the table, the notes, the close-up and the summary, so the
    // page and the text output cannot drift apart unseen.
    const std::string phrase = "at the end of the scanned range, counted as an extremum";
    EXPECT_NE(html.find("The largest contribution is the maximum of 0.0967859 at x = 194.95 in band 2, " +
                        phrase + ", 53.9% of S."),
              std::string::npos);
    EXPECT_NE(html.find("<td>194.95<span class=\"end-note\">" + phrase + "</span></td>"), std::string::npos);
    EXPECT_NE(html.find("Each band is scanned from x = 5 to x = 194.95. The two ends of that range"),
              std::string::npos);
    EXPECT_NE(html.find("Rank 1 of the table below is " + phrase + "."), std::string::npos);
    EXPECT_NE(html.find("It lies " + phrase + ": it is compared with its inner neighbour only."),
              std::string::npos);
    // The first close-up on the page is that of rank 1, the contribution at the end of the range.
    EXPECT_EQ(count(figure(html, "closeup"), "class=\"scan-end\""), 1u);

    // With no output file named, the summary goes to standard output.
    const test::RunResult summary = explain({surface, "--top", "3"});
    EXPECT_NE(summary.out.find("\nrank 1: " + phrase + "\n(the scanned range ends at x = 5 and x = 194.95; "),
              std::string::npos)
        << summary.out;
    // Where no shown contribution lies at an end, nothing says one does.
    ASSERT_EQ(explain({fixture("small_surface.prof"), "--top", "3", "--html", page}).status, 0);
    // The second run has overwritten the page, so this reads the one of small_surface.prof.
    EXPECT_EQ(count(test::readFile(page), phrase), 0u);
}

// One command line and the status it must end with. The first argument has to be the profile,
// because the test hands that one alone to nuvek for comparison.
struct EndToEnd {
    // Becomes part of the test's name, so it must be unique here and made of letters, digits and
    // underscores.
    const char* name;
    std::vector<std::string> args;
    int status;
};

// GoogleTest finds this through the argument's type, so it must stay in the same namespace as
// EndToEnd. Without it a failing case would be printed as raw bytes, pointers included.
void PrintTo(const EndToEnd& c, std::ostream* os) {
    *os << c.name;
}

class ExplainEndToEnd : public ::testing::TestWithParam<EndToEnd> {};

// Refusals, unreadable files and the early-stop warning read as nuvek's,
// and the summary starts with nuvek's result line.
TEST_P(ExplainEndToEnd, MessagesAndStatusAsNuvek) {
    const EndToEnd& c = GetParam();
    const test::RunResult run = explain(c.args);
    // Options after the profile are not passed on; the comparison concerns what both programs say
    // about the file itself.
    std::vector<std::string> nuvekArgs{c.args.front()};
    const test::RunResult reference = test::runTool(nuvekArgs);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.err, reference.err);
    if (c.status == 0) {
        // The whole output of nuvek is compared with one line of the summary, so nuvek may print
        // nothing beyond its result line.
        EXPECT_EQ(firstLine(run.out), reference.out);
        EXPECT_NE(run.out.find("largest contributions"), std::string::npos);
    } else {
        // A refused profile leaves nothing on standard output that a script could take for a
        // result.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("Exception: ", 0), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, ExplainEndToEnd,
                         ::testing::Values(EndToEnd{"Summary", {fixture("small_surface.prof")}, 0},
                                           EndToEnd{"CutShortWarns", {fixture("stops_at_word.prof")}, 0},
                                           EndToEnd{"RefusedSinglePair", {fixture("single_pair.prof")}, 1},
                                           EndToEnd{
                                               "RefusedTooShort", {fixture("extent_exactly_margin.prof")}, 1},
                                           EndToEnd{"RefusedNotFinite", {fixture("height_nan.prof")}, 1},
                                           EndToEnd{"Missing", {fixture("no_such_file.prof")}, 1},
                                           EndToEnd{"Folder", {fixture("golden")}, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExplainSummary, ReadsAsWritten) {
    const test::RunResult run = explain({fixture("small_surface.prof"), "--top", "3"});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    std::string shown = run.out;
    const std::string path = fixture("small_surface.prof");
    // The path depends on where the tests lie, so it is replaced before the comparison with the
    // stored text. The loop ends because the replacement does not contain the path.
    for (std::size_t at; (at = shown.find(path)) != std::string::npos;) {
        shown.replace(at, path.size(), "PROFILE");
    }
    EXPECT_EQ(shown, test::readFile(fixture("explain/small_surface_top3.txt")));
}

TEST(ExplainSummary, CutShortProfileWarnsOnStandardError) {
    const test::RunResult run = explain({fixture("stops_at_word.prof"), "--top", "2"});
    EXPECT_EQ(run.status, 0);
    // The end-to-end cases compare the warning with nuvek's and would pass if both fell silent;
    // this one requires that a warning is there, and exactly one line of it.
    EXPECT_EQ(run.err.rfind("Warning: profile reading stopped at line ", 0), 0u);
    EXPECT_EQ(count(run.err, "\n"), 1u);
}

TEST(ExplainArguments, WrongUseSaysWhatIsWrongAndStatus2) {
    // Follows the specific message in each case below, so standard error holds two lines.
    const std::string pointer = "Try 'nuvek-explain --help' for more information.\n";
    // The number 18446744073709551616 is 2 to the power 64, one more than 64 bits hold; it must be
    // refused and not wrap to 0. The profiles named here need not exist: a missing file ends with
    // status 1, so status 2 shows that the arguments are judged first.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{}, "nuvek-explain: PROFILE is required\n"},
        {{"a.prof", "--top", "ten"}, "nuvek-explain: --top needs a whole number, not \"ten\"\n"},
        {{"a.prof", "--top", "-1"}, "nuvek-explain: --top needs a whole number, not \"-1\"\n"},
        {{"a.prof", "--top", "+5"}, "nuvek-explain: --top needs a whole number, not \"+5\"\n"},
        {{"a.prof", "--top", "18446744073709551616"},
         "nuvek-explain: --top needs a whole number, not \"18446744073709551616\"\n"},
        {{"a.prof", "--zoom", "three"}, "nuvek-explain: --zoom needs a whole number, not \"three\"\n"},
        {{"a.prof", "--html"}, "nuvek-explain: --html: 1 required FILE missing\n"},
        {{"a.prof", "--csv"}, "nuvek-explain: --csv: 1 required PREFIX missing\n"},
        {{"a.prof", "--svg"}, "nuvek-explain: The following argument was not expected: --svg\n"},
        {{"a.prof", "b.prof"}, "nuvek-explain: The following argument was not expected: b.prof\n"},
        {{"a.prof", "--json", "a.json", "--json", "b.json"},
         "nuvek-explain: --json: At Most 1 required but received 2\n"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(message);
        const test::RunResult run = explain(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, message + pointer);
    }
}

// The options with the meanings the help gives them: a count in decimal
// digits (CLI11 alone would read 010 as octal), a value after "=", and a
// profile whose name starts with a dash after "--".
TEST(ExplainArguments, HelpListsEveryOptionAndTheOptionsMeanWhatItSays) {
    const test::RunResult help = explain({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("Shows where the score of a profile comes from", 0), 0u) << help.out;
    for (const char* entry :
         {"Usage: nuvek-explain [OPTIONS] PROFILE\n", "  PROFILE TEXT REQUIRED ", "  -h,--help ",
          "  --version ", "  --threshold ", "  --html FILE ", "  --json FILE ", "  --csv PREFIX ",
          "  --top K ", "  --zoom N ", "\nExit status: 0 "}) {
        EXPECT_NE(help.out.find(entry), std::string::npos) << entry << "\n" << help.out;
    }
    EXPECT_EQ(explain({"-h"}).out, help.out);

    test::TempDir dir;
    dir.write("-part.prof", test::readFile(fixture("golden/surf_dx0.01_5.prof")));
    test::RunSetup inDir;
    // Running inside the folder lets the bare name be used; a full path would not start with a
    // dash.
    inDir.directory = dir.path().string();
    // Takes its options by value, as it appends to them. They must come before the double dash,
    // since what follows it is read as a profile name.
    auto explainPart = [&](std::vector<std::string> options) {
        options.insert(options.end(), {"--", "-part.prof"});
        return test::runProgram(NUVEK_EXPLAIN_BINARY, options, inDir);
    };
    const test::RunResult ten = explainPart({});
    ASSERT_EQ(ten.status, 0) << ten.err;
    EXPECT_NE(ten.out.find("largest contributions"), std::string::npos) << ten.out;
    // Read as octal, 010 would be 8. The comparison with --top 8 two lines below shows that this
    // profile's output differs between 8 and 10, so equality here really tells them apart. It also
    // fixes the default at 10.
    EXPECT_EQ(explainPart({"--top", "010"}).out, ten.out);
    EXPECT_EQ(explainPart({"--top=10"}).out, ten.out);
    EXPECT_NE(explainPart({"--top", "8"}).out, ten.out);
    // The relative output name is resolved in the program's working directory, which is the
    // temporary folder.
    ASSERT_EQ(explainPart({"--threshold", "--json=part.json"}).status, 0);
    EXPECT_TRUE(readJson((dir.path() / "part.json").string())["thresholded"].get<bool>());

    const test::RunResult version = explain({"--version"});
    EXPECT_EQ(version.status, 0);
    // The number is written out here and has to change together with the program's version.
    EXPECT_EQ(version.out, "nuvek-explain version 1.0.4\n");
}

TEST(ExplainArguments, OutputThatCannotBeWrittenFails) {
    const std::string folder = fixture("no_such_folder");
    for (const char* option : {"--html", "--json"}) {
        const test::RunResult run = explain({fixture("small_surface.prof"), option, folder + "/x"});
        EXPECT_EQ(run.status, 1);
        // The message gives the path as it was passed, and it is the whole of standard error.
        EXPECT_EQ(run.err, "Exception: Could not write output file: " + folder + "/x\n");
    }
    const test::RunResult csv = explain({fixture("small_surface.prof"), "--csv", folder + "/x"});
    EXPECT_EQ(csv.status, 1);
    // The prefix becomes two files; the signals come first, and the failure there ends the run
    // before the ranking is mentioned.
    EXPECT_EQ(csv.err, "Exception: Could not write output file: " + folder + "/x.signals.csv\n");
}

// A named output is written into what it names, never replaced: through a
// link into the file it points to, into a FIFO or a device as they are.
TEST(ExplainArguments, OutputsAreWrittenIntoLinksFifosAndDevices) {
    namespace fs = std::filesystem;
    test::TempDir dir;
    const std::string profile = fixture("small_surface.prof");
    const fs::path target = dir.path() / "target.json";
    const fs::path link = dir.path() / "link.json";
    // The temporary stream closes at the end of the statement, so the old text is in the file
    // before the program starts. It is not JSON: had the link been replaced and the target left
    // alone, the parse below would throw.
    std::ofstream(target) << "an earlier document\n";
    // A relative target is resolved from the folder of the link, not from the working directory.
    fs::create_symlink("target.json", link);
    ASSERT_EQ(explain({profile, "--json", link.string()}).status, 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readJson(target.string())["samples"].get<std::size_t>(), 600u);

    const fs::path fifo = dir.path() / "page.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Has to exist before the program runs: opening a FIFO for writing waits until someone opens
    // it for reading.
    test::FifoReader reader(fifo.string());
    const test::RunResult intoFifo = explain({profile, "--json", fifo.string()});
    EXPECT_EQ(intoFifo.status, 0) << intoFifo.err;
    EXPECT_EQ(json::parse(reader.finish())["samples"].get<std::size_t>(), 600u);
    EXPECT_TRUE(fs::is_fifo(fifo));

    // The system's own devices only as something to write into.
    const test::RunResult full = explain({profile, "--html", "/dev/full"});
    // /dev/full can be opened, but writing to it fails for lack of space. The program must
    // therefore notice failed writes and not just a failed open.
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "Exception: Could not write output file: /dev/full\n");
    EXPECT_EQ(explain({profile, "--json", "/dev/null"}).status, 0);
    // Both are still devices, so the program did not put a regular file in their place, which it
    // could do when run with enough rights.
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

}  // namespace
}  // namespace nuvek
