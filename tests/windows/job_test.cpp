// A manager's job that refuses ours (jobs nest only when neither limits the
// user interface), modelled: wine nests every job. The driver is started
// again outside that job where it lets children leave, else kept and still
// ended by this program's own end.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/process.h"
#include "platform/win32/job_calls.h"
#include "tests/support/system.h"

namespace tarnvex::process {
namespace {

using tarnvex::testing::ProcessAlive;
using tarnvex::testing::WaitUntil;

constexpr char kServer[] = "C:\\windows\\system32\\ping.exe -n 30 127.0.0.1";

// The modelled system: how many assignments the caller's job refuses, and
// whether it lets children leave. Every process offered to our job is kept
// (a duplicate handle) to see what became of it.
struct Model {
  static inline int refusals = 0;
  static inline bool breakaway = false;
  static inline std::vector<HANDLE> offered;

  static BOOL WINAPI Assign(HANDLE job, HANDLE process) {
    HANDLE kept = nullptr;
    DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &kept, 0, FALSE, DUPLICATE_SAME_ACCESS);
    offered.push_back(kept);
    if (refusals > 0) {
      --refusals;
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    return AssignProcessToJobObject(job, process);
  }
  static BOOL WINAPI Query(HANDLE, JOBOBJECTINFOCLASS, void* info, DWORD, DWORD*) {
    auto* limits = static_cast<JOBOBJECT_EXTENDED_LIMIT_INFORMATION*>(info);
    *limits = {};
    limits->BasicLimitInformation.LimitFlags = breakaway ? JOB_OBJECT_LIMIT_BREAKAWAY_OK : 0;
    return TRUE;
  }
};

class CallersJob : public ::testing::Test {
 protected:
  void SetUp() override {
    Model::offered.clear();
    TheJobCalls() = {Model::Assign, Model::Query};
  }
  void TearDown() override {
    TheJobCalls() = {};
    for (const HANDLE process : Model::offered) CloseHandle(process);
  }
};

bool InAnyJob(HANDLE process) {
  BOOL in = FALSE;
  return IsProcessInJob(process, nullptr, &in) && in;
}

bool Ended(HANDLE process) { return WaitForSingleObject(process, 5000) == WAIT_OBJECT_0; }

TEST_F(CallersJob, ADriverRefusedOnceIsStartedAgainOutsideAJobThatLetsItLeave) {
  Model::refusals = 1;
  Model::breakaway = true;
  const ProcessId pid = StartHidden(kServer);
  ASSERT_NE(pid, 0);
  ASSERT_EQ(Model::offered.size(), 2u);
  EXPECT_TRUE(Ended(Model::offered[0]));  // the refused one never ran on
  EXPECT_EQ(GetProcessId(Model::offered[1]), static_cast<DWORD>(pid));
  EXPECT_TRUE(InAnyJob(Model::offered[1]));  // ours: wine runs this test in none
  Terminate(pid);
  EXPECT_TRUE(Ended(Model::offered[1]));
}

TEST_F(CallersJob, ADriverNoJobOfOursTakesRunsAndIsEndedByTheProgramsEnd) {
  struct Case {
    bool breakaway;
    size_t offered;
  };
  // Without breakaway it is offered once; with it, the second start is
  // refused too and ended, and the first is kept.
  for (const Case c : {Case{false, 1}, Case{true, 2}}) {
    Model::offered.clear();
    Model::refusals = 2;
    Model::breakaway = c.breakaway;
    const ProcessId pid = StartHidden(kServer);
    ASSERT_NE(pid, 0) << c.breakaway;
    ASSERT_EQ(Model::offered.size(), c.offered) << c.breakaway;
    EXPECT_EQ(GetProcessId(Model::offered[0]), static_cast<DWORD>(pid)) << c.breakaway;
    if (c.offered == 2) {
      EXPECT_TRUE(Ended(Model::offered[1]));
    }
    EXPECT_FALSE(InAnyJob(Model::offered[0])) << c.breakaway;
    EXPECT_FALSE(HasEnded(pid)) << c.breakaway;
  }
  TerminateAllStarted();
  for (size_t i = 0; i < Model::offered.size(); ++i) EXPECT_TRUE(Ended(Model::offered[i])) << i;
  EXPECT_TRUE(WaitUntil([&] { return !ProcessAlive(GetProcessId(Model::offered[0])); }));
}

}  // namespace
}  // namespace tarnvex::process
