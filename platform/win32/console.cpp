/*
 * Reads the program's arguments from the UTF-16 command line and writes lines to standard output
 * or error. ArgumentsOf skips the program path, then splits the rest on blanks outside quotes.
 * WriteLineTo adds CRLF, then writes UTF-16 to a console, or the UTF-8 bytes to anything else.
 */
#include "platform/console.h"

#include <windows.h>

#include "platform/win32/command_line.h"
#include "platform/win32/wide.h"

namespace tarnvex::win32 {

std::vector<std::string> ArgumentsOf(std::wstring_view line) {
  const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
  size_t at = 0;
  // A quoted program path ends after its closing quote, or at the end when the quote never closes.
  // Any text after it up to a blank still belongs to the path.
  if (!line.empty() && line[0] == L'"') {
    at = line.find(L'"', 1);
    at = at == std::wstring_view::npos ? line.size() : at + 1;
  }
  while (at < line.size() && !blank(line[at])) ++at;
  std::vector<std::string> arguments;
  for (;;) {
    while (at < line.size() && blank(line[at])) ++at;
    // Trailing blanks end the list without adding an empty argument.
    if (at == line.size()) return arguments;
    std::wstring argument;
    bool quoted = false;
    // Each quote toggles quoting and is dropped, so a"b c"d gives the single argument ab cd, and
    // "" gives an empty one.
    for (; at < line.size() && (quoted || !blank(line[at])); ++at) {
      if (line[at] == L'"') {
        quoted = !quoted;
      } else {
        argument += line[at];
      }
    }
    arguments.push_back(Narrow(argument));
  }
}

}  // namespace tarnvex::win32

namespace tarnvex::console {

std::vector<std::string> Arguments(int /*argc*/, const char* const* /*argv*/) {
  // argv went through the ANSI code page and the C runtime's escapes; the
  // UTF-16 command line did not.
  return win32::ArgumentsOf(GetCommandLineW());
}

namespace {

void WriteLineTo(DWORD stream, std::string_view line) {
  const HANDLE out = GetStdHandle(stream);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  const std::string bytes = std::string(line) + "\r\n";
  DWORD mode = 0;
  DWORD written = 0;
  // This succeeds only for a console. Pipes and files fail it and take UTF-8 bytes.
  if (GetConsoleMode(out, &mode)) {
    // A console shows UTF-16 whatever its code page.
    const std::wstring wide = win32::Wide(bytes);
    WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  // Loops because WriteFile may take fewer bytes than given. It stops on failure or when nothing
  // is written, so it never spins.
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
