// Arbitrary bytes as an X3P archive: a truncated or hostile zip, a record
// that lies about its sizes, data that do not match their checksums. Every
// outcome is a profile or a nuvek::Error, never a crash, a hang or an
// allocation the data do not pay for.
#include <cstdint>
#include <cstdlib>
#include <string>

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
    return 0;
}
