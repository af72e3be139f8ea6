/*
 * Passes the arguments through as given and writes each line, with its "\n", straight to the
 * descriptor through write(2), with no buffer in between.
 */
#include "platform/console.h"

#include <unistd.h>

namespace tarnvex::console {

std::vector<std::string> Arguments(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  // Starts past argv[0] and also stops at a null entry, whatever argc says.
  for (int i = 1; i < argc && argv[i]; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

namespace {

void WriteLineTo(int fd, std::string_view line) {
  std::string bytes(line);
  bytes += '\n';
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n <= 0) return;  // nobody to tell
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void WriteLine(std::string_view line) { WriteLineTo(STDOUT_FILENO, line); }

void WriteErrorLine(std::string_view line) { WriteLineTo(STDERR_FILENO, line); }

}  // namespace tarnvex::console
