/*
 * Turns the table of reading options into CLI11 options that write into a ReadOptions. --format is
 * built separately because it also takes the caller's own values; other entries that have a parse
 * function share one loop, and strict is added as a flag. The callbacks run during the later parse
 * and hold `read` by reference, so it must still exist then.
 */
#include "frontend/ReadCommandLine.h"

#include <memory>

#include "frontend/ProgramCommandLine.h"
#include "nuvek/ReadingOptions.h"

namespace nuvek::frontend {

void addReadOptions(CLI::App& app, ReadOptions& read, std::vector<OtherFormat> others,
                    const std::string& othersHelp) {
    // A score on a grid the x do not follow is a number nobody asked for:
    // these programs refuse it unless --uneven says what to do.
    read.uneven = UnevenX::Refuse;
    const ReadingOption& format = reading::format;
    std::string typeName(format.valueName);
    for (const OtherFormat& other : others) {
        typeName.append("|").append(other.name);
    }
    // The callback runs after this function has returned, so it shares ownership of the list. The
    // type name is built above because the move empties `others`.
    const auto choices = std::make_shared<std::vector<OtherFormat>>(std::move(others));
    // Each --format takes exactly one value, so in "--format csv a.prof" the path stays a separate
    // argument. TakeAll hands over the values of a repeated option together, in the order given.
    app.add_option_function<std::vector<std::string>>(
           std::string(format.flag),
           [&read, choices](const std::vector<std::string>& values) {
               for (const std::string& value : values) {
                   // Input formats are tried first, so one of the other formats with the same name
                   // would not be chosen.
                   if (reading::format.parse(value, read)) {
                       continue;
                   }
                   bool known = false;
                   for (const OtherFormat& other : *choices) {
                       if (other.name == value) {
                           other.choose();
                           known = true;
                       }
                   }
                   if (!known) {
                       std::string message = reading::format.flagRefusal(value);
                       for (const OtherFormat& other : *choices) {
                           message.append("|").append(other.name);
                       }
                       throw CLI::ValidationError(message);
                   }
               }
           },
           std::string(format.help) + othersHelp)
        ->type_name(typeName)
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    for (const ReadingOption* option : readingOptions()) {
        // --format exists already, and CLI11 throws when a name is added twice. An entry without a
        // parse function has nothing for the callback to call.
        if (option == &format || option->parse == nullptr) {
            continue;
        }
        CLI::Option* added = app.add_option_function<std::string>(
                                    std::string(option->flag),
                                    [&read, option](const std::string& text) {
                                        if (!option->parse(text, read)) {
                                            throw CLI::ValidationError(option->flagRefusal(text));
                                        }
                                    },
                                    std::string(option->help))
                                 ->type_name(std::string(option->valueName));
        if (option == &reading::rows) {
            // CLI11 looks the excluded option up by name at once and throws if it is missing, so
            // reading::row must come before reading::rows in the table.
            added->excludes(std::string(reading::row.flag));
        }
    }
    app.add_flag(std::string(reading::strict.flag), read.strict, std::string(reading::strict.help));
}

}  // namespace nuvek::frontend
