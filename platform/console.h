#pragma once
// The program's command line and its console output.
#include <string>
#include <string_view>
#include <vector>

namespace tarnvex::console {

// The arguments after the program's own path, as UTF-8. On Windows they are
// read from the UTF-16 command line, so no character is lost to the ANSI code
// page.
std::vector<std::string> Arguments(int argc, const char* const* argv);

// Writes the UTF-8 line and the platform's line end (CR LF on Windows) to
// standard output at once, unbuffered. A Windows console gets it as UTF-16.
void WriteLine(std::string_view line);
// The same on standard error.
void WriteErrorLine(std::string_view line);

}  // namespace tarnvex::console
