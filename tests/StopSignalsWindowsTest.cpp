#include <csignal>

#include <gtest/gtest.h>

#include "batch/StopSignalsWindows.h"

namespace nuvek::batch {
namespace {

int lastSignal = 0;
int calls = 0;

void recordStop(int signal) {
    lastSignal = signal;
    ++calls;
}

// The console's events reach nuvek-batch's stop as the signals its POSIX
// build gets, and only Ctrl-C and Ctrl-Break stop it: closing the console or
// logging off keeps the system's own ending.
TEST(StopSignalsWindows, CtrlCAndCtrlBreakStopTheRunAsIntAndBreak) {
    installStopHandlers(recordStop);
    EXPECT_TRUE(detail::onConsoleEvent(CTRL_C_EVENT));
    EXPECT_EQ(lastSignal, SIGINT);
    EXPECT_STREQ(stopSignalName(lastSignal), "INT");
    EXPECT_TRUE(detail::onConsoleEvent(CTRL_BREAK_EVENT));
    EXPECT_EQ(lastSignal, SIGBREAK);
    EXPECT_STREQ(stopSignalName(lastSignal), "BREAK");
    EXPECT_EQ(calls, 2);
    for (const DWORD event : {CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
        EXPECT_FALSE(detail::onConsoleEvent(event)) << event;
    }
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace nuvek::batch
