/*
 * Probes the running system for two answers: whether a connect to a full loopback backlog is
 * refused, and whether a pid still names a running process.
 */
#include "tests/support/system.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>

#include <fstream>
#include <iterator>
#include <string>
#endif

namespace tarnvex::testing {

#ifdef _WIN32

bool FullBacklogRefuses() {
  // wine's ntdll exports its version; Windows' does not.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // A missing ntdll handle also counts as real Windows.
  return ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr;
}

bool ProcessAlive(int pid) {
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!process) return false;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

#else

bool FullBacklogRefuses() { return false; }

bool ProcessAlive(int pid) {
  // A pid of 0 or below would make kill address process groups; signal 0 only tests that the
  // process exists.
  if (pid <= 0 || ::kill(pid, 0) != 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t paren = text.rfind(')');
  // The state letter follows the last ')' because the command name may contain one; an unreadable
  // or short file counts as alive.
  return paren == std::string::npos || paren + 2 >= text.size() || text[paren + 2] != 'Z';
}

#endif

}  // namespace tarnvex::testing
