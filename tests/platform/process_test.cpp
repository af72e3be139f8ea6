#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/support/browser.h"
#include "tests/support/process.h"

namespace tarnvex::process {
namespace {

using tarnvex::testing::ProcessAlive;
using tarnvex::testing::ReadFile;
using tarnvex::testing::TempDir;
using tarnvex::testing::WaitUntil;
using tarnvex::testing::WriteFile;

void WriteScript(const std::string& path, const std::string& body) {
  WriteFile(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

bool Reaped(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD; }

TEST(SplitCommandLine, TakesTheLongestExistingPrefixAsTheProgram) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("my tools"));
  const std::string spaced = dir.File("my tools/drv");
  WriteFile(spaced, "");
  WriteFile(dir.File("my"), "");  // planted where a shortest-prefix rule would look first
  struct Case {
    std::string line;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {"/bin/sh --port=9515", {"/bin/sh", "--port=9515"}},
      {"  /bin/sh   -a  b ", {"/bin/sh", "-a", "b"}},
      {spaced + " --port=1", {spaced, "--port=1"}},
      {"/missing/drv --port=1", {"/missing/drv", "--port=1"}},
      {"chromedriver", {"chromedriver"}},
      {"", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.argv) << c.line;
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
  EXPECT_TRUE(Reaped(pid));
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

TEST(StartHidden, GivesZeroWhenNothingCanBeStarted) {
  TempDir dir;
  WriteFile(dir.File("not-executable"), "#!/bin/sh\n");
  EXPECT_EQ(StartHidden(dir.File("missing") + " --port=1"), 0);
  EXPECT_EQ(StartHidden(dir.File("not-executable")), 0);
  EXPECT_EQ(StartHidden(""), 0);
}

TEST(Terminate, KillsAndReapsOnceAndIgnoresForeignIds) {
  const pid_t pid = StartHidden("/bin/sleep 30");
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(ProcessAlive(pid));
  Terminate(pid);
  EXPECT_FALSE(ProcessAlive(pid));
  EXPECT_TRUE(Reaped(pid));
  Terminate(pid);  // already gone: nothing happens
  Terminate(0);
  Terminate(::getpid());  // not started here: must not be signalled
}

TEST(TerminateAllStarted, EndsEveryServerAndRefusesLaterStarts) {
  // In a child process: afterwards this process can start nothing more.
  EXPECT_EXIT(
      {
        const pid_t first = StartHidden("/bin/sleep 30");
        const pid_t second = StartHidden("/bin/sleep 30");
        TerminateAllStarted();
        const bool ended = first > 0 && second > 0 && Reaped(first) && Reaped(second);
        std::exit(ended && StartHidden("/bin/sleep 30") == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(HasEnded, TellsAServerThatExitedFromOneThatRuns) {
  const pid_t running = StartHidden("/bin/sleep 30");
  const pid_t exited = StartHidden("/bin/sh -c exit");
  ASSERT_GT(running, 0);
  ASSERT_GT(exited, 0);
  EXPECT_TRUE(WaitUntil([&] { return HasEnded(exited); }, 5000));
  EXPECT_FALSE(HasEnded(running));
  EXPECT_FALSE(HasEnded(::getpid()));  // not started here
  Terminate(exited);                   // still reaped by Terminate
  EXPECT_TRUE(Reaped(exited));
  EXPECT_FALSE(HasEnded(exited));
  Terminate(running);
  EXPECT_FALSE(HasEnded(running));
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

}  // namespace
}  // namespace tarnvex::process
