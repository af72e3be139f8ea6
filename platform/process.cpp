#include "platform/process.h"

#include <algorithm>
#include <mutex>

#include "platform/files.h"
#include "platform/process_system.h"

namespace tarnvex::process {
namespace {

void SplitWords(std::string_view text, std::vector<std::string>& out) {
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = text.find_first_not_of(' ', pos);
    if (start == std::string_view::npos) break;
    const size_t end = std::min(text.find(' ', start), text.size());
    out.emplace_back(text.substr(start, end - start));
    pos = end;
  }
}

// Processes started and not yet terminated.
struct Registry {
  std::mutex mutex;
  std::vector<std::shared_ptr<Child>> children;
  bool closed = false;  // no more starts: the program is ending

  // The entry of `pid`, or end(); with the mutex held.
  auto Find(ProcessId pid) {
    return std::find_if(children.begin(), children.end(),
                        [pid](const std::shared_ptr<Child>& child) { return IdOf(*child) == pid; });
  }
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

ProcessId StartHidden(std::string_view command_line) {
  const std::vector<std::string> argv = SplitCommandLine(command_line);
  if (argv.empty()) return 0;
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  if (registry.closed) return 0;
  std::shared_ptr<Child> child = StartChild(argv);
  if (!child) return 0;
  registry.children.push_back(child);
  return IdOf(*child);
}

bool HasEnded(ProcessId pid) {
  // Only our own, still unreaped children (a reaped id may belong to another
  // process by now), held so that Terminate cannot reap it meanwhile.
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  const auto it = registry.Find(pid);
  return it != registry.children.end() && HasExited(**it);
}

void Terminate(ProcessId pid) {
  std::shared_ptr<Child> child;
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.Find(pid);
    if (it == registry.children.end()) return;
    child = *it;
    registry.children.erase(it);
  }
  End(*child);
}

void TerminateAllStarted() {
  std::vector<std::shared_ptr<Child>> children;
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.closed = true;
    children.swap(registry.children);
  }
  for (const auto& child : children) End(*child);
}

std::vector<std::string> SplitCommandLine(std::string_view command_line) {
  std::vector<std::string> argv;
  const size_t start = command_line.find_first_not_of(' ');
  if (start == std::string_view::npos) return argv;
  command_line.remove_prefix(start);
  // Longest first: a file planted at a shorter prefix ("/opt/my" for
  // "/opt/my tools/drv", "D:\My" for "D:\My Dir\drv.exe") must not run
  // instead of the program the caller found.
  for (size_t space = command_line.rfind(' '); space != std::string_view::npos && space > 0;
       space = command_line.rfind(' ', space - 1)) {
    const std::string candidate(command_line.substr(0, space));
    if (files::FileExists(candidate)) {
      argv.push_back(candidate);
      SplitWords(command_line.substr(space), argv);
      return argv;
    }
  }
  SplitWords(command_line, argv);
  return argv;
}

}  // namespace tarnvex::process
