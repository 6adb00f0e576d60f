#pragma once

// How a request to stop reaches nuvek-batch on each system
// (StopSignalsPosix.cpp, StopSignalsWindows.cpp): SIGINT and SIGTERM, or
// Ctrl-C and Ctrl-Break on a Windows console, which are told as SIGINT and
// SIGBREAK. Either way the rows written so far stay whole and the run says
// how many inputs it did not finish.
namespace nuvek::batch {

using StopHandler = void (*)(int signal);

// `onStop` is called with the signal's number; it may run on a thread of
// the system's (Windows) or interrupt a blocked call (POSIX).
void installStopHandlers(StopHandler onStop);

// "INT" for SIGINT: the name the run's last message gives.
[[nodiscard]] const char* stopSignalName(int signal);

// Ends the process as the signal would have, so that a calling shell or
// script stops as well.
[[noreturn]] void endBySignal(int signal);

}  // namespace nuvek::batch
