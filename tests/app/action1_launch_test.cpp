// The launch half of action 1 that needs no server: the port choice, the
// server path and the debugger address.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/action1_selenium_chrome_thread.h"
#include "platform/process.h"
#include "tests/support/system.h"

namespace tarnvex::app {
namespace {

// An outgoing range above every draw: the draws as they are without one.
constexpr ports::PortRange kClearOfEveryDraw{61024, 65535};

// Scripted draws and probes, with every call recorded.
struct PortScript {
  int draw_value = 0;
  int free_after_probes = 0;  // -1: never free
  std::vector<int> ranges;
  std::vector<int> probed;
  int pauses = 0;

  int Choose() {
    return ChooseDriverPort(
        [this](int n) {
          ranges.push_back(n);
          return draw_value;
        },
        [this](int port) {
          probed.push_back(port);
          return free_after_probes >= 0 && static_cast<int>(probed.size()) > free_after_probes;
        },
        [this] { ++pauses; }, kClearOfEveryDraw);
  }
};

TEST(ChooseDriverPort, TakesAFreeFirstCandidateWithoutPausing) {
  PortScript script;
  script.draw_value = 7;
  EXPECT_EQ(script.Choose(), 1031);
  EXPECT_EQ(script.ranges, std::vector<int>{39515});
  EXPECT_EQ(script.probed, std::vector<int>{1031});
  EXPECT_EQ(script.pauses, 0);
}

TEST(ChooseDriverPort, RedrawsOverTheWiderRangeAfterATakenPort) {
  PortScript script;
  script.free_after_probes = 2;
  EXPECT_EQ(script.Choose(), 1024);
  EXPECT_EQ(script.ranges, (std::vector<int>{39515, 60000, 60000}));
  EXPECT_EQ(script.probed.size(), 3u);
  EXPECT_EQ(script.pauses, 2);
}

TEST(ChooseDriverPort, FallsBackUnprobedAfterAThousandRedraws) {
  PortScript script;
  script.draw_value = 254;
  script.free_after_probes = -1;
  EXPECT_EQ(script.Choose(), 58163 + 254);
  EXPECT_EQ(script.probed.size(), 1001u);
  EXPECT_EQ(script.pauses, 1001);
  ASSERT_EQ(script.ranges.size(), 1003u);  // first, 1001 redraws, fallback
  EXPECT_EQ(script.ranges.front(), 39515);
  EXPECT_EQ(script.ranges[1001], 60000);
  EXPECT_EQ(script.ranges.back(), 255);
}

// No draw lands among the system's outgoing ports, where a connect (the run's
// own /status probe included) can take the server's port first; the fallback
// leaves them where there is room. Each row: the lowest and the highest draw,
// the first candidate, a later one and the fallback.
TEST(ChooseDriverPort, DrawsOutsideTheOutgoingRange) {
  struct Case {
    const char* name;
    ports::PortRange outgoing;
    int first[2];  // lowest draw, highest draw
    int later[2];
    int fallback[2];
  } cases[] = {
      {"clear of every draw", kClearOfEveryDraw, {1024, 40538}, {1024, 61023}, {58163, 58417}},
      {"Linux's default", {32768, 60999}, {1024, 32767}, {1024, 61023}, {32513, 32767}},
      {"Windows' default", {49152, 65535}, {1024, 40538}, {1024, 49151}, {48897, 49151}},
      {"Windows XP's", {1025, 5000}, {1024, 40538}, {1024, 61023}, {58163, 58417}},
      {"low, fallback above", {1100, 58300}, {1024, 1099}, {1024, 61023}, {58301, 58555}},
      {"every port", {1024, 65535}, {1024, 40538}, {1024, 61023}, {58163, 58417}},
  };
  for (const Case& c : cases) {
    for (const int highest : {0, 1}) {
      std::vector<int> probed;
      const int port = ChooseDriverPort([&](int n) { return highest ? n - 1 : 0; },
                                        [&](int candidate) {
                                          probed.push_back(candidate);
                                          return false;
                                        },
                                        [] {}, c.outgoing);
      const std::string row = std::string(c.name) + (highest ? ", highest" : ", lowest");
      ASSERT_GE(probed.size(), 2u) << row;
      EXPECT_EQ(probed.front(), c.first[highest]) << row;
      EXPECT_EQ(probed.back(), c.later[highest]) << row;
      EXPECT_EQ(port, c.fallback[highest]) << row;
    }
  }
}

// Windows rounds a 1 ms pause up to its 15.6 ms tick: a thousand of them
// would outlast the run, so the search keeps to its own budget.
TEST(ChooseDriverPort, EndsWithinItsBudgetWhenEachPauseTakesATick) {
  const auto start = std::chrono::steady_clock::now();
  int pauses = 0;
  const int port = ChooseDriverPort([](int n) { return n - 1; }, [](int) { return false; },
                                    [&pauses] {
                                      ++pauses;
                                      std::this_thread::sleep_for(std::chrono::milliseconds(16));
                                    },
                                    kClearOfEveryDraw);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(port, 58163 + 254);
  EXPECT_LT(pauses, 1000);
  EXPECT_GE(took, std::chrono::milliseconds(1400));
  EXPECT_LT(took, std::chrono::milliseconds(3000));
}

TEST(DriverPathFor, TakesChromedriverFromTheBrowsersFolder) {
  // "chromedriver.exe" on Windows.
  const std::string driver = process::ProgramFileName("chromedriver");
  // "\\" separates folders on Windows only.
  const std::pair<std::string, testing::PerSystem<std::string>> cases[] = {
      {"/usr/bin/chromium", {"/usr/bin/", "/usr/bin/"}},
      {"C:\\Apps\\Browser\\chrome.exe", {"", "C:\\Apps\\Browser\\"}},
      {"/opt/odd\\dir/chrome", {"/opt/odd\\dir/", "/opt/odd\\dir/"}},
      {"/opt/odd/dir\\chrome", {"/opt/odd/", "/opt/odd/dir\\"}},
      {"/chrome", {"/", "/"}},
      {"chrome", {"", ""}},
      {"", {"", ""}},
  };
  for (const auto& [chrome, folder] : cases) EXPECT_EQ(DriverPathFor(chrome), folder.Here() + driver) << chrome;
}

TEST(DebuggerAddress, IsTheQuotedMemberText) {
  EXPECT_EQ(DebuggerAddress(9222), R"("debuggerAddress":"127.0.0.1:9222")");
}

}  // namespace
}  // namespace tarnvex::app
