#include "platform/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace tarnvex::trace::os {

std::string TraceVariable() {
  const char* value = std::getenv("TARNVEX_TRACE");
  return value ? value : "";
}

void Append(const std::string& path, std::string_view line) {
  // O_APPEND: each write lands whole at the end, whoever else appends.
  static const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd >= 0) (void)!::write(fd, line.data(), line.size());
}

}  // namespace tarnvex::trace::os
