#pragma once
// Runs the built TarnvexApi the way a manager does: a request file, the
// program, then the exit code, standard output and the response file. The
// program runs in a process group of its own under a hard deadline; once it
// has ended, and before anything is killed, every process of its group that
// is still alive is recorded (and is a test failure): a server the program
// started must end with it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace tarnvex::testing {

struct RunOptions {
  // The program, possibly behind an emulator, e.g. {"/usr/lib/wine/wine64",
  // "TarnvexApi.exe"}; the run's arguments follow it.
  std::vector<std::string> command{TARNVEX_BINARY};
  std::vector<std::string> environment;  // extra NAME=value entries
  std::string working_dir;               // empty: this process's
  int deadline_ms = 60000;               // then the whole group is killed
  // Names of programs that may outlive the run (an X selection owner that
  // must keep serving what the run set); anything else left is a failure.
  std::vector<std::string> may_outlive;
  // The program sees files by Windows paths ("Z:\\tmp\\..." under wine): the
  // request file's path and "@LOG@" and "@DIR@" of RunRequest are given so.
  bool windows_paths = false;
  // The command is exit_code_relay.exe in front of a Windows program: the
  // run's exit code is the one the relay reports, which Windows gave the
  // program (see tests/support/windows/exit_code_relay.cpp).
  bool relayed_exit_code = false;
  // Skips the orphan check, for runs whose children start processes of their
  // own that the kernel re-parents anyway: every process under wine (a double
  // fork), the real server behind a stand-in chromedriver.
  bool allow_orphans = false;
};

struct ProgramRun {
  int exit_code = -1;  // -signal when killed
  bool killed_at_deadline = false;
  std::string output;                    // standard output
  std::string errors;                    // standard error (sanitizer reports)
  std::optional<std::string> response;   // the response file's bytes, if one exists
  double seconds = 0;                    // wall time of the whole process
  long max_rss_kb = 0;                   // peak resident set of the program itself
  std::vector<std::string> left_behind;  // "pid: command line" of its group's survivors
};

// `command` run with its address space limited to `megabytes` (a soft limit:
// a server it starts may lift it again), so that a large allocation fails.
// One malloc arena: the others would each reserve 64 MB of the space, as
// many as the threads that happen to allocate at once. Not for a sanitizer's
// build, whose shadow memory needs terabytes.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedProgram = true;  // the program is built as these tests are
#else
inline constexpr bool kSanitizedProgram = false;
#endif
inline std::vector<std::string> WithAddressSpaceLimit(int megabytes, std::vector<std::string> command) {
  command.insert(command.begin(), {"/usr/bin/env", "MALLOC_ARENA_MAX=1", "/usr/bin/prlimit",
                                   "--as=" + std::to_string(int64_t{megabytes} << 20) + ":unlimited"});
  return command;
}

// Runs the program with exactly these arguments; reads `response_path` after.
ProgramRun RunProgram(const std::vector<std::string>& args, const std::string& response_path = "",
                      const RunOptions& options = {});

// Writes `request` to `dir`/request.json, runs the program on it and reads
// `dir`/response.json. The placeholder "@LOG@" in the request stands for that
// path, "@DIR@" for the folder.
ProgramRun RunRequest(const std::string& dir, const std::string& request, const RunOptions& options = {});
inline ProgramRun RunRequest(const TempDir& dir, const std::string& request, const RunOptions& options = {}) {
  return RunRequest(dir.path(), request, options);
}

// One request object: api, profileId, port and logfile ("@LOG@" by default),
// then `members` as they are (each starting with a comma).
std::string Request(int api, int port, const std::string& members = "", const std::string& logfile = "@LOG@",
                    const std::string& profile = "p");

// What action 3 writes first: the page state of a page not (yet) read.
inline const std::string kPageStatePlaceholder =
    R"({"value":"{\"success\":false,\"title\":\"\",\"baseURI\":\"\",\"ReadyState\":\"\"}","drv_pid":0})";

// The JSON text of a string (quotes and escapes), for building requests.
std::string JsonQuote(const std::string& text);

// Names of the temporary files that an atomic replacement of `path` would
// leave beside it: ".<name>.XXXXXX", and the Windows program's names of the
// target's length.
std::vector<std::string> TemporaryFilesBeside(const std::string& path);

}  // namespace tarnvex::testing
