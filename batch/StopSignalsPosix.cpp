#include <csignal>
#include <cstdlib>
#include <cstring>

#include "batch/StopSignals.h"

namespace nuvek::batch {

void installStopHandlers(StopHandler onStop) {
    struct sigaction action {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a blocked write returns and the batch winds down
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed pipe is an output failure like any other, reported and counted.
    std::signal(SIGPIPE, SIG_IGN);
}

const char* stopSignalName(int signal) {
    return sigabbrev_np(signal);
}

void endBySignal(int signal) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::abort();
}

}  // namespace nuvek::batch
