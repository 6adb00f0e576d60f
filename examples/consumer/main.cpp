// Scores one profile file with the installed nuvek library and prints the
// same line the command-line tool prints, with the reader's warnings first.
#include <nuvek/nuvek.h>

#include <exception>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: score_profile profilefile\n";
        return 2;
    }
    try {
        // In the format the file's content shows: x y pairs as nuvek reads them, delimited text, X3P, ...
        const nuvek::LoadedProfile loaded = nuvek::loadProfileWithReport(argv[1], nuvek::ReadOptions{});
        for (const std::string& warning : loaded.report.warnings()) {
            std::cerr << "warning: " << warning << '\n';
        }
        const nuvek::ScoreResult result = nuvek::score(loaded.profile, nuvek::AnalysisOptions{});
        std::cout << argv[1] << '\t' << result.mean << '\t' << result.score << '\n';
    } catch (const std::exception& failure) {
        // Every failure is a std::exception; a refused profile is a nuvek::Error with a code.
        if (const auto* error = dynamic_cast<const nuvek::Error*>(&failure)) {
            std::cerr << "refused (" << nuvek::errorCodeName(error->code()) << "): " << error->what() << '\n';
            return 1;
        }
        std::cerr << "failed: " << failure.what() << '\n';
        return 2;
    }
    return 0;
}
