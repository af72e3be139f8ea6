// The part of files.h both systems share: writes happen one at a time, so
// that the program's end can wait for the one in progress and then keep any
// other from starting (no temporary file is left behind).
#include "platform/files.h"

#include <chrono>
#include <mutex>

#include "platform/files_system.h"

namespace tarnvex::files {
namespace {

std::timed_mutex& WriteMutex() {
  static std::timed_mutex mutex;
  return mutex;
}

}  // namespace

void WriteFileAtomic(const std::string& path, std::string_view bytes) {
  std::lock_guard lock(WriteMutex());
  ReplaceContents(path, bytes);
}

void BlockFileWrites(int timeout_ms) {
  // Deliberately never unlocked: the process is about to end.
  (void)WriteMutex().try_lock_for(std::chrono::milliseconds(timeout_ms));
}

}  // namespace tarnvex::files
