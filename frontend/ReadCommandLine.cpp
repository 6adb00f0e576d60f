#include "frontend/ReadCommandLine.h"

#include <memory>

#include "frontend/ProgramCommandLine.h"

namespace nuvek::frontend {
namespace {

constexpr const char* kInputFormats = "auto|xy|text|dektak|x3p";

}  // namespace

void addReadOptions(CLI::App& app, ReadOptions& read, std::vector<OtherFormat> others,
                    const std::string& othersHelp) {
    std::string typeName = kInputFormats;
    for (const OtherFormat& other : others) {
        typeName.append("|").append(other.name);
    }
    const auto choices = std::make_shared<std::vector<OtherFormat>>(std::move(others));
    app.add_option_function<std::vector<std::string>>(
           "--format",
           [&read, choices](const std::vector<std::string>& values) {
               for (const std::string& value : values) {
                   if (const std::optional<InputFormat> format = parseFormat(value)) {
                       read.format = *format;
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
                       std::string message = "--format: \"" + value + "\" is none of ";
                       message += kInputFormats;
                       for (const OtherFormat& other : *choices) {
                           message.append("|").append(other.name);
                       }
                       throw CLI::ValidationError(message);
                   }
               }
           },
           "How the profiles are read: auto (default: from each file's content), xy (x y pairs, as nuvek "
           "reads "
           "them), text (delimited rows after a header), dektak (a stylus export), x3p (ISO 5436-2)" +
               othersHelp)
        ->type_name(typeName)
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option_function<std::string>(
           "--columns",
           [&read](const std::string& text) {
               read.columns = parseColumns(text);
               if (!read.columns) {
                   throw CLI::ValidationError(
                       "--columns needs two columns X,Y, each a number from 1 or a "
                       "header name, not \"" +
                       text + "\"");
               }
           },
           "The x and y columns of a text file, by number from 1 or by header name")
        ->type_name("X,Y");
    app.add_option_function<std::string>(
           "--units",
           [&read](const std::string& text) {
               read.units = parseUnit(text);
               if (!read.units) {
                   throw CLI::ValidationError("--units: \"" + text + "\" is none of m|mm|um|nm");
               }
           },
           "Score in this unit: lengths the file declares in another are converted; a file that declares "
           "none is refused (default: lengths as the file writes them)")
        ->type_name("m|mm|um|nm");
    app.add_option_function<std::string>(
           "--file-units",
           [&read](const std::string& text) {
               read.fileUnits = parseFileUnits(text);
               if (!read.fileUnits) {
                   throw CLI::ValidationError("--file-units: \"" + text +
                                              "\" is none of m|mm|um|nm, nor two of them as X,HEIGHT");
               }
           },
           "The unit of a file's numbers where the file declares none, or X,HEIGHT for each (a file that "
           "declares another is refused); with --units they are then converted")
        ->type_name("U|U,V");
    app.add_option_function<std::string>(
           "--row", [&read](const std::string& text) { read.row = wholeNumber("--row", text); },
           "The row of an X3P surface to score, its Y index from 0")
        ->type_name("K");
    app.add_option_function<std::string>(
           "--rows",
           [&read](const std::string& text) {
               read.rows = parseRows(text);
               if (!read.rows) {
                   throw CLI::ValidationError(
                       "--rows needs all, A-B or A,B,... (rows from 0, a range's end "
                       "not before its start), not \"" +
                       text + "\"");
               }
           },
           "The rows of an X3P surface to score, each as --row scores it: all, A-B or A,B,... (ranges "
           "too); a file that is not a surface is scored as itself")
        ->type_name("all|A-B|A,B,...")
        ->excludes("--row");
    app.add_option_function<std::string>(
           "--fill", [&read](const std::string& text) { read.fill = wholeNumber("--fill", text); },
           "Invalid points (not finite, or marked by an X3P validity map): drop those at each end and "
           "fill each interior run of at most K linearly from its two valid neighbours; a longer run is "
           "refused (default: a profile with any invalid point is refused)")
        ->type_name("K");
    app.add_option_function<std::string>(
           "--delimiter",
           [&read](const std::string& text) {
               read.delimiter = parseDelimiter(text);
               if (!read.delimiter) {
                   throw CLI::ValidationError(
                       "--delimiter: \"" + text +
                       "\" is none of , ; tab space (or comma, semicolon, whitespace)");
               }
           },
           "Between the fields of a text file (default: found from the rows)")
        ->type_name(",|;|tab|space");
    app.add_flag("--strict", read.strict,
                 "Refuse a file whose reading gives a warning (a stop before the end, uneven x, a count line "
                 "that disagrees, an X3P record checksum that does not match)");
}

}  // namespace nuvek::frontend
