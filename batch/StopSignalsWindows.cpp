#include "batch/StopSignalsWindows.h"

#include <windows.h>

#include <csignal>

namespace nuvek::batch {
namespace {

StopHandler stopHandler = nullptr;

}  // namespace

// Runs on a thread the system starts for it. TRUE: the process goes on and
// winds the batch down itself.
BOOL WINAPI detail::onConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
        stopHandler(SIGINT);
        return TRUE;
    case CTRL_BREAK_EVENT:
        stopHandler(SIGBREAK);
        return TRUE;
    default:
        return FALSE;  // closing the console or logging off: the system's default
    }
}

void installStopHandlers(StopHandler onStop) {
    stopHandler = onStop;
    SetConsoleCtrlHandler(detail::onConsoleEvent, TRUE);
}

const char* stopSignalName(int signal) {
    return signal == SIGBREAK ? "BREAK" : signal == SIGTERM ? "TERM" : "INT";
}

void endBySignal(int) {
    // What a console program that Ctrl-C ends exits with.
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace nuvek::batch
