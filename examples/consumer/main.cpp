// Scores one profile file with the installed nuvek library and prints the
// same line the command-line tool prints.
#include <nuvek/nuvek.h>

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: score_profile profilefile\n";
        return 2;
    }
    try {
        const nuvek::Profile profile = nuvek::loadProfile(argv[1]);
        double mean = 0.0;
        const double score = nuvek::computeScore(profile, nuvek::AnalysisOptions{}, &mean);
        std::cout << argv[1] << '\t' << mean << '\t' << score << '\n';
    } catch (const std::string& message) {
        std::cerr << message << '\n';
        return 1;
    }
    return 0;
}
