#include "platform/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/exception.h"
#include "platform/posix/write_target.h"

namespace tarnvex::trace::os {
namespace {

using files::posix::WriteTarget;

// The trace holds requests, URLs, titles and script results: a new file is
// the owner's alone, whatever the umask.
constexpr mode_t kOwnerOnly = 0600;

// Under the response file's rules for links and other users' files, and
// never blocking: a FIFO without a reader is not opened, and a reader that
// stops reading costs lines, not the run's time. -1 when it cannot be.
int OpenForAppend(const std::string& path) {
  try {
    const WriteTarget target = files::posix::ResolveWriteTarget(path, path);
    return files::posix::OpenResolved(target, O_WRONLY | O_APPEND | O_NONBLOCK, kOwnerOnly);
  } catch (const Exception&) {
    return -1;
  }
}

}  // namespace

std::string TraceVariable() {
  const char* value = std::getenv("TARNVEX_TRACE");
  return value ? value : "";
}

void Append(const std::string& path, std::string_view line) {
  // O_APPEND: each write lands whole at the end, whoever else appends.
  static const int fd = OpenForAppend(path);
  if (fd >= 0) (void)!::write(fd, line.data(), line.size());
}

bool PrepareSideLog(const std::string& path) {
  const int fd = OpenForAppend(path);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace tarnvex::trace::os
