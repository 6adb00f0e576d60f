/*
 * Hands the arguments and standard streams to runExplain, whose result becomes the exit status.
 */
#include <iostream>

#include "explain/ExplainCommandLine.h"

int main(int argc, char** argv) {
    return nuvek::explain::runExplain(argc, argv, std::cout, std::cerr);
}
