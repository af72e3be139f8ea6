// Many runs at once, as a manager with several profiles starts them: each
// must give its own correct response, and none may leave a process or a
// temporary file behind. Actions 4 and 5 close their connection soon after
// sending, so hundreds of their runs, one after another and in parallel,
// show that every navigation and every close still reaches the browser.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "json/json_document.h"
#include "tests/support/browser.h"
#include "tests/support/process.h"
#include "tests/support/run_program.h"

namespace tarnvex::testing {
namespace {

struct ParallelRun {
  std::string request;
  std::unique_ptr<TempDir> dir = std::make_unique<TempDir>();
  ProgramRun result;
};

// Starts every run on a thread of its own and waits for all of them.
void RunAll(std::vector<ParallelRun>& runs) {
  std::vector<std::thread> threads;
  for (ParallelRun& run : runs) {
    threads.emplace_back([&run] { run.result = RunRequest(*run.dir, run.request); });
  }
  for (std::thread& thread : threads) thread.join();
}

std::string ValueOf(const std::string& response) {
  json::TJsonObject document;
  document.FromUtf8JSON(response);
  return document.GetString("value");
}

void ExpectCleanRun(const ParallelRun& run) {
  EXPECT_EQ(run.result.exit_code, 0);
  EXPECT_FALSE(run.result.killed_at_deadline);
  EXPECT_EQ(run.result.output, "");
  EXPECT_TRUE(TemporaryFilesBeside(run.dir->File("response.json")).empty());
  EXPECT_FALSE(PathExists(run.dir->File("request.json")));
}

TEST(ParallelRuns, ThirtyTwoEvaluateAndPageStateRunsAgainstOneBrowser) {
  FixtureServer fixtures;
  fixtures.Add("/p.html", "<!doctype html><title>Parallel</title><p>x</p>");
  Browser browser;
  const std::string page = fixtures.Url("/p.html");
  ASSERT_EQ(RunRequest(TempDir(), Request(4, browser.port(), ",\"args\":" + JsonQuote(page), "")).exit_code, 0);
  ASSERT_TRUE(WaitUntil([&] { return browser.ListTargets().find(page) != std::string::npos; }));
  ASSERT_TRUE(WaitUntil([&] {
    TempDir probe;
    const ProgramRun run = RunRequest(probe, Request(2, browser.port(), R"(,"args":"document.readyState")"));
    return run.response && ValueOf(*run.response) == "complete";
  }));

  std::vector<ParallelRun> runs(32);
  for (size_t i = 0; i < runs.size(); ++i) {
    const std::string profile = "p" + std::to_string(i);
    runs[i].request =
        i % 2 ? Request(3, browser.port(), "", "@LOG@", profile)
              : Request(2, browser.port(), R"(,"args":")" + std::to_string(i) + R"(*1000+7")", "@LOG@", profile);
  }
  RunAll(runs);
  std::string escaped_page;  // the page-state text escapes "/" as well
  for (const char c : page) escaped_page += c == '/' ? std::string("\\/") : std::string(1, c);
  const std::string page_state =
      R"({"success":true,"title":"Parallel","baseURI":")" + escaped_page + R"(","ReadyState":"complete"})";
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(runs[i].request);
    ExpectCleanRun(runs[i]);
    const std::string response = ReadFile(runs[i].dir->File("response.json"));
    EXPECT_EQ(ValueOf(response), i % 2 ? page_state : std::to_string(i * 1000 + 7)) << response;
  }
}

// The fixture page of navigation number `i`.
std::string StressPath(int i) { return "/n" + std::to_string(i) + ".html"; }

// The browser's state is waited for generously: a loaded CI machine may take
// seconds to open or close a batch of tabs.
constexpr int kBrowserWaitMs = 20000;

// The id of the page the browser shows at `url`, once it lists it.
std::optional<std::string> PageAt(const Browser& browser, const std::string& url) {
  std::optional<std::string> id;
  WaitUntil(
      [&] {
        for (const Target& page : browser.Pages()) {
          if (page.url == url) id = page.id;
        }
        return id.has_value();
      },
      kBrowserWaitMs);
  return id;
}

// The URLs of the browser's pages, for failure messages.
std::string PageUrls(const Browser& browser) {
  std::string urls;
  for (const Target& page : browser.Pages()) urls += page.url + "\n";
  return urls;
}

// 200 runs of each action.
constexpr int kSequentialRuns = 104;
constexpr int kBatches = 12;
constexpr int kBatchSize = 8;

TEST(StressRuns, EveryNavigationAndEveryCloseHappens) {
  FixtureServer fixtures;
  for (int i = 0; i < kSequentialRuns + kBatches * kBatchSize; ++i) {
    fixtures.Add(StressPath(i), "<!doctype html><title>" + std::to_string(i) + "</title>");
  }
  Browser browser;
  const std::string ok = R"({"status":"OK","value":"p"})";

  // One after another: the first page navigates, and a fresh tab is closed.
  for (int i = 0; i < kSequentialRuns; ++i) {
    SCOPED_TRACE(i);
    const ProgramRun navigate =
        RunRequest(TempDir(), Request(4, browser.port(), ",\"args\":" + JsonQuote(fixtures.Url(StressPath(i))), ""));
    ASSERT_EQ(navigate.exit_code, 0);
    ASSERT_TRUE(WaitUntil([&] { return fixtures.Hits(StressPath(i)) >= 1; }, kBrowserWaitMs)) << "navigation lost";
    json::TJsonObject tab;
    tab.FromUtf8JSON(browser.NewTab("about:blank"));
    const std::string id = tab.GetString("id");
    TempDir dir;
    const ProgramRun close =
        RunRequest(dir, Request(5, browser.port(), ",\"args\":" + JsonQuote(id) + ",\"click\":true"));
    ASSERT_EQ(close.response, ok);
    ASSERT_TRUE(WaitUntil([&] { return !browser.HasPage(id); }, kBrowserWaitMs)) << "close lost";
  }

  // In parallel: a batch of new-tab navigations, then the batch's tabs
  // closed all at once.
  for (int batch = 0; batch < kBatches; ++batch) {
    SCOPED_TRACE(batch);
    std::vector<ParallelRun> runs(kBatchSize);
    for (int k = 0; k < kBatchSize; ++k) {
      const std::string url = fixtures.Url(StressPath(kSequentialRuns + batch * kBatchSize + k));
      runs[k].request = Request(4, browser.port(), ",\"args\":" + JsonQuote(url) + ",\"click\":true");
    }
    RunAll(runs);
    std::vector<ParallelRun> closes(kBatchSize);
    for (int k = 0; k < kBatchSize; ++k) {
      ExpectCleanRun(runs[k]);
      const std::string url = fixtures.Url(StressPath(kSequentialRuns + batch * kBatchSize + k));
      const std::optional<std::string> id = PageAt(browser, url);
      ASSERT_TRUE(id) << "navigation lost: " << url << "; pages:\n" << PageUrls(browser);
      closes[k].request = Request(5, browser.port(), ",\"args\":" + JsonQuote(*id) + ",\"click\":true");
    }
    RunAll(closes);
    for (const ParallelRun& close : closes) {
      ExpectCleanRun(close);
      EXPECT_EQ(close.result.response, ok);
    }
    ASSERT_TRUE(WaitUntil([&] { return browser.Pages().size() == 1; }, kBrowserWaitMs)) << "close lost; pages:\n"
                                                                                        << PageUrls(browser);
  }
}

TEST(ParallelRuns, EightWebDriverRunsEachWithItsOwnServer) {
  Browser browser;
  std::vector<ParallelRun> runs(8);
  for (ParallelRun& run : runs) {
    run.request = Request(1, browser.port(), R"(,"function":"source","chrome":"/usr/bin/chromium")");
  }
  RunAll(runs);
  std::vector<std::string> servers;
  for (const ParallelRun& run : runs) {
    ExpectCleanRun(run);
    const std::string response = ReadFile(run.dir->File("response.json"));
    json::TJsonObject document;
    document.FromUtf8JSON(response);
    EXPECT_NE(document.GetString("value").find("<html"), std::string::npos) << response;
    const int server = document.GetInt("drv_pid");
    EXPECT_NE(server, 0) << response;
    EXPECT_FALSE(ProcessAlive(server));
    servers.push_back(std::to_string(server));
  }
  std::sort(servers.begin(), servers.end());
  EXPECT_EQ(std::unique(servers.begin(), servers.end()), servers.end()) << "two runs shared a server";
}

}  // namespace
}  // namespace tarnvex::testing
