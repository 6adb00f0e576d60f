// Arbitrary bytes as a text or stylus export, and as a file whose format is
// to be found: every outcome is a profile or a nuvek::Error, and a profile
// read has one sample per pair kept.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "nuvek/Error.h"
#include "profile/formats/FormatReaders.h"

namespace {

// Text, Dektak, or Auto: whichever of the two the lines show.
void readAs(nuvek::InputFormat format, const std::string& bytes, const nuvek::ReadOptions& options) {
    try {
        nuvek::detail::LineReader lines(bytes);
        const nuvek::LoadedProfile loaded = nuvek::detail::readTextStream(lines, format, "fuzz", options);
        if (loaded.profile.values.size() != loaded.report.pairsKept) {
            std::abort();
        }
        (void)loaded.report.warnings();
        (void)loaded.report.findings();
    } catch (const nuvek::Error&) {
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
    return 0;
}
