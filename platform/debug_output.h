#pragma once
// The debugger-output channel, never standard output: OutputDebugStringW on
// Windows, syslog at LOG_DEBUG on Linux.
#include <string_view>

namespace tarnvex {

void DebugOutput(std::string_view line);

}  // namespace tarnvex
