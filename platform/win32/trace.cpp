#include "platform/trace.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace tarnvex::trace::os {

// From the process's own environment: the C runtime's wide copy of it is
// made from the ANSI one in a program that starts at main, and a path outside
// the code page would come back with "?" in it.
std::string TraceVariable() {
  std::wstring value(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetEnvironmentVariableW(L"TARNVEX_TRACE", value.data(), static_cast<DWORD>(value.size()));
    if (length < value.size()) {
      value.resize(length);  // 0 when unset
      return win32::Narrow(value);
    }
    value.resize(length);
  }
}

namespace {

// FILE_APPEND_DATA alone: each WriteFile lands whole at the end of the file,
// whoever else appends.
HANDLE OpenForAppend(const std::string& path) {
  return CreateFileW(win32::Wide(path).c_str(), FILE_APPEND_DATA,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

void Append(const std::string& path, std::string_view line) {
  static const HANDLE file = OpenForAppend(path);
  DWORD written = 0;
  if (file != INVALID_HANDLE_VALUE) WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

bool PrepareSideLog(const std::string& path) {
  const HANDLE file = OpenForAppend(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

}  // namespace tarnvex::trace::os
