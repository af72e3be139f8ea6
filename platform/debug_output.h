#pragma once
// The debugger-output channel, never standard output: OutputDebugStringW on
// Windows; on both systems the run trace too when it is on (on Linux only
// there: syslog would keep every page title in the system journal).
#include <string_view>

namespace tarnvex {

void DebugOutput(std::string_view line);

}  // namespace tarnvex
