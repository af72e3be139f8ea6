// Action 1 "source" end to end: the built program is run the way a manager
// runs it, against a local headless Chromium showing a small page; each run
// starts its own chromedriver and attaches a session. Reports median and p95
// wall time of the whole process (a blocking wait) beside the floor: a
// minimal C client (bench/webdriver_floor.c) doing the same job, run the same
// way, alternating with the program's runs so both meet the same load; and
// its peak resident set size, with and without its chromedriver (the latter
// sampled in runs of their own). Then the same steps timed one by one in this
// process to show where the time goes, then "source" on a page whose one
// image never arrives, and on a port where nothing listens.
//
//   action1_bench [runs, default 100] [program, default the built TarnvexApi]
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/action1_browser_probe.h"
#include "app/action1_selenium_chrome_thread.h"
#include "app/action1_window_state.h"
#include "app/target_discovery.h"
#include "bench/bench_stats.h"
#include "tests/support/browser.h"
#include "tests/support/loopback.h"
#include "tests/support/scripted_server.h"
#include "webdriver/chrome_driver.h"

namespace {

using Clock = std::chrono::steady_clock;
using tarnvex::bench::Percentile;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The program the runs time: the built one unless the command line names
// another (an older build, for a before-and-after in one sitting).
std::string program_path = TARNVEX_BINARY;

tarnvex::bench::TimedRun RunProgram(const std::string& request_path) {
  return tarnvex::bench::RunTimed({program_path, request_path});
}

// The program's own peak, without its chromedriver.
long OwnPeakKb(const std::string& request_path) { return tarnvex::bench::OwnPeakKb({program_path, request_path}); }

// The worker's steps, timed in this process.
void TimeSteps(int browser_port, int rounds) {
  const char* names[] = {
      "first page (/json/list)", "crash look (beside start)", "window read (beside start)", "start chromedriver",
      "until /status answers",   "new session (eager)",       "current window (no switch)", "page source",
      "terminate server"};
  constexpr int kSteps = 9;
  std::vector<std::vector<double>> times(kSteps);
  for (int round = 0; round < rounds; ++round) {
    tarnvex::webdriver::TChromeDriver driver;
    driver.SetPort(tarnvex::testing::FreePort());
    driver.SetPageLoadStrategy("eager");
    std::string page_id;
    const std::function<void()> steps[kSteps] = {
        [&] { tarnvex::app::FindFirstPageId(browser_port, page_id); },
        [&] { tarnvex::app::LookForCrash(browser_port, page_id).get(); },
        [&] { tarnvex::app::ReadPageWindow(browser_port, page_id, Clock::now() + std::chrono::seconds(5)).get(); },
        [&] { driver.StartDriver("/usr/bin/chromedriver", ""); },
        [&] { driver.WaitForServer(5000); },
        [&] { driver.NewSession(tarnvex::app::DebuggerAddress(browser_port)); },
        [&] { tarnvex::app::SelectPage(driver, page_id, /*show=*/false); },
        [&] { driver.GetDocument(); },
        [&] { driver.TerminateWebDriver(); },
    };
    for (int step = 0; step < kSteps; ++step) {
      const Clock::time_point start = Clock::now();
      steps[step]();
      times[step].push_back(MsSince(start));
    }
  }
  std::printf("\nsteps in process, median of %d rounds (ms):\n", rounds);
  for (int step = 0; step < kSteps; ++step) {
    std::printf("  %-26s %7.1f\n", names[step], Percentile(times[step], 0.5));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  if (argc > 2) program_path = argv[2];
  tarnvex::testing::TempDir dir;
  tarnvex::testing::Browser browser;
  const int port = browser.port();

  const std::string request = dir.File("request.json");
  const std::string response = dir.File("response.json");
  auto write_request = [&](const std::string& function, const std::string& args) {
    std::ofstream(request) << "{\"api\":1,\"profileId\":\"bench\",\"port\":" << port << ",\"function\":\"" << function
                           << "\",\"args\":\"" << args << "\",\"chrome\":\"/usr/bin/chromium\",\"logfile\":\""
                           << response << "\"}";
  };
  // The small page, loaded once; "click" navigates without a prefix.
  write_request("click", "data:text/html,<title>bench</title><p>a small fixture page</p>");
  RunProgram(request);

  std::vector<double> times;
  std::vector<double> floor_times;
  int floor_failed = 0;
  long peak_rss = 0;
  long own_peak = 0;
  const std::string floor_output = dir.File("floor.html");
  const auto run_floor = [&] {
    std::remove(floor_output.c_str());
    floor_times.push_back(
        tarnvex::bench::RunTimed({TARNVEX_FLOOR_BINARY, "/usr/bin/chromedriver", std::to_string(port), floor_output})
            .ms);
    if (tarnvex::testing::ReadFile(floor_output).find("a small fixture page") == std::string::npos) ++floor_failed;
  };
  write_request("source", "");
  RunProgram(request);  // warm-up
  run_floor();
  floor_times.clear();
  floor_failed = 0;
  for (int i = 0; i < runs; ++i) {
    write_request("source", "");
    const tarnvex::bench::TimedRun run = RunProgram(request);
    times.push_back(run.ms);
    peak_rss = std::max(peak_rss, run.max_rss_kb);
    run_floor();
  }
  for (int i = 0; i < 10; ++i) {
    write_request("source", "");
    own_peak = std::max(own_peak, OwnPeakKb(request));
  }
  const std::string last = tarnvex::testing::ReadFile(response);
  std::printf(
      "action 1 \"source\", %d runs: median %.1f ms, p95 %.1f ms, peak RSS %.1f MB "
      "(TarnvexApi alone %.1f MB; the rest is its chromedriver)\n",
      runs, Percentile(times, 0.5), Percentile(times, 0.95), peak_rss / 1024.0, own_peak / 1024.0);
  std::printf("floor (bench/webdriver_floor.c), alternating: median %.1f ms, p95 %.1f ms, %d failed; ratio %.2f\n",
              Percentile(floor_times, 0.5), Percentile(floor_times, 0.95), floor_failed,
              Percentile(times, 0.5) / Percentile(floor_times, 0.5));
  std::printf("last response: %.120s\n", last.c_str());

  TimeSteps(port, std::min(runs, 20));

  // The page has rendered ("interactive") while its image request is taken
  // and never answered; it is opened through action 4, which does not wait.
  tarnvex::testing::ScriptedServer never([](tarnvex::testing::PeerConnection& peer) { peer.WaitForPeerClose(600000); });
  tarnvex::testing::FixtureServer site;
  site.Add("/hung.html", "<title>hung</title><p>an image that never loads</p><img src='http://127.0.0.1:" +
                             std::to_string(never.port()) + "/pixel.png'>");
  std::ofstream(request) << "{\"api\":4,\"profileId\":\"bench\",\"port\":" << port << ",\"args\":\""
                         << site.Url("/hung.html") << "\",\"logfile\":\"" << response << "\"}";
  RunProgram(request);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto median_of = [&](int browser_port, int count) {
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
      std::ofstream(request) << "{\"api\":1,\"profileId\":\"bench\",\"port\":" << browser_port
                             << ",\"function\":\"source\",\"chrome\":\"/usr/bin/chromium\",\"logfile\":\"" << response
                             << "\"}";
      ms.push_back(RunProgram(request).ms);
    }
    return ms;
  };
  const std::vector<double> hung = median_of(port, std::min(runs, 20));
  std::printf("\n\"source\", image never loads, %zu runs: median %.1f ms, p95 %.1f ms\n", hung.size(),
              Percentile(hung, 0.5), Percentile(hung, 0.95));
  std::printf("last response: %.120s\n", tarnvex::testing::ReadFile(response).c_str());
  const std::vector<double> closed = median_of(tarnvex::testing::RefusingPort().port(), std::min(runs, 20));
  std::printf("\"source\", nothing listens on the port, %zu runs: median %.1f ms, p95 %.1f ms\n", closed.size(),
              Percentile(closed, 0.5), Percentile(closed, 0.95));
}
