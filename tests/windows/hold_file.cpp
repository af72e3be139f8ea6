// Test helper for the wine end-to-end tests: opens a file as a reader, says
// "held" on standard output, keeps it open for the given milliseconds, then
// closes it and says "released".  hold_file.exe <path> <milliseconds> [r|rw|rwd]
// The reader shares reading only by default (it denies writers and deletion,
// as a manager reading the last response may); "rw" also shares writing, as
// the C runtime's and most languages' readers do, "rwd" deletion too.
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <cstdio>
#include <cwchar>

int main() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!args || count < 3 || count > 4) return 2;
  const wchar_t* sharing_name = count == 4 ? args[3] : L"r";
  DWORD sharing = FILE_SHARE_READ;
  if (std::wcscmp(sharing_name, L"rw") == 0) sharing |= FILE_SHARE_WRITE;
  if (std::wcscmp(sharing_name, L"rwd") == 0) sharing |= FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const HANDLE file = CreateFileW(args[1], GENERIC_READ, sharing, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  std::fputs("held\n", stdout);
  std::fflush(stdout);
  Sleep(static_cast<DWORD>(std::wcstoul(args[2], nullptr, 10)));
  CloseHandle(file);
  std::fputs("released\n", stdout);
  std::fflush(stdout);
  return 0;
}
