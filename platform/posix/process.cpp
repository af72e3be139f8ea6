#include "platform/process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "platform/process_system.h"

extern char** environ;

namespace tarnvex::process {

// A started server and the guard that ends its group if this program dies.
struct Child {
  pid_t pid = 0;
  pid_t guard = 0;    // 0 when no guard could be started
  int guard_fd = -1;  // closing it (or this program's end) wakes the guard
};

namespace {

// Servers are started from one thread that lives until the process ends: the
// kernel's parent-death signal follows the thread that forked, not the
// process, and must fire only when the whole program is gone.
class Launcher {
 public:
  Launcher() {
    std::thread([this] { Loop(); }).detach();
  }

  // Runs `start` on the launcher thread and gives its result.
  Child Run(std::function<Child()> start) {
    std::packaged_task<Child()> task(std::move(start));
    std::future<Child> result = task.get_future();
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
    return result.get();
  }

 private:
  [[noreturn]] void Loop() {
    // Children are forked with every signal blocked, so that the guard is
    // immune before a signal to the program's group can reach it.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    while (true) {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !tasks_.empty(); });
      std::packaged_task<Child()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<Child()>> tasks_;
};

// The launcher of this process; called with the registry's lock held. Never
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

// What the child needs, prepared before it is made: between vfork and exec
// the child makes only system calls.
struct ChildSetup {
  std::vector<char*> argv;
  pid_t parent = 0;
  int max_fd = 0;
  int error_fd = -1;  // close-on-exec; receives errno when exec fails
};

// Never inlined: a vfork child must not write the stack frame the parent goes
// on with.
[[noreturn, gnu::noinline]] void RunChild(const ChildSetup& setup) {
  int error = 0;
  // Ended with the program however it ends, even by SIGKILL. The parent may
  // have gone before prctl; then nobody would send the signal.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != setup.parent) ::_exit(127);
  // A group of its own: what a wrapper script starts without exec is ended
  // with it.
  ::setpgid(0, 0);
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

// Forks a guard for the group `group`: a copy of this program that holds
// nothing but the read end of a pipe whose write end only this program
// keeps. When that end closes (Terminate, or this program's end however it
// ends) the guard kills the group: the parent-death signal reaches the
// server itself, not what it started. Fills `child.guard` and
// `child.guard_fd`; leaves them empty when no guard could be made.
void StartGuard(pid_t group, Child& child) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  const pid_t guard = ::fork();
  if (guard == 0) {
    // Only async-signal-safe calls between fork and exit. Out of the
    // program's group and deaf to what a terminal or a manager sends a
    // group (Ctrl-C, hang-up, kill -TERM -<group>): the guard must outlive
    // the program to end the server's group after it.
    ::setpgid(0, 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE}) {
      ::sigaction(signal, &ignore, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::close_range(3, fds[0] - 1, 0);
    ::close_range(fds[0] + 1, ~0U, 0);
    char byte;
    while (::read(fds[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::kill(-group, SIGKILL);
    ::_exit(0);
  }
  ::close(fds[0]);
  if (guard < 0) {
    ::close(fds[1]);
    return;
  }
  child.guard = guard;
  child.guard_fd = fds[1];
}

void Reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Starts the child with vfork and waits for its exec; the child's id, or 0
// when it could not be started. vfork copies nothing of this process (a fork
// copied its page tables and left every later write of this process a
// copy-on-write fault while chromedriver started), and the calls RunChild
// makes are system calls on its own stack frame. The error pipe tells an exec
// that failed however the child was made (ThreadSanitizer makes it a fork).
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
    pid = ::vfork();
    if (pid == 0) RunChild(setup);
  }
  if (write_fd >= 0) ::close(write_fd);
  int error = 0;
  ssize_t got = -1;
  if (pid > 0) {
    // End of file: exec succeeded and closed the pipe; the child made its
    // group before.
    while ((got = ::read(read_fd, &error, sizeof error)) < 0 && errno == EINTR) {
    }
  }
  if (read_fd >= 0) ::close(read_fd);
  if (pid <= 0) return 0;
  if (got != 0) {
    Reap(pid);
    return 0;
  }
  return pid;
}

// Spawns the server and its guard.
Child SpawnGuarded(ChildSetup& setup) {
  Child child;
  child.pid = Spawn(setup);
  if (child.pid > 0) StartGuard(child.pid, child);
  return child;
}

}  // namespace

ProcessId CurrentProcessId() { return ::getpid(); }

// _Exit, not _exit: a sanitizer intercepts _exit to run its end-of-process
// checks, which would count the worker the body deliberately leaves running.
void EndThisProcess(int exit_code) { std::_Exit(exit_code); }

std::string ProgramFileName(std::string_view name) { return std::string(name); }

std::shared_ptr<Child> StartChild(const std::vector<std::string>& argv) {
  ChildSetup setup;
  for (const std::string& arg : argv) setup.argv.push_back(const_cast<char*>(arg.c_str()));
  setup.argv.push_back(nullptr);
  const long max_fd = ::sysconf(_SC_OPEN_MAX);
  setup.max_fd = max_fd > 0 && max_fd < 65536 ? static_cast<int>(max_fd) : 65536;
  const Child child = TheLauncher().Run([&setup] { return SpawnGuarded(setup); });
  return child.pid == 0 ? nullptr : std::make_shared<Child>(child);
}

ProcessId IdOf(const Child& child) { return child.pid; }

bool HasExited(const Child& child) {
  siginfo_t info{};
  return ::waitid(P_PID, child.pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child.pid;
}

// Kills the group and reaps the server and its guard. The guard is killed,
// not woken: it has nothing left to do, and killed before its pipe closes it
// can never send its kill to a group id that is free again once the server
// is reaped.
void End(const Child& child) {
  ::kill(-child.pid, SIGKILL);
  ::kill(child.pid, SIGKILL);
  if (child.guard > 0) {
    ::kill(child.guard, SIGKILL);
    ::close(child.guard_fd);
  }
  Reap(child.pid);
  if (child.guard > 0) Reap(child.guard);
}

}  // namespace tarnvex::process
