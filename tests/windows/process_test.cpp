// Hidden child processes on Windows: started from a command line, ended by
// Terminate.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace tarnvex::process {
namespace {

// Opens the process by id with SYNCHRONIZE access only and polls it with a zero wait: WAIT_TIMEOUT
// means it still runs, while a failed open (no such id, or no access) counts as not running.
bool Running(ProcessId pid) {
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!process) return false;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

TEST(WindowsProcess, StartsHiddenAndTerminates) {
  const ProcessId pid = StartHidden("C:\\windows\\system32\\ping.exe -n 30 127.0.0.1");
  ASSERT_NE(pid, 0);
  EXPECT_NE(pid, CurrentProcessId());
  EXPECT_TRUE(Running(pid));
  Terminate(pid);
  EXPECT_FALSE(Running(pid));
  Terminate(pid);  // a second time: ignored
}

TEST(WindowsProcess, HasEndedTellsAnExitedProcessFromARunningOne) {
  const ProcessId running = StartHidden("C:\\windows\\system32\\ping.exe -n 30 127.0.0.1");
  const ProcessId exited = StartHidden("C:\\windows\\system32\\cmd.exe /c exit 3");
  ASSERT_NE(running, 0);
  ASSERT_NE(exited, 0);
  bool ended = false;
  // cmd.exe exits on its own, so HasEnded is polled up to 500 times, 10 ms apart (about 5 s); the
  // Sleep in the increment runs after each check.
  for (int i = 0; i < 500 && !ended; ++i, Sleep(10)) ended = HasEnded(exited);
  EXPECT_TRUE(ended);
  EXPECT_FALSE(HasEnded(running));
  EXPECT_FALSE(HasEnded(CurrentProcessId()));  // not started here
  Terminate(exited);
  Terminate(running);
  EXPECT_FALSE(HasEnded(running));
}

TEST(WindowsProcess, MissingProgramGivesZero) {
  // A path to a program that does not exist and an empty command line both give pid 0 rather than
  // an exception.
  EXPECT_EQ(StartHidden("C:\\no such folder\\driver.exe --port=1"), 0);
  EXPECT_EQ(StartHidden(""), 0);
}

}  // namespace
}  // namespace tarnvex::process
