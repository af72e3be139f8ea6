#pragma once
// For the process layers of platform/posix and platform/win32 only: what each
// system supplies to the part of process.h both share (platform/process.cpp:
// the command-line split and the registry of started processes).
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"

namespace tarnvex::process {

// A started process as this system holds it: its id and what ends it.
struct Child;

// Starts `argv` hidden; null when it could not be started. Called with the
// registry's lock held.
std::shared_ptr<Child> StartChild(const std::vector<std::string>& argv);
ProcessId IdOf(const Child& child);
// Whether it has ended on its own, looked at without reaping it.
bool HasExited(const Child& child);
// Ends it at once with everything it started, and reaps it.
void End(const Child& child);

}  // namespace tarnvex::process
