#include "platform/debug_output.h"

#include <string>

#include "platform/trace.h"

namespace tarnvex {

// Linux has no debugger-output channel; the system journal would keep the
// page's title and URL of every run, so the line goes to the run trace only.
void DebugOutput(std::string_view line) { trace::Line(line); }

}  // namespace tarnvex
