#include "batch/record/RecordOptions.h"

#include <map>
#include <sstream>

#include "nuvek/ReadingOptions.h"

namespace nuvek::batch {
namespace {

// Sets the option `key` from `value`; false for a value it does not take.
bool setOption(RecordedOptions& options, const std::string& key, const std::string& value) {
    if (key == "threshold") {
        options.analysis.thresholded = value == "yes";
        return value == "yes" || value == "no";
    }
    if (key == "math") {
        options.math = value;
        return value == "portable" || value == "platform";
    }
    const ReadingOption* option = readingOptionOfRecordKey(key);
    return option != nullptr && option->fromRecord(value, options.read);
}

void append(std::string& text, const ReadingOption& option, const ReadOptions& read) {
    if (const std::optional<std::string> value = option.recordText(read)) {
        text.append(" ").append(option.recordKey).append("=").append(*value);
    }
}

}  // namespace

std::string optionsText(const RecordedOptions& options) {
    const ReadOptions& read = options.read;
    std::string text = std::string("threshold=") + (options.analysis.thresholded ? "yes" : "no");
    for (const ReadingOption* always :
         {&reading::format, &reading::units, &reading::row, &reading::columns, &reading::delimiter}) {
        append(text, *always, read);
    }
    // Only when given: the runs of earlier releases, which had neither, keep
    // the text that --skip-known compares.
    append(text, reading::rows, read);
    append(text, reading::fill, read);
    if (!options.math.empty()) {
        text += " math=" + options.math;
    }
    // Only when asked: the texts of runs before these options stay the same.
    append(text, reading::fileUnits, read);
    append(text, reading::strict, read);
    append(text, reading::uneven, read);
    return text;
}

std::optional<RecordedOptions> optionsFromText(const std::string& text) {
    RecordedOptions options;
    options.math.clear();
    // Runs recorded before uneven x were refused scored them on the assumed
    // grid, and their texts do not say so.
    options.read.uneven = UnevenX::Score;
    std::map<std::string, bool> seen;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos) {
            return std::nullopt;
        }
        const std::string key = word.substr(0, equals);
        if (seen[key] || !setOption(options, key, word.substr(equals + 1))) {
            return std::nullopt;
        }
        seen[key] = true;
    }
    return seen["threshold"] ? std::optional<RecordedOptions>(options) : std::nullopt;
}

}  // namespace nuvek::batch
