#pragma once
// The program body: reads and deletes the request file, starts the worker its
// `api` names, waits for it with a fixed limit and ends the process.
#include <functional>
#include <string>
#include <vector>

namespace tarnvex::app {

// Runs the body on the command-line arguments (the program's path not among
// them), or prints what "--version", "--help", "-h" or "--check" asks for,
// and returns the exit code when the run is over: always 0 for a request run,
// and for "--check" 1 when a check failed. Never raises (an escaping error
// becomes the one console line).
int RunProgram(const std::vector<std::string>& arguments);

// Registers a callback that EndProcess runs before the process ends, for
// resources that must not outlive the run (a WebDriver server). Callbacks run
// on the main thread, possibly while the worker is still running, so they must
// be safe against it and return promptly. Register before acquiring the
// resource: a registration racing with the end blocks and is cut off.
void AtProcessEnd(std::function<void()> hook);

// Runs the callbacks, lets a response-file write in progress finish, and ends
// the process with `exit_code`, cutting off a worker that is still running.
[[noreturn]] void EndProcess(int exit_code);

}  // namespace tarnvex::app
