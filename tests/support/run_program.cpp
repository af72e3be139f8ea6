#include "tests/support/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "tests/support/wine.h"

extern char** environ;

namespace tarnvex::testing {
namespace {

using Clock = std::chrono::steady_clock;

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// What /proc tells of a process: its parent, its group, whether it has
// ended (a zombie), its command line ("[name]" once it has ended).
struct ProcessInfo {
  pid_t parent = 0;
  pid_t group = 0;
  bool ended = false;
  std::string command_line;
};

std::optional<ProcessInfo> Inspect(const std::string& pid) {
  const std::string stat = ReadFile("/proc/" + pid + "/stat");
  const size_t open = stat.find('(');
  const size_t paren = stat.rfind(')');
  if (open == std::string::npos || paren == std::string::npos || paren + 2 >= stat.size()) return std::nullopt;
  ProcessInfo info;
  info.ended = stat[paren + 2] == 'Z';
  if (std::sscanf(stat.c_str() + paren + 4, "%d %d", &info.parent, &info.group) != 2) return std::nullopt;
  info.command_line = ReadFile("/proc/" + pid + "/cmdline");
  for (char& c : info.command_line) c = c == '\0' ? ' ' : c;
  if (info.command_line.empty()) info.command_line = '[' + stat.substr(open + 1, paren - open - 1) + ']';
  return info;
}

bool MayOutlive(const std::string& command_line, const std::vector<std::string>& names) {
  const std::string program = command_line.substr(0, command_line.find(' '));
  for (const std::string& name : names) {
    if (std::filesystem::path(program).filename() == name) return true;
  }
  return false;
}

// The processes of `group` that `keep` selects, as "pid: command line".
template <typename Keep>
std::vector<std::string> GroupProcesses(pid_t group, const std::vector<std::string>& may_outlive, Keep keep) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::optional<ProcessInfo> info = Inspect(pid);
    if (info && info->group == group && keep(*info) && !MayOutlive(info->command_line, may_outlive)) {
      found.push_back(pid + ": " + info->command_line);
    }
  }
  return found;
}

// Children the program still had when it ended, alive or not: the kernel
// handed them to this process (a subreaper). A program that ends its servers
// itself has reaped them before it ends.
std::vector<std::string> Orphans(pid_t group, const std::vector<std::string>& may_outlive) {
  return GroupProcesses(group, may_outlive, [](const ProcessInfo& info) { return info.parent == ::getpid(); });
}

// The live processes of `group`. Orphans are reaped here first, so a server
// that was killed but not yet waited for does not count.
std::vector<std::string> Survivors(pid_t group, const std::vector<std::string>& may_outlive) {
  while (waitpid(-group, nullptr, WNOHANG) > 0) {
  }
  return GroupProcesses(group, may_outlive, [](const ProcessInfo& info) { return !info.ended; });
}

// Starts the command in a process group of its own (posix_spawn: no code of
// this process runs in the child, whatever its other threads hold).
pid_t Start(std::vector<std::string> argv, const RunOptions& options, const std::string& out, const std::string& err) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), options.environment.begin(), options.environment.end());
  const std::vector<char*> arg_pointers = Pointers(argv);
  const std::vector<char*> env_pointers = Pointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!options.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, arg_pointers[0], &actions, &attr, arg_pointers.data(), env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& args, const std::string& response_path,
                      const RunOptions& options) {
  TempDir scratch;
  std::vector<std::string> argv = options.command;
  argv.insert(argv.end(), args.begin(), args.end());
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  ProgramRun run;
  const auto start = Clock::now();
  RunOptions started = options;
  if (options.relayed_exit_code) {
    started.environment.push_back("TARNVEX_EXIT_CODE_FILE=" + WindowsPath(scratch.File("exit_code")));
  }
  const pid_t pid = Start(argv, started, scratch.File("stdout"), scratch.File("stderr"));
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, WNOHANG, &usage) != pid) {
    if (!run.killed_at_deadline && Clock::now() - start > std::chrono::milliseconds(options.deadline_ms)) {
      run.killed_at_deadline = true;
      kill(-pid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  const std::string relayed = options.relayed_exit_code ? ReadFile(scratch.File("exit_code")) : "";
  if (!relayed.empty()) run.exit_code = std::stoi(relayed);
  run.max_rss_kb = usage.ru_maxrss;
  // The checks come before anything here kills or reaps anything.
  const std::vector<std::string> orphans = Orphans(pid, options.may_outlive);
  if (!options.allow_orphans) {
    EXPECT_EQ(orphans, std::vector<std::string>{}) << "the run left processes to the kernel";
  }
  // A process the program killed on its way out may take a moment to vanish.
  const auto grace_end = Clock::now() + std::chrono::seconds(2);
  while (!(run.left_behind = Survivors(pid, options.may_outlive)).empty() && Clock::now() < grace_end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(run.left_behind, std::vector<std::string>{}) << "processes of the run outlived it";
  kill(-pid, SIGKILL);
  while (waitpid(-pid, nullptr, WNOHANG) > 0) {
  }
  run.output = ReadFile(scratch.File("stdout"));
  run.errors = ReadFile(scratch.File("stderr"));
  if (!response_path.empty() && PathExists(response_path)) run.response = ReadFile(response_path);
  return run;
}

ProgramRun RunRequest(const std::string& dir, const std::string& request, const RunOptions& options) {
  // A path as the program sees it, as it stands inside a JSON string.
  const auto seen = [&](const std::string& path) { return options.windows_paths ? WindowsPath(path) : path; };
  const auto in_json = [&](const std::string& path) {
    const std::string quoted = JsonQuote(seen(path));
    return quoted.substr(1, quoted.size() - 2);
  };
  const std::string log = dir + "/response.json";
  std::string text = request;
  ReplaceAll(text, "@LOG@", in_json(log));
  ReplaceAll(text, "@DIR@", in_json(dir));
  WriteFile(dir + "/request.json", text);
  return RunProgram({seen(dir + "/request.json")}, log, options);
}

std::string Request(int api, int port, const std::string& members, const std::string& logfile,
                    const std::string& profile) {
  return "{\"api\":" + std::to_string(api) + ",\"profileId\":" + JsonQuote(profile) +
         ",\"port\":" + std::to_string(port) + ",\"logfile\":" + JsonQuote(logfile) + members + "}";
}

std::string JsonQuote(const std::string& text) {
  std::string quoted = "\"";
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      quoted += escape;
    } else {
      quoted += static_cast<char>(c);
    }
  }
  return quoted + "\"";
}

std::vector<std::string> TemporaryFilesBeside(const std::string& path) {
  const std::filesystem::path target(path);
  const std::string prefix = '.' + target.filename().string() + '.';
  // The Windows program keeps the temporary name of a target of 8 UTF-16
  // units or more as long as the target's: ".<name less its last 8
  // units>.<6 hex digits>" (a shorter target's has the whole name, as here).
  const std::u16string target_name = target.filename().u16string();
  const std::u16string short_prefix =
      target_name.size() >= 8 ? u'.' + target_name.substr(0, target_name.size() - 8) + u'.' : std::u16string(1, 0);
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(target.parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    const std::u16string name16 = entry.path().filename().u16string();
    const bool windows_temporary = name16.size() == target_name.size() && name16.rfind(short_prefix, 0) == 0;
    if (name.rfind(prefix, 0) == 0 || windows_temporary) found.push_back(name);
  }
  return found;
}

}  // namespace tarnvex::testing
