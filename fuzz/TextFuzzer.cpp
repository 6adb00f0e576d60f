// Arbitrary bytes as a text or stylus export, and as a file whose format is
// to be found: every outcome is a profile or a nuvek::Error, a profile read
// has one sample per pair kept, and the rows read on the pool are those the
// line-by-line loop reads; uneven x are refused, scored or resampled as
// asked, and a strict reading has no warning.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/ReadingChecks.h"
#include "nuvek/Error.h"
#include "profile/formats/FormatReaders.h"

namespace {

// Everything a reading gives that the slabs could change, as text.
std::string outcome(const nuvek::LoadedProfile& loaded) {
    std::string text(reinterpret_cast<const char*>(loaded.profile.values.data()),
                     loaded.profile.values.size() * sizeof(float));
    text.append(reinterpret_cast<const char*>(&loaded.profile.xStart), sizeof(double));
    text.append(reinterpret_cast<const char*>(&loaded.profile.xStep), sizeof(double));
    text += std::to_string(loaded.report.stopLine) + (loaded.report.decimalComma ? "," : ".") +
            loaded.report.warningText();
    return text;
}

// Text, Dektak, or Auto: whichever of the two the lines show. The rows on
// the pool, in slabs of a few bytes, are the line-by-line loop's.
void readAs(nuvek::InputFormat format, const std::string& bytes, const nuvek::ReadOptions& options) {
    std::string pooled;
    try {
        nuvek::detail::LineReader lines(bytes);
        const nuvek::LoadedProfile loaded = nuvek::detail::readTextStream(
            lines, format, "fuzz", options, nuvek::detail::TablePool{2, 3, false});
        if (loaded.profile.values.size() != loaded.report.pairsKept) {
            std::abort();
        }
        (void)loaded.report.warnings();
        (void)loaded.report.findings();
        pooled = outcome(loaded);
    } catch (const nuvek::Error& error) {
        pooled = error.what();
    }
    std::string loop;
    try {
        nuvek::detail::LineReader lines(bytes);
        loop = outcome(nuvek::detail::readTextStream(lines, format, "fuzz", options,
                                                     nuvek::detail::TablePool{1, 1, true}));
    } catch (const nuvek::Error& error) {
        loop = error.what();
    }
    if (pooled != loop) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    nuvek::ReadOptions options;
    readAs(nuvek::InputFormat::Auto, bytes, options);
    readAs(nuvek::InputFormat::Text, bytes, options);
    readAs(nuvek::InputFormat::Dektak, bytes, options);
    // The first byte picks options that change the way through the reader.
    const unsigned pick = size > 0 ? data[0] : 0;
    options.units = (pick & 1) != 0 ? std::optional(nuvek::LengthUnit::Nanometre) : std::nullopt;
    options.delimiter = static_cast<nuvek::Delimiter>((pick >> 1) & 3);
    if ((pick & 8) != 0) {
        options.columns =
            nuvek::ColumnChoice{(pick & 16) != 0 ? "x" : "1", (pick & 32) != 0 ? "3" : "height"};
    }
    if ((pick & 64) != 0) {
        options.fileUnits = nuvek::FileUnits{nuvek::LengthUnit::Millimetre, nuvek::LengthUnit::Micrometre};
    }
    options.strict = (pick & 128) != 0;
    readAs(nuvek::InputFormat::Text, bytes, options);
    readAs(nuvek::InputFormat::Auto, bytes, options);
    // Through the file entry point, which refuses, scores or resamples
    // uneven x as asked and refuses warnings in strict reading; the second
    // byte picks how, and the format.
    const unsigned how = size > 1 ? data[1] : 0;
    options.uneven = static_cast<nuvek::UnevenX>(how % 3);
    options.format = (how & 4) != 0 ? nuvek::InputFormat::Dektak : nuvek::InputFormat::Auto;
    options.fill = (how & 8) != 0 ? std::optional<std::size_t>(2) : std::nullopt;
    nuvek::fuzz::readWithOptions(bytes, options);
    options.format = nuvek::InputFormat::Text;
    nuvek::fuzz::readWithOptions(bytes, options);
    return 0;
}
