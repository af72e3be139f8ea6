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
#include "platform/exception.h"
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
constexpr int kBatches = 6;
constexpr int kBatchSize = 16;

// The title of the fixture page of navigation number `i`, once loaded.
std::string StressTitle(int i) { return "page " + std::to_string(i); }

// Whether the browser lists every id with the title `titles` gives it.
bool AllLoaded(const Browser& browser, const std::vector<std::pair<std::string, std::string>>& ids_and_titles) {
  json::TJsonArray list;
  try {
    list.FromUtf8JSON(browser.ListTargets());
  } catch (const Exception&) {
    return false;
  }
  size_t loaded = 0;
  for (int i = 0; i < list.Count(); ++i) {
    const json::TJsonObject* target = list.GetObject(i);
    for (const auto& [id, title] : ids_and_titles) {
      if (target && target->GetString("id") == id && target->GetString("title") == title) ++loaded;
    }
  }
  return loaded == ids_and_titles.size();
}

TEST(StressRuns, EveryNavigationAndEveryCloseHappens) {
  FixtureServer fixtures;
  for (int i = 0; i < kSequentialRuns + 2 * kBatches * kBatchSize; ++i) {
    fixtures.Add(StressPath(i), "<!doctype html><title>" + StressTitle(i) + "</title>");
  }
  const std::string ok = R"({"status":"OK","value":"p"})";

  // One after another: the first page navigates, and a fresh tab is closed.
  {
    Browser browser;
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
  }

  // In parallel, each batch in a fresh browser: new-tab navigations beside
  // closes of loaded tabs, opened by the harness (tabs closed while still in
  // their first navigation: TabRounds in devtools_actions_browser_test.cpp).
  for (int batch = 0; batch < kBatches; ++batch) {
    SCOPED_TRACE(batch);
    Browser browser;
    const int first = kSequentialRuns + 2 * batch * kBatchSize;
    std::vector<std::pair<std::string, std::string>> to_close;
    for (int k = 0; k < kBatchSize; ++k) {
      json::TJsonObject tab;
      tab.FromUtf8JSON(browser.NewTab(fixtures.Url(StressPath(first + kBatchSize + k))));
      to_close.emplace_back(tab.GetString("id"), StressTitle(first + kBatchSize + k));
    }
    ASSERT_TRUE(WaitUntil([&] { return AllLoaded(browser, to_close); }, kBrowserWaitMs)) << PageUrls(browser);
    std::vector<ParallelRun> runs(2 * kBatchSize);
    for (int k = 0; k < kBatchSize; ++k) {
      const std::string url = fixtures.Url(StressPath(first + k));
      runs[2 * k].request = Request(4, browser.port(), ",\"args\":" + JsonQuote(url) + ",\"click\":true");
      runs[2 * k + 1].request =
          Request(5, browser.port(), ",\"args\":" + JsonQuote(to_close[k].first) + ",\"click\":true");
    }
    RunAll(runs);
    for (int k = 0; k < kBatchSize; ++k) {
      ExpectCleanRun(runs[2 * k]);
      ExpectCleanRun(runs[2 * k + 1]);
      EXPECT_EQ(runs[2 * k + 1].result.response, ok);
      const std::string url = fixtures.Url(StressPath(first + k));
      EXPECT_TRUE(PageAt(browser, url)) << "navigation lost: " << url << "; pages:\n" << PageUrls(browser);
      EXPECT_TRUE(WaitUntil([&] { return !browser.HasPage(to_close[k].first); }, kBrowserWaitMs))
          << "close lost; pages:\n"
          << PageUrls(browser);
    }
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
