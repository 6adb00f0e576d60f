#include "app/CommandLine.h"

// POSIX arguments are already byte strings (UTF-8 paths included): passed on as they are.
int main(int argc, char** argv) {
    return nuvek::runCommandLine(argc, argv);
}
