// Prints each profile's mean and score exactly ("%.17g"), a tab apart, with
// the file name first, as the reference table of the golden profiles has them.
#include <nuvek/nuvek.h>

#include <exception>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    for (int a = 1; a < argc; ++a) {
        const std::string path = argv[a];
        try {
            const nuvek::ScoreResult result =
                nuvek::score(nuvek::loadProfile(path), nuvek::AnalysisOptions{});
            std::cout << path.substr(path.find_last_of('/') + 1) << '\t' << nuvek::exactDigits(result.mean)
                      << '\t' << nuvek::exactDigits(result.score) << '\n';
        } catch (const std::exception& failure) {
            std::cerr << path << ": " << failure.what() << '\n';
            return 1;
        }
    }
    return 0;
}
