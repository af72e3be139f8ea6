// Large replies end to end: action 2 (document.documentElement.outerHTML)
// and action 1 "source" on pages of several sizes, each run as the built
// program beside its floor (bench/devtools_floor.c, bench/webdriver_floor.c:
// the same exchange in a minimal C client that decodes the value and writes
// the same response file), alternating so both meet the same load. Reports
// the median wall time of each, their ratio, and the program's own peak
// resident set (its chromedriver not counted, taken from a run that
// answered) against the size of the reply the floor read and the limit of
// twice that plus 8 MB; every response must be the floor's, byte for byte.
//
//   large_reply_bench [runs, default 5] [page sizes in MB, default 1 10]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_stats.h"
#include "tests/support/browser.h"
#include "tests/support/run_program.h"

namespace {

using tarnvex::bench::Percentile;
using tarnvex::bench::RunTimed;
using namespace tarnvex::testing;

// A page of about `mb` megabytes: paragraphs with quotes, a backslash, a
// tab and text beyond ASCII, which every layer escapes.
std::string Page(int mb) {
  const std::string piece = "<p class=\"x\">caf\xc3\xa9 \"quoted\" \\ \ttext \xe4\xb8\xad</p>\n";
  std::string page = "<!doctype html><meta charset=utf-8><title>large</title><body>";
  const size_t size = static_cast<size_t>(mb) << 20;
  page.reserve(size + piece.size());
  while (page.size() < size) page += piece;
  return page;
}

// The response's value: what the program and its floor must agree on (the
// floor gives the server's process id, or 0, as drv_pid).
std::string ValueOf(const std::string& response) { return response.substr(0, response.rfind(",\"drv_pid\":")); }

// The size of the reply a floor read, from its "reply <bytes>" line.
size_t ReplyBytes(const std::string& floor_output) {
  return floor_output.starts_with("reply ") ? std::stoull(floor_output.substr(6)) : 0;
}

struct Row {
  const char* action;
  std::vector<std::string> floor;  // its command line, the output path last
  std::string request;
};

void Bench(int runs, const std::vector<int>& sizes) {
  TempDir dir;
  FixtureServer site;
  for (int mb : sizes) site.Add("/page" + std::to_string(mb) + ".html", Page(mb));
  Browser browser;
  const std::string port = std::to_string(browser.port());
  const std::string response = dir.File("response.json");
  const std::string floor_output = dir.File("floor.json");
  const std::string floor_said = dir.File("floor.txt");  // its standard output
  const auto request = [&](int api, const std::string& members) {
    return Request(api, browser.port(), members, response, "bench");
  };
  std::printf("%d runs each, alternating with the floor; machine: %u cores\n", runs,
              std::thread::hardware_concurrency());
  std::printf("%-9s %7s %9s %10s %10s %7s %13s %8s %9s %7s\n", "action", "page MB", "reply MB", "median ms", "floor ms",
              "ratio", "own peak MB", "x reply", "limit MB", "failed");
  for (int mb : sizes) {
    const std::string url = site.Url("/page" + std::to_string(mb) + ".html");
    WriteFile(dir.File("navigate.json"), request(4, ",\"args\":\"" + url + "\""));
    RunTimed({TARNVEX_BINARY, dir.File("navigate.json")});
    const bool loaded = WaitUntil(
        [&] {
          WriteFile(dir.File("state.json"), request(3, ""));
          RunTimed({TARNVEX_BINARY, dir.File("state.json")});
          const std::string state = ReadFile(response);
          return state.find("page" + std::to_string(mb)) != std::string::npos &&
                 state.find("complete") != std::string::npos;
        },
        120000);
    if (!loaded) throw std::runtime_error("the page of " + std::to_string(mb) + " MB did not load");

    // After a large reply the page's renderer stays busy for a while (seconds
    // at 100 MB), and a session attached meanwhile waits for it: each timed
    // run starts once the page answers a page-state run promptly again, so
    // that neither run pays for the one before.
    const auto settle = [&] {
      WriteFile(dir.File("state.json"), request(3, ""));
      WaitUntil([&] { return RunTimed({TARNVEX_BINARY, dir.File("state.json")}).ms < 50; }, 60000);
    };
    const Row rows[] = {
        {"2 outer",
         {TARNVEX_DEVTOOLS_FLOOR, port, "document.documentElement.outerHTML", floor_output},
         request(2, R"(,"args":"document.documentElement.outerHTML")")},
        {"1 source",
         {TARNVEX_WEBDRIVER_FLOOR, "/usr/bin/chromedriver", port, floor_output},
         request(1, R"(,"function":"source","chrome":"/usr/bin/chromium")")},
    };
    for (const Row& row : rows) {
      std::vector<double> times;
      std::vector<double> floor_times;
      int failed = 0;
      size_t reply_bytes = 0;
      const auto answered = [&] {
        const std::string ours = ReadFile(response);
        return ours.size() >= 100 && ValueOf(ours) == ValueOf(ReadFile(floor_output));
      };
      for (int i = 0; i < runs; ++i) {
        std::remove(floor_output.c_str());
        settle();
        floor_times.push_back(RunTimed(row.floor, floor_said).ms);
        reply_bytes = std::max(reply_bytes, ReplyBytes(ReadFile(floor_said)));
        WriteFile(dir.File("request.json"), row.request);
        settle();
        times.push_back(RunTimed({TARNVEX_BINARY, dir.File("request.json")}).ms);
        if (!answered()) ++failed;
      }
      // The peak of a run that answered: one that gave up never held the reply.
      long peak_kb = 0;
      for (int attempt = 0; attempt < 3 && peak_kb == 0; ++attempt) {
        WriteFile(dir.File("request.json"), row.request);
        settle();
        const long kb = tarnvex::bench::OwnPeakKb({TARNVEX_BINARY, dir.File("request.json")});
        if (answered()) peak_kb = kb;
      }
      const double median = Percentile(times, 0.5);
      const double floor = Percentile(floor_times, 0.5);
      const double reply_mb = static_cast<double>(reply_bytes) / (1 << 20);
      const double peak_mb = peak_kb / 1024.0;
      std::printf("%-9s %7d %9.2f %10.1f %10.1f %6.2fx %13.1f %7.2fx %9.1f %7d\n", row.action, mb, reply_mb, median,
                  floor, median / floor, peak_mb, peak_mb / reply_mb, 2 * reply_mb + 8, failed);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::max(1, std::atoi(argv[i])));
  if (sizes.empty()) sizes = {1, 10};
  try {
    Bench(runs, sizes);  // the browser and the fixture server end with it
  } catch (const std::exception& error) {
    std::fprintf(stderr, "large_reply_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
