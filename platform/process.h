#pragma once
// Hidden child processes (the WebDriver server). A process is started from a
// command line with no window, its standard streams on the null device and no
// other inherited handles, and is ended at once with everything it started
// (a wrapper script's own child included): on Linux it leads a process group
// of its own, which gets SIGKILL before the process is reaped (no zombie
// stays); on Windows TerminateProcess. It ends when the program ends, however
// it ends (killed too): on Linux the kernel's parent-death signal and a
// guard process that ends the group once the program has gone, on Windows a
// job object.
#include <string>
#include <string_view>
#include <vector>

namespace tarnvex::process {

// The operating system's process id.
using ProcessId = int;

// The id of this process.
ProcessId CurrentProcessId();

// The file name of the program `name`: "name.exe" on Windows, `name` on Linux.
std::string ProgramFileName(std::string_view name);

// The argument vector of a command line whose program path is not quoted.
// The program is the longest part of the line before a space that names an
// existing file (so "/opt/my tools/drv --port=1" finds "/opt/my tools/drv"
// when that file exists, even beside a file "/opt/my"); when no such part
// exists it is the first word. The
// rest is split on runs of spaces; empty pieces are dropped. No quoting or
// escaping is interpreted. Both systems start the program so: Windows by its
// full path as the application name, with a command line that quotes it and
// each argument, so no other file runs and no argument is split.
std::vector<std::string> SplitCommandLine(std::string_view command_line);

// Starts the command line hidden. Returns the child's process id, or 0 when
// the process could not be created (nothing is raised). A relative program
// path is taken relative to the current directory, never looked up in PATH.
ProcessId StartHidden(std::string_view command_line);

// Ends a process started by StartHidden at once and reaps it. 0 or a process
// that has already been terminated is ignored.
void Terminate(ProcessId pid);

// Ends this process at once with `exit_code`, running no exit handlers and
// no library's detach code: other threads may still be inside the system's
// network libraries (Windows: TerminateProcess on the current process, as
// Microsoft advises when their state is unknown; Linux: _Exit).
[[noreturn]] void EndThisProcess(int exit_code);

// Whether a process started by StartHidden and not terminated yet has ended
// on its own (a server that exits at once). False for any other id.
bool HasEnded(ProcessId pid);

// For the program's own end, so that no server outlives it: terminates every
// process started by StartHidden and not terminated yet, and makes every
// later StartHidden fail (a worker still running cannot start one after).
void TerminateAllStarted();

}  // namespace tarnvex::process
