// Arbitrary bytes as an X3P archive: a truncated or hostile zip, a record
// that lies about its sizes, data that do not match their checksums. Every
// outcome is a profile or a nuvek::Error, never a crash, a hang or an
// allocation the data do not pay for; through the options, uneven x are
// refused, scored or resampled as asked and a strict reading has no warning.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/ReadingChecks.h"
#include "nuvek/Error.h"
#include "profile/formats/FormatReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (const std::size_t row : {std::size_t{0}, std::size_t{1}}) {
        nuvek::ReadOptions options;
        options.units = nuvek::LengthUnit::Millimetre;
        options.row = row;
        try {
            const nuvek::LoadedProfile loaded = nuvek::detail::readX3pProfile(bytes, "fuzz", options);
            if (loaded.profile.values.size() != loaded.report.pairsKept) {
                std::abort();
            }
        } catch (const nuvek::Error&) {
        }
    }
    // Through the file entry point: an absolute x axis off its grid refused,
    // scored or resampled as asked, a strict reading without a warning (a
    // record checksum, an older root); the last byte picks how.
    const unsigned how = size > 0 ? data[size - 1] : 0;
    nuvek::ReadOptions options;
    options.format = (how & 4) != 0 ? nuvek::InputFormat::X3p : nuvek::InputFormat::Auto;
    options.units = nuvek::LengthUnit::Micrometre;
    options.row = (how & 8) != 0 ? std::optional<std::size_t>(1) : std::nullopt;
    options.uneven = static_cast<nuvek::UnevenX>(how % 3);
    options.strict = (how & 16) != 0;
    options.fill = (how & 32) != 0 ? std::optional<std::size_t>(3) : std::nullopt;
    nuvek::fuzz::readWithOptions(bytes, options);
    return 0;
}
