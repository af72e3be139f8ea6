#pragma once
// Test helpers for child processes and free ports (POSIX).
#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/loopback.h"  // RefusingPort
#include "tests/support/system.h"    // ProcessAlive
#include "tests/support/temp_dir.h"  // TempDir, ReadFile, WriteFile

namespace tarnvex::testing {

// A port on 127.0.0.1 that nothing listened on a moment ago (for a server
// the test starts on it at once; another program may take it meanwhile).
int FreePort();

// A child process, by default in a process group of its own, so that it is
// ended together with every process it started.
enum class ProcessGroup { kOwn, kInherited };

class ChildProcess {
 public:
  // `stdout_file` empty: standard output goes to /dev/null. kInherited starts
  // a plain child, as a manager starts the program (benchmarks time that).
  explicit ChildProcess(const std::vector<std::string>& argv, const std::string& stdout_file = "",
                        ProcessGroup group = ProcessGroup::kOwn);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  pid_t pid() const { return pid_; }
  // Waits for the process to end; returns its exit code (-signal when killed).
  // `usage`, when given, receives its resource use (peak RSS among others).
  int Wait(struct rusage* usage = nullptr);
  // Kills the process (its whole group when it has its own) and reaps it.
  void Kill();

 private:
  pid_t pid_ = -1;
  bool own_group_ = true;
  bool reaped_ = false;
  int status_ = 0;
};

}  // namespace tarnvex::testing
