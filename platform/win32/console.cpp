#include "platform/console.h"

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include "platform/win32/wide.h"

namespace tarnvex::console {

std::vector<std::string> Arguments(int /*argc*/, const char* const* /*argv*/) {
  // argv went through the ANSI code page; the UTF-16 command line did not.
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (!wide) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(win32::Narrow(wide[i]));
  LocalFree(wide);
  return arguments;
}

namespace {

void WriteLineTo(DWORD stream, std::string_view line) {
  const HANDLE out = GetStdHandle(stream);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  const std::string bytes = std::string(line) + "\r\n";
  DWORD mode = 0;
  DWORD written = 0;
  if (GetConsoleMode(out, &mode)) {
    // A console shows UTF-16 whatever its code page.
    const std::wstring wide = win32::Wide(bytes);
    WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  std::string_view rest = bytes;
  while (!rest.empty() && WriteFile(out, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) &&
         written > 0) {
    rest.remove_prefix(written);
  }
}

}  // namespace

void WriteLine(std::string_view line) { WriteLineTo(STD_OUTPUT_HANDLE, line); }

void WriteErrorLine(std::string_view line) { WriteLineTo(STD_ERROR_HANDLE, line); }

}  // namespace tarnvex::console
