#pragma once

#include <windows.h>

#include "batch/StopSignals.h"

namespace nuvek::batch::detail {

// What the console calls on Ctrl-C, Ctrl-Break, closing or logging off,
// once installStopHandlers has registered it; the tests call it too, as no
// console event can be sent under every Windows (Wine's cannot).
BOOL WINAPI onConsoleEvent(DWORD event);

}  // namespace nuvek::batch::detail
