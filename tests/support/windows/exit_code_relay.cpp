// Test-only: runs a Windows program and ends with the exit code Windows gave
// it, for the tests that judge TarnvexApi.exe's exit code under wine:
//   exit_code_relay <program> [arguments...]
// The program gets the rest of this command line exactly as it stands and
// this program's standard streams.
//
// Why not read the wine process's own status: wine 8 kills (SIGKILL) a
// process whose exit overlaps one of its threads ending on its own, after
// Windows has recorded the exit code; the Linux status then says "killed"
// although a Windows parent sees 0. This program has no thread but its first.
#include <windows.h>

namespace {

// The command line after its first argument (this program), as Windows
// splits it: a quoted first argument ends at the next quote, else at a blank.
wchar_t* Rest(wchar_t* line) {
  if (*line == L'"') {
    ++line;
    while (*line && *line != L'"') ++line;
    if (*line) ++line;
  } else {
    while (*line && *line != L' ' && *line != L'\t') ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

}  // namespace

int main() {
  wchar_t* const command = Rest(GetCommandLineW());
  if (!*command) return 120;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command, nullptr, nullptr, /*bInheritHandles=*/TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return 121;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 122;
  GetExitCodeProcess(process.hProcess, &code);
  return static_cast<int>(code);
}
