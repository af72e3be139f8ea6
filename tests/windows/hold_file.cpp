// Test helper for the wine end-to-end tests: opens a file as a reader that
// denies writers and deletion (as a manager reading the last response may),
// says "held" on standard output, keeps it open for the given milliseconds,
// then closes it.  hold_file.exe <path> <milliseconds>
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <cstdio>
#include <cwchar>

int main() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!args || count != 3) return 2;
  const HANDLE file = CreateFileW(args[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  std::fputs("held\n", stdout);
  std::fflush(stdout);
  Sleep(static_cast<DWORD>(std::wcstoul(args[2], nullptr, 10)));
  CloseHandle(file);
  return 0;
}
