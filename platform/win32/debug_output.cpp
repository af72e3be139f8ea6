#include "platform/debug_output.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace tarnvex {

void DebugOutput(std::string_view line) { OutputDebugStringW(win32::Wide(line).c_str()); }

}  // namespace tarnvex
