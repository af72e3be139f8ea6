// Faults around a run: the browser or the WebDriver server killed while an
// action talks to it, and request or response paths that cannot be used.
// Nothing may crash or hang: exit code 0 within the program's limit, and the
// response file (when there is one) in a complete state.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "json/json_document.h"
#include "platform/exception.h"
#include "tests/support/browser.h"
#include "tests/support/case_name.h"
#include "tests/support/process.h"
#include "tests/support/run_program.h"

namespace tarnvex::testing {
namespace {

constexpr double kRunLimitSeconds = 15 + 10;  // the body's 15 s and slack for a loaded machine

// The runner itself fails the test when a process of the run outlived it.
void ExpectCleanEnd(const ProgramRun& run) {
  EXPECT_FALSE(run.killed_at_deadline);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_LT(run.seconds, kRunLimitSeconds);
}

// A complete response document of the value or status shape.
void ExpectCompleteResponse(const std::string& text) {
  json::TJsonObject response;
  ASSERT_NO_THROW(response.FromUtf8JSON(text)) << text;
  EXPECT_TRUE(response.Contains("value")) << text;
  EXPECT_TRUE(response.Contains("drv_pid") || response.Contains("status")) << text;
}

TEST(PathFaults, ReadOnlyResponseFileIsReplacedWholeWithoutTemporaryFiles) {
  TempDir dir;
  const std::string log = dir.File("response.json");
  WriteFile(log, "old contents");
  chmod(log.c_str(), 0444);
  RefusingPort nobody;
  const ProgramRun run = RunRequest(dir, Request(3, nobody.port(), "", log, "p1"));
  ExpectCleanEnd(run);
  EXPECT_EQ(ReadFile(log), kPageStatePlaceholder);
  EXPECT_TRUE(TemporaryFilesBeside(log).empty());
}

TEST(PathFaults, RequestDeletedByAnotherProcessAroundTheReadNeverCrashes) {
  TempDir dir;
  std::mt19937 random(12345);
  RefusingPort nobody;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const std::string request = dir.File("request.json");
    WriteFile(request, Request(4, nobody.port(), ",\"args\":\"http://127.0.0.1:1/\"", dir.File("response.json"), "p1"));
    const int delay_us = static_cast<int>(random() % 4000);
    std::thread deleter([&] {
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
      unlink(request.c_str());
    });
    const ProgramRun run = RunProgram({request});
    deleter.join();
    ExpectCleanEnd(run);
    // Either the run read the request (and wrote its placeholder) or it found
    // nothing, or the read failed with one console line.
    if (!run.output.empty()) {
      EXPECT_EQ(run.output.back(), '\n') << run.output;
    }
    if (PathExists(dir.File("response.json"))) ExpectCompleteResponse(ReadFile(dir.File("response.json")));
    unlink(dir.File("response.json").c_str());
  }
}

using Clock = std::chrono::steady_clock;

// Kills the process when `ready` holds (checked every 10 ms), after
// `delay_ms`; `killed_at` is when.
std::thread KillWhen(pid_t pid, std::function<bool()> ready, int delay_ms, Clock::time_point& killed_at) {
  return std::thread([pid, ready = std::move(ready), delay_ms, &killed_at] {
    WaitUntil(ready, 20000);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    killed_at = Clock::now();
    kill(pid, SIGKILL);
  });
}

struct BrowserKill {
  const char* name;
  int api;
  const char* members;
  int delay_ms;  // after the placeholder appeared
};

// Action 2's expression keeps the page busy, so its kill lands while the
// worker waits for the reply; the others are killed at two moments.
const BrowserKill kBrowserKills[] = {
    {"EvaluateWaitingForTheReply", 2,
     R"js(,"args":"(()=>{const t=Date.now();while(Date.now()-t<8000){}return 1})()")js", 500},
    {"PageStateEarly", 3, "", 0},
    {"PageStateLater", 3, "", 40},
    {"NavigateEarly", 4, R"(,"args":"about:blank")", 0},
    {"NavigateNewTabLater", 4, R"(,"args":"about:blank","click":true)", 20},
    {"BringToFrontEarly", 5, R"(,"args":"NOSUCHTAB")", 0},
    {"CloseLater", 5, R"(,"args":"NOSUCHTAB","click":true)", 20},
};

class BrowserKilledTest : public ::testing::TestWithParam<BrowserKill> {};

TEST_P(BrowserKilledTest, RunEndsCleanlyWithACompleteResponse) {
  const BrowserKill& c = GetParam();
  Browser browser;
  TempDir dir;
  const std::string log = dir.File("response.json");
  Clock::time_point killed_at;
  std::thread killer = KillWhen(
      browser.pid(), [&] { return PathExists(log); }, c.delay_ms, killed_at);
  const ProgramRun run = RunRequest(dir, Request(c.api, browser.port(), c.members, log, "p1"));
  const Clock::time_point ended = Clock::now();
  killer.join();
  browser.Kill();
  ExpectCleanEnd(run);
  EXPECT_EQ(run.output, "");
  ASSERT_TRUE(PathExists(log));
  ExpectCompleteResponse(ReadFile(log));
  if (c.api == 2) {
    EXPECT_EQ(ReadFile(log), R"({"value":"","drv_pid":0})");
    // The wait for the reply ends with the connection, not 6 s later.
    EXPECT_LT(ended - killed_at, std::chrono::seconds(2));
  }
}

INSTANTIATE_TEST_SUITE_P(Moments, BrowserKilledTest, ::testing::ValuesIn(kBrowserKills), CaseName());

// The placeholder of action 1 names the WebDriver server's process; killing
// it while the function runs must still give the final response.
TEST(ChromedriverKilledTest, RunEndsCleanlyWithTheFinalResponse) {
  Browser browser;
  TempDir dir;
  const std::string log = dir.File("response.json");
  std::atomic<pid_t> server{0};
  // Every state of the file the killer sees must be a whole document.
  std::vector<std::string> unreadable;
  std::thread killer([&] {
    WaitUntil(
        [&] {
          if (!PathExists(log)) return false;
          const std::string text = ReadFile(log);
          json::TJsonObject placeholder;
          try {
            placeholder.FromUtf8JSON(text);
          } catch (const Exception& error) {
            unreadable.push_back(text + " (" + error.what() + ")");
            return false;
          }
          server = placeholder.GetInt("drv_pid");
          return server != 0;
        },
        20000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    if (server != 0) kill(server, SIGKILL);
  });
  const std::string script = "const t=Date.now();while(Date.now()-t<6000){}";
  const ProgramRun run = RunRequest(dir, Request(1, browser.port(),
                                                 ",\"function\":\"ExecuteScript\",\"args\":" + JsonQuote(script) +
                                                     ",\"chrome\":\"/usr/bin/chromium\"",
                                                 log, "p1"));
  killer.join();
  EXPECT_EQ(unreadable, std::vector<std::string>{});
  ExpectCleanEnd(run);
  EXPECT_EQ(run.output, "");
  ASSERT_NE(server.load(), 0);
  EXPECT_FALSE(ProcessAlive(server));
  ExpectCompleteResponse(ReadFile(log));
  EXPECT_NE(ReadFile(log).find("\"drv_pid\":" + std::to_string(server.load())), std::string::npos) << ReadFile(log);
}

}  // namespace
}  // namespace tarnvex::testing
