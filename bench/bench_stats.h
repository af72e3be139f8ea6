#pragma once
// Shared by the benchmarks that time whole program runs.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"

namespace tarnvex::bench {

// The value below which `fraction` of the samples lie (nearest rank).
inline double Percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const size_t index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

struct TimedRun {
  double ms = 0;
  long max_rss_kb = 0;  // wait4: the program, or the largest child it reaped
};

// Runs a program as a manager runs TarnvexApi (a plain child), timing it with
// a blocking wait so that no polling interval blurs the figure. Its standard
// output goes to `stdout_file`, or nowhere.
inline TimedRun RunTimed(const std::vector<std::string>& argv, const std::string& stdout_file = "") {
  const auto start = std::chrono::steady_clock::now();
  testing::ChildProcess program(argv, stdout_file, testing::ProcessGroup::kInherited);
  rusage usage{};
  program.Wait(&usage);
  return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(), usage.ru_maxrss};
}

// A process's own high-water mark (VmHWM), children not counted.
inline long OwnHighWaterKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// A program's own peak (without a chromedriver it starts), sampled every
// millisecond until it ends; in runs of their own, since the polling would
// blur the times.
inline long OwnPeakKb(const std::vector<std::string>& argv) {
  testing::ChildProcess program(argv, "", testing::ProcessGroup::kInherited);
  int status = 0;
  long own = 0;
  while (::waitpid(program.pid(), &status, WNOHANG) == 0) {
    own = std::max(own, OwnHighWaterKb(program.pid()));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return own;
}

// The built program on a request file.
inline TimedRun RunProgramTimed(const std::string& request_path) { return RunTimed({TARNVEX_BINARY, request_path}); }

}  // namespace tarnvex::bench
