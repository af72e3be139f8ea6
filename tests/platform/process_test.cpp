// What platform/process.h promises, checked the same way on Linux and on
// Windows with each system's own child programs; a row that holds on one
// system only says so. What only POSIX shows (streams, inherited
// descriptors, the end of a killed program and of a wrapper script's
// children) is in a section of its own below the contract.
#include "platform/process.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/system.h"
#include "tests/support/temp_dir.h"

namespace tarnvex::process {
namespace {

using tarnvex::testing::PathOf;
using tarnvex::testing::PerSystem;
using tarnvex::testing::ProcessAlive;
using tarnvex::testing::ReadFile;
using tarnvex::testing::RunsHere;
using tarnvex::testing::System;
using tarnvex::testing::TempDir;
using tarnvex::testing::WaitUntil;
using tarnvex::testing::WriteFile;

// The child programs: a server that runs until it is ended, and one that
// exits at once.
const PerSystem<std::string> kRunsOn{"/bin/sleep 30", "C:\\windows\\system32\\ping.exe -n 30 127.0.0.1"};
const PerSystem<std::string> kExitsAtOnce{"/bin/sh -c exit", "C:\\windows\\system32\\cmd.exe /c exit 3"};

// Nothing of the process runs any more; on Linux it has been reaped too (no
// zombie is left). Windows keeps a process object while its job holds it,
// which is the system's to free.
bool Gone(ProcessId pid) {
#ifdef _WIN32
  return !ProcessAlive(pid);
#else
  return !ProcessAlive(pid) && ::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD;
#endif
}

// ---------------------------------------------------------------------------
// The contract, on both systems.

TEST(SplitCommandLine, TakesTheLongestExistingPrefixAsTheProgram) {
  TempDir dir;
  const std::string program = dir.File("drv");
  std::filesystem::create_directories(PathOf(dir.File("my tools")));
  const std::string spaced =
      dir.File("my tools") + static_cast<char>(std::filesystem::path::preferred_separator) + "drv";
  WriteFile(program, "");
  WriteFile(spaced, "");
  WriteFile(dir.File("my"), "");  // planted where a shortest-prefix rule would look first
  struct Case {
    std::string line;
    std::vector<std::string> argv;
    System only = System::kBoth;
  };
  const Case cases[] = {
      {program + " --port=9515", {program, "--port=9515"}},
      {"  " + program + "   -a  b ", {program, "-a", "b"}, System::kPosix},
      // Windows drops trailing spaces from a file name, so there the spaces
      // after the program still name it and stay part of it (it runs the
      // same file).
      {"  " + program + "   -a  b ", {program + "  ", "-a", "b"}, System::kWindows},
      {spaced + " --port=1", {spaced, "--port=1"}},
      {"/missing/drv --port=1", {"/missing/drv", "--port=1"}},
      {"chromedriver", {"chromedriver"}},
      {"", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) {
    if (RunsHere(c.only)) {
      EXPECT_EQ(SplitCommandLine(c.line), c.argv) << c.line;
    }
  }
}

TEST(StartHidden, GivesZeroWhenNothingCanBeStarted) {
  TempDir dir;
  WriteFile(dir.File("not-executable"), "#!/bin/sh\n");
  const std::string lines[] = {dir.File("missing") + " --port=1", dir.File("not-executable"), ""};
  for (const std::string& line : lines) EXPECT_EQ(StartHidden(line), 0) << line;
}

TEST(Terminate, KillsAndReapsOnceAndIgnoresForeignIds) {
  const ProcessId pid = StartHidden(kRunsOn.Here());
  ASSERT_GT(pid, 0);
  EXPECT_NE(pid, CurrentProcessId());
  EXPECT_TRUE(ProcessAlive(pid));
  Terminate(pid);
  EXPECT_TRUE(Gone(pid));
  Terminate(pid);  // already gone: nothing happens
  Terminate(0);
  Terminate(CurrentProcessId());  // not started here: must not be ended
}

TEST(HasEnded, TellsAServerThatExitedFromOneThatRuns) {
  const ProcessId running = StartHidden(kRunsOn.Here());
  const ProcessId exited = StartHidden(kExitsAtOnce.Here());
  ASSERT_GT(running, 0);
  ASSERT_GT(exited, 0);
  EXPECT_TRUE(WaitUntil([&] { return HasEnded(exited); }, 5000));
  EXPECT_FALSE(HasEnded(running));
  EXPECT_FALSE(HasEnded(CurrentProcessId()));  // not started here
  Terminate(exited);                           // still reaped by Terminate
  EXPECT_TRUE(Gone(exited));
  EXPECT_FALSE(HasEnded(exited));
  Terminate(running);
  EXPECT_FALSE(HasEnded(running));
}

TEST(TerminateAllStarted, EndsEveryServerAndRefusesLaterStarts) {
  // In a child process: afterwards this process can start nothing more.
  EXPECT_EXIT(
      {
        const ProcessId first = StartHidden(kRunsOn.Here());
        const ProcessId second = StartHidden(kRunsOn.Here());
        TerminateAllStarted();
        const bool ended = first > 0 && second > 0 && Gone(first) && Gone(second);
        std::exit(ended && StartHidden(kRunsOn.Here()) == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

#ifndef _WIN32
// ---------------------------------------------------------------------------
// POSIX only: standard streams and descriptors, and the end of everything
// started when the program is killed (Windows' job object does that).

void WriteScript(const std::string& path, const std::string& body) {
  WriteFile(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

TEST(StartHidden, RunsWithStreamsOnDevNullAndNoInheritedDescriptors) {
  TempDir dir;
  const int leaked = ::open("/dev/null", O_RDONLY);  // deliberately inheritable
  ASSERT_GE(leaked, 3);
  const std::string script = dir.File("probe.sh");
  WriteScript(script, "out=" + dir.File("out") + "\n" +
                          "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                          "echo \"$streams\" > $out.tmp\n"
                          "if [ -e /proc/$$/fd/" +
                          std::to_string(leaked) +
                          " ]; then echo leaked >> $out.tmp; fi\n"
                          "mv $out.tmp $out\n");
  const pid_t pid = StartHidden(script + " x");
  ::close(leaked);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(dir.File("out")); }));
  EXPECT_EQ(ReadFile(dir.File("out")), "/dev/null\n/dev/null\n/dev/null\n");
  Terminate(pid);
  EXPECT_TRUE(Gone(pid));
}

// A server must not depend on the thread that started it, and must not
// outlive the program, even one killed with SIGKILL.
TEST(StartHidden, AServerOutlivesItsStartingThreadButNotTheProgram) {
  TempDir dir;
  const std::string server_file = dir.File("server");
  EXPECT_EXIT(
      {
        pid_t server = 0;
        std::thread([&] { server = StartHidden("/bin/sleep 30"); }).join();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (!ProcessAlive(server)) std::exit(1);
        WriteFile(server_file, std::to_string(server));
        ::kill(::getpid(), SIGKILL);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  ASSERT_TRUE(std::filesystem::exists(server_file));
  const pid_t server = std::stoi(ReadFile(server_file));
  EXPECT_TRUE(WaitUntil([&] { return !ProcessAlive(server); }, 2000));
  if (ProcessAlive(server)) ::kill(server, SIGKILL);  // started by this test
}

// A server behind a wrapper script that starts it without exec ends with
// the wrapper, however the run ends: Terminate, the program's own end
// (TerminateAllStarted), or the program killed with SIGKILL.
TEST(StartHidden, WhatAWrapperScriptStartedEndsWithItHoweverTheProgramEnds) {
  enum class End { kTerminate, kAllStarted, kKilled };
  for (const End end : {End::kTerminate, End::kAllStarted, End::kKilled}) {
    SCOPED_TRACE(static_cast<int>(end));
    TempDir dir;
    const std::string inner_file = dir.File("inner");
    WriteScript(dir.File("wrapper"), "/bin/sleep 30 &\necho $! > " + inner_file + ".tmp\nmv " + inner_file + ".tmp " +
                                         inner_file + "\nwait\n");
    auto run = [&] {
      const pid_t wrapper = StartHidden(dir.File("wrapper") + " --port=1");
      if (wrapper <= 0 || !WaitUntil([&] { return std::filesystem::exists(inner_file); }, 5000)) std::exit(2);
      if (end == End::kTerminate) Terminate(wrapper);
      if (end == End::kAllStarted) TerminateAllStarted();
      if (end == End::kKilled) ::kill(::getpid(), SIGKILL);
      std::exit(0);
    };
    if (end == End::kKilled) {
      EXPECT_EXIT(run(), ::testing::KilledBySignal(SIGKILL), "");
    } else {
      EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
    }
    ASSERT_TRUE(std::filesystem::exists(inner_file));
    const pid_t inner = std::stoi(ReadFile(inner_file));
    EXPECT_TRUE(WaitUntil([&] { return !ProcessAlive(inner); }, 2000));
    if (ProcessAlive(inner)) ::kill(inner, SIGKILL);  // started by this test
  }
}

#endif

}  // namespace
}  // namespace tarnvex::process
