// End-to-end timing of the DevTools actions 2 to 5: each is run as the built
// program, the way a manager runs it, against a local headless Chromium that
// shows a loaded fixture page. Reports median and p95 wall time of the whole
// process and its peak resident set size, and beside each action the floor:
// a minimal C client (bench/devtools_floor.c) doing action 2's exchange, run
// the same way, alternating with the action's runs so both meet the same load.
// The floor of action 3 sends its three evaluations. "2 evaluate, traced"
// is action 2 with TARNVEX_TRACE on: the trace's cost.
//
//   actions_bench [runs per action, default 60]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_stats.h"
#include "tests/support/browser.h"
#include "tests/support/run_program.h"

namespace {

using tarnvex::bench::Percentile;
using tarnvex::bench::RunProgramTimed;
using tarnvex::bench::RunTimed;
using tarnvex::bench::TimedRun;
using namespace tarnvex::testing;

struct Sample {
  TimedRun run;
  std::string response;
};

Sample TimedRequest(const TempDir& dir, const std::string& request) {
  const std::string response_path = dir.File("response.json");
  std::remove(response_path.c_str());
  WriteFile(dir.File("request.json"), request);
  const TimedRun run = RunProgramTimed(dir.File("request.json"));
  return {run, ReadFile(response_path)};
}

void Bench(int runs) {
  TempDir dir;
  FixtureServer site;
  site.Add("/index.html",
           "<!doctype html><title>Bench page</title><h1>Bench</h1><p>" + std::string(2000, 'x') + "</p>\n");
  const std::string page = site.Url("/index.html");
  Browser browser;

  const auto request = [&](int api, const std::string& members) {
    return tarnvex::testing::Request(api, browser.port(), members, dir.File("response.json"), "bench");
  };
  const std::string navigate = request(4, ",\"args\":\"" + page + "\"");
  // Every timed run starts on a loaded page: after a navigation the next run
  // waits (untimed) until the page has loaded again.
  const auto wait_for_load = [&] {
    const bool loaded = WaitUntil(
        [&] {
          return TimedRequest(dir, request(2, R"(,"args":"document.readyState")")).response ==
                 R"({"value":"complete","drv_pid":0})";
        },
        30000);
    if (!loaded) throw std::runtime_error("the fixture page did not load");
  };
  TimedRequest(dir, navigate);
  wait_for_load();

  // The floor's run: true when it brought the page's title back.
  const std::string floor_output = dir.File("floor.txt");
  const auto run_floor = [&](int commands, std::vector<double>& times) {
    std::remove(floor_output.c_str());
    times.push_back(RunTimed({TARNVEX_FLOOR_BINARY, std::to_string(browser.port()), "document.title", floor_output,
                              std::to_string(commands)})
                        .ms);
    return ReadFile(floor_output).find("Bench page") != std::string::npos;
  };

  struct Action {
    const char* name;
    std::string request;
    const char* expected_start;  // a response that shows the action's own result
    bool changes_page;
    int floor_commands;
    bool traced = false;
  };
  const Action actions[] = {
      {"2 evaluate", request(2, R"(,"args":"document.title")"), R"({"value":"Bench page")", false, 1},
      {"2 evaluate, traced", request(2, R"(,"args":"document.title")"), R"({"value":"Bench page")", false, 1, true},
      {"3 page state", request(3, ""), R"({"value":"{\"success\":true)", false, 3},
      {"5 bring to front", request(5, ""), R"({"status":"OK")", false, 1},
      {"4 navigate", navigate, R"({"value":"")", true, 1},
  };
  std::printf("%d runs per action; machine: %u cores\n", runs, std::thread::hardware_concurrency());
  std::printf("%-18s %10s %10s %10s %12s %10s %7s %8s\n", "action", "median ms", "p95 ms", "max ms", "peak RSS MB",
              "floor ms", "ratio", "failed");
  for (const Action& action : actions) {
    std::vector<double> times;
    std::vector<double> floor_times;
    long rss_kb = 0;
    int failed = 0;
    for (int i = 0; i < runs; ++i) {
      if (!run_floor(action.floor_commands, floor_times)) ++failed;
      if (action.traced) ::setenv("TARNVEX_TRACE", dir.File("trace.log").c_str(), 1);
      const Sample sample = TimedRequest(dir, action.request);
      ::unsetenv("TARNVEX_TRACE");
      times.push_back(sample.run.ms);
      rss_kb = std::max(rss_kb, sample.run.max_rss_kb);
      if (sample.response.rfind(action.expected_start, 0) != 0) ++failed;
      if (action.changes_page) wait_for_load();
    }
    const double median = Percentile(times, 0.5);
    const double floor = Percentile(floor_times, 0.5);
    std::printf("%-18s %10.1f %10.1f %10.1f %12.2f %10.1f %6.2fx %8d\n", action.name, median, Percentile(times, 0.95),
                *std::max_element(times.begin(), times.end()), rss_kb / 1024.0, floor, median / floor, failed);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  try {
    Bench(runs);  // the browser and the fixture server end with it
  } catch (const std::exception& error) {
    std::fprintf(stderr, "actions_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
