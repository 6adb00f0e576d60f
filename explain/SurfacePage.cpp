// nuvek-explain --rows: how the rows of a surface compare, and why the worst
// one scores what it does.
#include "explain/SurfacePage.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "explain/CsvReport.h"
#include "explain/Drawing.h"
#include "explain/HtmlReport.h"
#include "explain/JsonReport.h"
#include "explain/Summary.h"
#include "explain/Svg.h"
#include "nuvek/NumberText.h"

namespace nuvek::explain {
namespace {

using Json = nlohmann::ordered_json;

// The layout is computed in these units and the same two numbers are handed to finish, so the
// drawing and its declared size stay in step.
constexpr double kChartWidth = 960.0;
constexpr double kChartHeight = 300.0;
constexpr const char* kScoredColour = "#1f6fb2";
constexpr const char* kWorstColour = "#b00020";
constexpr const char* kRefusedColour = "#888888";

std::string rowText(const FileResult& r) {
    return r.row ? std::to_string(*r.row) : std::string("-");
}

// worstIndex is a position in rows, not a row number, so callers must pass the loop index. Without
// a worst row the answer is false for every index.
bool isWorst(const SurfaceExplanation& s, std::size_t i) {
    return s.summary.worstIndex && *s.summary.worstIndex == i;
}

// Score by row: a dot a scored row, a cross under the axis a refused one.
std::string scoreChart(const SurfaceExplanation& s) {
    Frame frame;
    frame.left = 70.0;
    frame.top = 16.0;
    // Leaves 874 by 220 units for the plot. The 64 units kept below it hold the tick labels, the
    // line of crosses for refused rows and the axis title, so a smaller margin would make these
    // collide.
    frame.width = kChartWidth - frame.left - 16.0;
    frame.height = kChartHeight - frame.top - 64.0;
    double lowRow = 0.0;
    double highRow = 1.0;
    // The range is seeded from the first row rather than from 0, so that rows 500 to 600 are not
    // squeezed to one side. With no rows it stays 0 to 1; a single row gives equal ends, which the
    // axis code widens: row 8 becomes 4 to 12 before rounding.
    if (!s.rows.empty()) {
        lowRow = static_cast<double>(s.rows.front().row.value_or(0));
        highRow = lowRow;
        for (const FileResult& r : s.rows) {
            lowRow = std::min(lowRow, static_cast<double>(r.row.value_or(0)));
            highRow = std::max(highRow, static_cast<double>(r.row.value_or(0)));
        }
    }
    // Allows 7 units a character and a gap of 16: four-digit labels need ticks at least 4 * 7 + 16
    // = 44 units apart, and ticks are dropped until they fit or two remain as the limit.
    frame.x = roundAxisForLabels(lowRow, highRow, frame.width, 7.0, 16.0);
    // The axis starts at zero or below, so that dots show the size of positive scores and not just
    // their differences. With no scores it runs from 0 to 1.
    frame.y = roundAxis(std::min(0.0, s.summary.minimum.value_or(0.0)), s.summary.maximum.value_or(1.0), 6);
    Svg svg;
    svg.rect(frame.box(), "class=\"rows-area\" fill=\"#f7f7f2\" stroke=\"#c8d0da\"");
    for (const double tick : frame.y.ticks()) {
        const double y = frame.yOf(tick);
        svg.line(frame.left, y, frame.right(), y, "stroke=\"#dde3ea\"");
        svg.text(frame.left - 6.0, y + 4.0, escapeText(frame.y.label(tick)),
                 "text-anchor=\"end\" font-size=\"12\"");
    }
    for (const double tick : frame.x.ticks()) {
        const double x = frame.xOf(tick);
        svg.line(x, frame.bottom(), x, frame.bottom() + 4.0, "stroke=\"#555\"");
        svg.text(x, frame.bottom() + 17.0, escapeText(frame.x.label(tick)),
                 "text-anchor=\"middle\" font-size=\"12\"");
    }
    svg.text(frame.left + frame.width / 2.0, kChartHeight - 6.0, "row",
             "text-anchor=\"middle\" font-size=\"13\"");
    svg.text(14.0, frame.top + frame.height / 2.0, "score",
             "text-anchor=\"middle\" font-size=\"13\" transform=\"rotate(-90 14 " +
                 coordinate(frame.top + frame.height / 2.0) + ")\"");
    const double refusedY = frame.bottom() + 30.0;
    // The worst row last, so that nothing covers it.
    std::vector<std::size_t> order(s.rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // SVG paints later elements over earlier ones. With four rows and the worst at index 1, the
    // order becomes 0, 2, 3, 1: the others keep their sequence.
    std::stable_partition(order.begin(), order.end(), [&](std::size_t i) { return !isWorst(s, i); });
    // Dots shrink as rows crowd together: 100 rows still get 3.5, 400 get 2.4, and 401 get 1.6.
    const double radius = s.rows.size() > 400 ? 1.6 : s.rows.size() > 100 ? 2.4 : 3.5;
    for (const std::size_t i : order) {
        const FileResult& r = s.rows[i];
        const double x = frame.xOf(static_cast<double>(r.row.value_or(0)));
        const std::string data = "data-row=\"" + rowText(r) + "\"";
        // Both tests matter: the score is dereferenced below, and a row with no score has no
        // height on the chart, so it gets a cross whatever its status.
        if (r.status == FileStatus::Scored && r.score) {
            const bool worst = isWorst(s, i);
            svg.circle(x, frame.yOf(*r.score), worst ? 6.0 : radius,
                       std::string("class=\"row-mark") + (worst ? " worst" : "") + "\" " + data + " fill=\"" +
                           (worst ? kWorstColour : kScoredColour) + "\"" +
                           (worst ? " stroke=\"#000\" stroke-width=\"1.5\"" : ""));
        } else {
            // Crosses stop shrinking at 2.5, so they are larger than the ordinary dots once there
            // are more than 100 rows.
            const double d = std::max(radius, 2.5);
            // One unbroken line draws both diagonals. It goes back to the centre before turning to
            // the second one, which retraces half of the first and leaves no extra edge between
            // the corners.
            svg.path({{x - d, refusedY - d},
                      {x + d, refusedY + d},
                      {x, refusedY},
                      {x - d, refusedY + d},
                      {x + d, refusedY - d}},
                     "class=\"row-mark refused\" " + data + " fill=\"none\" stroke=\"" + kRefusedColour +
                         "\" stroke-width=\"1.2\"");
        }
    }
    svg.text(frame.left - 6.0, refusedY + 4.0, "refused",
             "text-anchor=\"end\" font-size=\"11\" fill=\"#666\"");
    return svg.finish(kChartWidth, kChartHeight,
                      "class=\"rows-chart\" role=\"img\" aria-label=\"score by row\"");
}

void writeRowsTable(std::ostream& out, const SurfaceExplanation& s) {
    out << "<table class=\"rows\">\n<tr><th>row</th><th>status</th><th>score</th><th>mean</th>"
           "<th>samples</th><th>filled</th><th>trimmed</th><th style=\"text-align:left\">why not "
           "scored</th></tr>\n";
    // A missing count becomes an empty cell, which keeps it distinct from a real 0.
    auto count = [](const std::optional<std::size_t>& v) {
        return v ? std::to_string(*v) : std::string();
    };
    for (std::size_t i = 0; i < s.rows.size(); ++i) {
        const FileResult& r = s.rows[i];
        // The worst row is tested first because it would otherwise take the plain style of a
        // scored row.
        const char* kind = isWorst(s, i)                    ? " class=\"worst\""
                           : r.status == FileStatus::Scored ? ""
                                                            : " class=\"refused\"";
        // The cells must keep the order of the header above. The message is free text and is
        // escaped, so that markup characters in it cannot break the table.
        out << "<tr" << kind << "><td>" << rowText(r) << "</td><td>" << statusName(r.status) << "</td><td>"
            << (r.score ? escapeText(readable(*r.score)) : "") << "</td><td>"
            << (r.mean ? escapeText(readable(*r.mean)) : "") << "</td><td>" << count(r.samples) << "</td><td>"
            << count(r.filled) << "</td><td>" << count(r.trimmed) << "</td><td style=\"text-align:left\">"
            << escapeText(r.message) << "</td></tr>\n";
    }
    out << "</table>\n";
}

// The one-line digest shared by the page and the terminal summary. It is returned as plain text;
// the HTML writer escapes it.
std::string summaryText(const SurfaceExplanation& s) {
    const RowsSummary& m = s.summary;
    std::string text = std::to_string(s.rows.size()) + " rows: " + std::to_string(m.scored) + " scored, " +
                       std::to_string(m.notScored) + " not scored";
    // The minimum stands for all three figures: median and maximum are dereferenced without a test
    // of their own, so they must be set whenever it is.
    if (m.minimum) {
        text += "; score minimum " + readable(*m.minimum) + ", median " + readable(*m.median) + ", maximum " +
                readable(*m.maximum);
    }
    if (m.worstRow) {
        text += "; the worst row is row " + std::to_string(*m.worstRow);
    }
    return text;
}

// Every key is present in every row, in this order because Json is the ordered type; what is
// missing is null, so readers need not test for keys.
Json rowJson(const FileResult& r) {
    auto count = [](const std::optional<std::size_t>& v) {
        return v ? Json(*v) : Json(nullptr);
    };
    // JSON has no NaN or infinity, so a value that is not finite is given as null too.
    auto real = [](const std::optional<double>& v) {
        return v && std::isfinite(*v) ? Json(*v) : Json(nullptr);
    };
    return Json{{"row", count(r.row)},         {"status", statusName(r.status)},
                {"mean", real(r.mean)},        {"score", real(r.score)},
                {"samples", count(r.samples)}, {"filled", count(r.filled)},
                {"trimmed", count(r.trimmed)}, {"message", r.message}};
}

// Text without a comma, quote or line break passes unchanged. Otherwise it is wrapped in quotes
// and each inner quote is doubled: a "b", c becomes "a ""b"", c" as one field.
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string out = "\"";
    for (const char c : text) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

}  // namespace

// The head writer starts the document and this function closes body and html at the end, with the
// worst row's sections embedded between. The top and zoom values affect those sections only.
void writeSurfaceHtml(std::ostream& out, const SurfaceExplanation& s, std::size_t top, std::size_t zoom) {
    writeHtmlHead(out, s.path);
    out << "<h1>The rows of a surface</h1>\n<p>Surface <span class=\"path\">" << escapeText(s.path)
        << "</span></p>\n<p class=\"surface-summary\"><b>" << escapeText(summaryText(s)) << ".</b></p>\n";
    out << "<h2>Score by row</h2>\n<p class=\"note\">Each row is scored as the profile of that row alone. "
           "Dots: rows scored; crosses under the axis: rows refused; red: the worst row, of the highest "
           "score.</p>\n<figure>\n"
        << scoreChart(s) << "</figure>\n<h2>The rows</h2>\n";
    writeRowsTable(out, s);
    // worstRow is dereferenced on the strength of worst alone, so whoever fills the structure must
    // set the two together.
    if (s.worst) {
        out << "<section class=\"worst-row\">\n<h2>The worst row, row " << *s.summary.worstRow << "</h2>\n";
        writeHtmlSections(out, *s.worst, top, zoom);
        out << "</section>\n";
    }
    out << "</body>\n</html>\n";
}

void writeSurfaceJson(std::ostream& out, const SurfaceExplanation& s) {
    // Made an array explicitly, so that a surface without rows gives [] and not null.
    Json rows = Json::array();
    for (const FileResult& r : s.rows) {
        rows.push_back(rowJson(r));
    }
    auto real = [](const std::optional<double>& v) {
        return v ? Json(*v) : Json(nullptr);
    };
    const RowsSummary& m = s.summary;
    // The worst_row inside summary is a row number, while the top-level key of the same name,
    // written further down, holds that row's whole explanation.
    const Json head{{"path", s.path},
                    {"thresholded", s.options.thresholded},
                    {"rows", rows},
                    {"summary",
                     {{"scored", m.scored},
                      {"not_scored", m.notScored},
                      {"minimum", real(m.minimum)},
                      {"median", real(m.median)},
                      {"maximum", real(m.maximum)},
                      {"worst_row", m.worstRow ? Json(*m.worstRow) : Json(nullptr)}}}};
    // Serialised compactly, with bytes that are not UTF-8 replaced; the default handler would
    // throw on them, and a path may contain such bytes. Everything but the last member is built
    // here, so that writeJson can write the worst row straight to the stream: {"path":"a"} loses
    // its brace and continues with a comma.
    std::string start = head.dump(-1, ' ', false, Json::error_handler_t::replace);
    start.pop_back();  // the closing brace: the worst row follows
    out << start << ",\n\"worst_row\":";
    if (s.worst) {
        writeJson(out, *s.worst);
    } else {
        out << "null\n";
    }
    out << "}\n";
}

void writeRowsCsv(std::ostream& out, const SurfaceExplanation& s) {
    // Lines end in CRLF, header included, the usual form for CSV. The column order here must match
    // the loop below.
    out << "row,status,mean,score,samples,filled,trimmed,message\r\n";
    auto count = [](const std::optional<std::size_t>& v) {
        return v ? std::to_string(*v) : std::string();
    };
    // Missing and non-finite values both become an empty field, so a numeric column never contains
    // words such as nan or inf.
    auto exact = [](const std::optional<double>& v) {
        return v && std::isfinite(*v) ? exactDigits(*v) : std::string();
    };
    // Only the message is passed through csvField. A line break inside it stays within the quotes,
    // so one record can span several lines of the file.
    for (const FileResult& r : s.rows) {
        out << count(r.row) << ',' << statusName(r.status) << ',' << exact(r.mean) << ',' << exact(r.score)
            << ',' << count(r.samples) << ',' << count(r.filled) << ',' << count(r.trimmed) << ','
            << csvField(r.message) << "\r\n";
    }
}

// The first line is written for any surface; the details follow only where a worst row was
// explained, and top limits the contributions listed there.
void writeSurfaceSummary(std::ostream& out, const SurfaceExplanation& s, std::size_t top) {
    out << s.path << ": " << summaryText(s) << '\n';
    if (s.worst) {
        out << "worst row " << *s.summary.worstRow << ":\n";
        writeSummary(out, *s.worst, top);
    }
}

}  // namespace nuvek::explain
