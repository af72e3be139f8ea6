#include "platform/process.h"

#include <algorithm>

#include "platform/files.h"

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

}  // namespace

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
