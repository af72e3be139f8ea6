#include "platform/process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

extern char** environ;

namespace tarnvex::process {
namespace {

// Processes started and not yet terminated.
std::mutex& StartedMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<ProcessId>& Started() {
  static std::vector<ProcessId> pids;
  return pids;
}
bool starts_closed = false;  // guarded by StartedMutex()

// Servers are started from one thread that lives until the process ends: the
// kernel's parent-death signal follows the thread that forked, not the
// process, and must fire only when the whole program is gone.
class Launcher {
 public:
  Launcher() {
    std::thread([this] { Loop(); }).detach();
  }

  // Runs `start` on the launcher thread and gives its result.
  pid_t Run(std::function<pid_t()> start) {
    std::packaged_task<pid_t()> task(std::move(start));
    std::future<pid_t> result = task.get_future();
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
    return result.get();
  }

 private:
  [[noreturn]] void Loop() {
    while (true) {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !tasks_.empty(); });
      std::packaged_task<pid_t()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<pid_t()>> tasks_;
};

// The launcher of this process; called with StartedMutex() held. Never
// destroyed: its thread may still wait on it while the process exits. A
// forked copy of the process has the object but not its thread, so it gets a
// launcher of its own.
Launcher& TheLauncher() {
  static Launcher* launcher = nullptr;
  static pid_t owner = 0;
  if (owner != ::getpid()) {
    launcher = new Launcher;
    owner = ::getpid();
  }
  return *launcher;
}

// What the child needs, prepared before the fork: between fork and exec only
// async-signal-safe calls are allowed.
struct ChildSetup {
  std::vector<char*> argv;
  pid_t parent = 0;
  int max_fd = 0;
  int error_fd = -1;  // close-on-exec; receives errno when exec fails
};

[[noreturn]] void RunChild(const ChildSetup& setup) {
  int error = 0;
  // Ended with the program however it ends, even by SIGKILL. The parent may
  // have gone between fork and prctl; then nobody would send the signal.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != setup.parent) ::_exit(127);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &default_action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  const int in = ::open("/dev/null", O_RDONLY);
  const int out = ::open("/dev/null", O_WRONLY);
  if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) {
    error = errno;
  } else {
    // No inherited handles: sockets and files of this process stay here.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      for (int fd = 3; fd < setup.max_fd; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ::execve(setup.argv[0], setup.argv.data(), environ);
    error = errno;
  }
  while (::write(setup.error_fd, &error, sizeof error) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// Forks and execs; the child's id, or 0 when it could not be started.
pid_t Spawn(ChildSetup& setup) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return 0;
  // Above the standard streams, which the child replaces.
  const int read_fd = ::fcntl(fds[0], F_DUPFD_CLOEXEC, 3);
  const int write_fd = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 3);
  ::close(fds[0]);
  ::close(fds[1]);
  pid_t pid = -1;
  if (read_fd >= 0 && write_fd >= 0) {
    setup.error_fd = write_fd;
    setup.parent = ::getpid();
    pid = ::fork();
    if (pid == 0) RunChild(setup);
  }
  if (write_fd >= 0) ::close(write_fd);
  int error = 0;
  ssize_t got = -1;
  if (pid > 0) {
    // End of file: exec succeeded and closed the pipe.
    while ((got = ::read(read_fd, &error, sizeof error)) < 0 && errno == EINTR) {
    }
  }
  if (read_fd >= 0) ::close(read_fd);
  if (pid <= 0) return 0;
  if (got != 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return 0;
  }
  return pid;
}

}  // namespace

ProcessId CurrentProcessId() { return ::getpid(); }

void EndThisProcess(int exit_code) { ::_exit(exit_code); }

std::string ProgramFileName(std::string_view name) { return std::string(name); }

ProcessId StartHidden(std::string_view command_line) {
  const std::vector<std::string> argv = SplitCommandLine(command_line);
  if (argv.empty()) return 0;
  ChildSetup setup;
  for (const std::string& arg : argv) setup.argv.push_back(const_cast<char*>(arg.c_str()));
  setup.argv.push_back(nullptr);
  const long max_fd = ::sysconf(_SC_OPEN_MAX);
  setup.max_fd = max_fd > 0 && max_fd < 65536 ? static_cast<int>(max_fd) : 65536;

  std::lock_guard lock(StartedMutex());
  if (starts_closed) return 0;
  const pid_t pid = TheLauncher().Run([&setup] { return Spawn(setup); });
  if (pid == 0) return 0;
  Started().push_back(pid);
  return pid;
}

void Terminate(ProcessId pid) {
  if (pid <= 0) return;
  {
    // Only our own, still unreaped children: a reaped id may belong to
    // another process by now.
    std::lock_guard lock(StartedMutex());
    auto& pids = Started();
    const auto it = std::find(pids.begin(), pids.end(), pid);
    if (it == pids.end()) return;
    pids.erase(it);
  }
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void TerminateAllStarted() {
  std::vector<ProcessId> pids;
  {
    std::lock_guard lock(StartedMutex());
    starts_closed = true;
    pids = Started();
  }
  for (const ProcessId pid : pids) Terminate(pid);
}

}  // namespace tarnvex::process
