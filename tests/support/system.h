#pragma once
// What a test needs to know of the system it runs on: which one it is (a row
// of a contract table that holds on one system only says so), and probes
// whose answer only the system has.
#include <chrono>
#include <thread>

namespace tarnvex::testing {

enum class System { kBoth, kPosix, kWindows };

#ifdef _WIN32
inline constexpr System kThisSystem = System::kWindows;
#else
inline constexpr System kThisSystem = System::kPosix;
#endif

// Whether a row for `system` runs here.
constexpr bool RunsHere(System system) { return system == System::kBoth || system == kThisSystem; }

// A row's value on this system.
template <typename T>
struct PerSystem {
  T posix;
  T windows;
  const T& Here() const { return kThisSystem == System::kWindows ? windows : posix; }
};

// Whether a loopback connect to a listener whose backlog is full is refused
// at once: on Windows, where our loopback connects go without SYN
// retransmissions; not on Linux, nor under wine, which runs on Linux's stack
// (Linux drops the SYN, and the connect waits for room).
bool FullBacklogRefuses();

// Whether a process with this id is still running (on Linux: not a zombie).
bool ProcessAlive(int pid);

// Polls `condition` every 20 ms until it holds or `timeout_ms` has passed.
template <typename Condition>
bool WaitUntil(Condition condition, int timeout_ms = 10000) {
  for (int waited = 0; waited < timeout_ms; waited += 20) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

}  // namespace tarnvex::testing
