#pragma once
// POSIX test helpers for modes and FIFOs.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace tarnvex::testing {

// Sets the process's umask for a scope (children started meanwhile inherit it).
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

// What a FIFO's non-blocking reader has been given so far; it stays open, so
// what a writer left in the FIFO before it closed is read too.
inline std::string ReadAvailable(int reader) {
  std::string received;
  char buffer[65536];
  for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<size_t>(n));
  return received;
}

}  // namespace tarnvex::testing
