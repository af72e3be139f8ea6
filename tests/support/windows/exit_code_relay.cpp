// Test-only: runs a Windows program and reports the exit code Windows gave
// it, for the tests that judge TarnvexApi.exe's exit code under wine:
//   exit_code_relay <program> [arguments...]
// The program gets the rest of this command line exactly as it stands and
// this program's standard streams. The code is written, in decimal, to the
// file that TARNVEX_EXIT_CODE_FILE names, and is this program's exit code.
//
// Why not read the wine process's own status: wine 8 now and then ends a
// process badly after Windows has recorded its exit code (a SIGKILL when the
// exit overlaps one of its threads ending on its own, an ld.so assertion at
// exit), so that status can say "killed" where a Windows parent sees 0.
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

void Report(DWORD code) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"TARNVEX_EXIT_CODE_FILE", path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  const HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  char text[16];
  const int size = wsprintfA(text, "%lu", code);
  DWORD written = 0;
  WriteFile(file, text, static_cast<DWORD>(size), &written, nullptr);
  CloseHandle(file);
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
  Report(code);
  return static_cast<int>(code);
}
