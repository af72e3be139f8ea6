#include "platform/debug_output.h"

#include <windows.h>

#include "platform/trace.h"
#include "platform/win32/wide.h"

namespace tarnvex {

// Nothing keeps OutputDebugStringW's text unless a debugger listens; the run
// trace keeps it when it is on.
void DebugOutput(std::string_view line) {
  OutputDebugStringW(win32::Wide(line).c_str());
  trace::Line(line);
}

}  // namespace tarnvex
