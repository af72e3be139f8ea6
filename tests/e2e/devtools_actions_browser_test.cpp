// Actions 2 to 5 run as the built program against a real Chromium (headless,
// and for tabs also with windows on a virtual display); the browser is
// inspected afterwards to see that the action happened.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "json/json_document.h"
#include "tests/support/browser.h"
#include "tests/support/ci.h"
#include "tests/support/run_program.h"
#include "tests/support/scripted_server.h"
#include "tests/support/websocket_peer.h"
#include "tests/support/xvfb.h"

namespace tarnvex::testing {
namespace {

class DevToolsActions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixtures_ = std::make_unique<FixtureServer>();
    fixtures_->Add("/title.html", "<!doctype html><title>\xc3\xa9 &quot;q&quot; a/b</title><p>t</p>");
    fixtures_->Add("/a.html", "<!doctype html><title>A</title>");
    fixtures_->Add("/b.html", "<!doctype html><title>B</title>");
  }
  static void TearDownTestSuite() { fixtures_.reset(); }

  // Runs one request against this test's browser; `members` are added to
  // api, profileId, port and logfile.
  ProgramRun Act(int api, const std::string& members, const std::string& logfile = "@LOG@") {
    std::remove(dir_.File("response.json").c_str());
    return RunRequest(dir_, Request(api, browser_.port(), members, logfile));
  }
  ProgramRun Evaluate(const std::string& expression) { return Act(2, ",\"args\":" + JsonQuote(expression)); }
  // The URL of the first page ("" while the browser lists none).
  std::string FirstUrl() const {
    const std::optional<Target> page = browser_.FirstPage();
    return page ? page->url : "";
  }
  // Navigates the first page and waits until the browser lists the URL.
  void Navigate(const std::string& url) {
    Act(4, ",\"args\":" + JsonQuote(url));
    ASSERT_TRUE(WaitUntil([&] { return FirstUrl() == url; })) << browser_.ListTargets();
    ASSERT_TRUE(
        WaitUntil([&] { return Evaluate("document.readyState").response == R"({"value":"complete","drv_pid":0})"; }));
  }

  static std::unique_ptr<FixtureServer> fixtures_;
  TempDir dir_;
  Browser browser_;
};

std::unique_ptr<FixtureServer> DevToolsActions::fixtures_;

TEST_F(DevToolsActions, EvaluateReportsTheValueAsText) {
  const std::pair<std::string, std::string> cases[] = {
      {"1+1", R"({"value":"2","drv_pid":0})"},
      {"null", R"({"value":"","drv_pid":0})"},
      {"document.readyState", R"({"value":"complete","drv_pid":0})"},
      {"'q\"b\\\\s\\nl \xc3\xa9'", "{\"value\":\"q\\\"b\\\\s\\nl \xc3\xa9\",\"drv_pid\":0}"},
  };
  for (const auto& [expression, response] : cases) {
    const ProgramRun run = Evaluate(expression);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.response, response) << expression;
  }
}

TEST_F(DevToolsActions, EvaluateWithoutValueReportsTheWholeReply) {
  const ProgramRun undefined_run = Evaluate("undefined");
  EXPECT_EQ(undefined_run.response,
            R"({"value":"{\"id\":1,\"result\":{\"result\":{\"type\":\"undefined\"}}}","drv_pid":0})");
  const ProgramRun thrown = Evaluate("(() => { throw new Error('boom') })()");
  ASSERT_TRUE(thrown.response);
  EXPECT_EQ(thrown.response->rfind(R"({"value":"{\"id\":1,\"result\":{\"result\":{\"type\":\"object\")", 0), 0u)
      << *thrown.response;
  EXPECT_NE(thrown.response->find("exceptionDetails"), std::string::npos) << *thrown.response;
  EXPECT_NE(thrown.response->find("boom"), std::string::npos) << *thrown.response;
}

// What the README promises for each kind of value: an object (array, DOM
// node, Promise, Date...) and a number JSON cannot hold come back as the
// whole DevTools reply; JSON.stringify gives an object's JSON.
TEST_F(DevToolsActions, EvaluateGivesTheWholeReplyForObjectsAndUnserializableNumbers) {
  const std::pair<std::string, std::string> cases[] = {
      {"({a:1})",
       R"({"id":1,"result":{"result":{"type":"object","className":"Object","description":"Object","objectId":")"},
      {"[1,2]", R"({"id":1,"result":{"result":{"type":"object","subtype":"array","className":"Array")"},
      {"document.body",
       R"({"id":1,"result":{"result":{"type":"object","subtype":"node","className":"HTMLBodyElement")"},
      {"Promise.resolve(1)", R"({"id":1,"result":{"result":{"type":"object","subtype":"promise")"},
      {"NaN", R"({"id":1,"result":{"result":{"type":"number","unserializableValue":"NaN","description":"NaN"}}})"},
      {"10n", R"({"id":1,"result":{"result":{"type":"bigint","unserializableValue":"10n","description":"10n"}}})"},
      {"JSON.stringify({a:1,b:[2]})", R"({"a":1,"b":[2]})"},
  };
  for (const auto& [expression, value_start] : cases) {
    const ProgramRun run = Evaluate(expression);
    ASSERT_TRUE(run.response) << expression;
    json::TJsonObject response;
    response.FromUtf8JSON(*run.response);
    EXPECT_EQ(response.GetString("value").rfind(value_start, 0), 0u) << expression << ": " << *run.response;
  }
}

TEST_F(DevToolsActions, EvaluateWithEmptyLogfileStillRuns) {
  Act(2, R"(,"args":"window.touched = 'yes'")", "");
  EXPECT_FALSE(PathExists(dir_.File("response.json")));
  EXPECT_EQ(Evaluate("window.touched").response, R"({"value":"yes","drv_pid":0})");
}

TEST_F(DevToolsActions, PageStateOfABlankPage) {
  EXPECT_EQ(
      Act(3, "").response,
      R"({"value":"{\"success\":true,\"title\":\"\",\"baseURI\":\"about:blank\",\"ReadyState\":\"complete\"}","drv_pid":0})");
}

TEST_F(DevToolsActions, PageStateEscapesTheTitleTwice) {
  const std::string url = fixtures_->Url("/title.html");
  Navigate(url);
  std::string base = url;  // http://127.0.0.1:N/title.html, its slashes escaped twice
  for (size_t at = base.find('/'); at != std::string::npos; at = base.find('/', at + 3)) base.replace(at, 1, "\\\\/");
  EXPECT_EQ(Act(3, "").response, R"({"value":"{\"success\":true,\"title\":\"\\u00e9 \\\"q\\\" a\\/b\",\"baseURI\":\")" +
                                     base + R"(\",\"ReadyState\":\"complete\"}","drv_pid":0})");
}

TEST_F(DevToolsActions, NavigateOpensABareAddressOverHttp) {
  const std::string url = fixtures_->Url("/a.html");
  const std::string bare = url.substr(std::string("http://").size());
  const ProgramRun run = Act(4, ",\"args\":" + JsonQuote(bare));
  EXPECT_EQ(run.response, R"({"value":"","drv_pid":0})");
  EXPECT_TRUE(WaitUntil([&] { return FirstUrl() == url; })) << browser_.ListTargets();
  EXPECT_TRUE(WaitUntil([&] { return fixtures_->Hits("/a.html") >= 1; }));
}

TEST_F(DevToolsActions, NavigateWithClickOpensANewTabAndLeavesTheFirstPage) {
  const std::optional<Target> first = browser_.FirstPage();
  ASSERT_TRUE(first) << browser_.ListTargets();
  const std::string url = fixtures_->Url("/b.html");
  Act(4, ",\"args\":" + JsonQuote(url) + ",\"click\":true");
  EXPECT_TRUE(WaitUntil([&] {
    const auto pages = browser_.Pages();
    return pages.size() == 2 && (pages[0].url == url || pages[1].url == url);
  })) << browser_.ListTargets();
  for (const Target& page : browser_.Pages()) {
    if (page.id == first->id) {
      EXPECT_EQ(page.url, first->url);
    }
  }
  EXPECT_TRUE(browser_.HasPage(first->id));
}

TEST_F(DevToolsActions, CloseRemovesTheTab) {
  json::TJsonObject tab;
  tab.FromUtf8JSON(browser_.NewTab(fixtures_->Url("/a.html")));
  const std::string id = tab.GetString("id");
  ASSERT_TRUE(browser_.HasPage(id));
  EXPECT_EQ(Act(5, ",\"args\":" + JsonQuote(id) + ",\"click\":true").response, R"({"status":"OK","value":"p"})");
  EXPECT_TRUE(WaitUntil([&] { return !browser_.HasPage(id); })) << browser_.ListTargets();
}

TEST_F(DevToolsActions, CloseWithEmptyLogfileStillActs) {
  json::TJsonObject tab;
  tab.FromUtf8JSON(browser_.NewTab(fixtures_->Url("/b.html")));
  const std::string id = tab.GetString("id");
  Act(5, ",\"args\":" + JsonQuote(id) + ",\"click\":true", "");
  EXPECT_TRUE(WaitUntil([&] { return !browser_.HasPage(id); })) << browser_.ListTargets();
  EXPECT_FALSE(PathExists(dir_.File("response.json")));
}

TEST_F(DevToolsActions, BringToFrontAnswersOkAndUnknownTabsError) {
  const std::optional<Target> first = browser_.FirstPage();
  ASSERT_TRUE(first) << browser_.ListTargets();
  const std::string id = first->id;
  EXPECT_EQ(Act(5, ",\"args\":" + JsonQuote(id)).response, R"({"status":"OK","value":"p"})");
  EXPECT_EQ(Act(5, "").response, R"({"status":"OK","value":"p"})");  // the first page itself
  EXPECT_TRUE(browser_.HasPage(id));
  EXPECT_EQ(Act(5, R"(,"args":"0123456789ABCDEF0123456789ABCDEF")").response, R"({"status":"ERROR","value":"p"})");
  EXPECT_EQ(Act(5, R"(,"args":"../browser")").response, R"({"status":"ERROR","value":"p"})");
}

// "OK" from action 5 means that its command went out on a connected page
// WebSocket; every other way the run can end leaves "ERROR".
TEST(BringToFrontStatus, IsOkOnlyWhenTheCommandWasSent) {
  Browser browser;
  RefusingPort closed;
  FixtureServer web_server;  // a plain web server: its /json/list is a page
  web_server.Add("/json/list", "<!doctype html><title>Not a browser</title>");
  const auto answer_list = [](const std::string& body) {
    return [body](PeerConnection& peer) {
      peer.ReadUntil("\r\n\r\n");
      peer.Send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n\r\n" + body);
      peer.WaitForPeerClose(2000);
    };
  };
  ScriptedServer no_page(answer_list(
      R"([{"id":"W1","type":"service_worker","url":"http://a/sw.js","webSocketDebuggerUrl":"ws://127.0.0.1:1/devtools/page/W1"}])"));
  // The list names a page whose WebSocket port refuses the connection.
  const std::string dead_page_list = PageListAnswer(closed.port());
  ScriptedServer dead_page(answer_list(dead_page_list.substr(dead_page_list.find("\r\n\r\n") + 4)));

  struct Case {
    const char* name;
    int port;
    std::string members;
    const char* status;
  };
  const Case cases[] = {
      {"first page", browser.port(), "", "OK"},
      {"first page by its id", browser.port(), ",\"args\":" + JsonQuote(browser.FirstPage()->id), "OK"},
      {"unknown tab", browser.port(), R"(,"args":"0123456789ABCDEF0123456789ABCDEF","click":true)", "ERROR"},
      {"port 0", 0, "", "ERROR"},
      {"closed port", closed.port(), "", "ERROR"},
      {"plain web server", web_server.port(), ",\"click\":true", "ERROR"},
      {"no page target", no_page.port(), "", "ERROR"},
      {"page WebSocket refused", dead_page.port(), "", "ERROR"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const ProgramRun run = RunRequest(dir, Request(5, c.port, c.members));
    EXPECT_EQ(run.exit_code, 0) << c.name;
    EXPECT_EQ(run.response, std::string(R"({"status":")") + c.status + R"(","value":"p"})") << c.name;
  }
  EXPECT_TRUE(browser.FirstPage());  // nothing was closed
}

enum class Screen { kHeadless, kWindows };

// Managers run their browsers with windows. There a tab that action 4 has
// just opened is still settling when action 5 comes: its page refuses
// Page.close ("Not attached to an active page"), and the browser's own close
// can say "Target is closing" and leave it open.
class TabRounds : public ::testing::TestWithParam<Screen> {
 protected:
  void SetUp() override {
    if (GetParam() == Screen::kWindows) {
      display_ = std::make_unique<VirtualDisplay>();
      if (!display_->available()) TARNVEX_CANNOT_RUN(display_->problem());
    }
    browser_ = std::make_unique<Browser>(display_ ? display_->name() : "");
    fixtures_.Add("/tab.html", "<!doctype html><title>Tab</title><p>t</p>");
  }

  std::string Act(int api, const std::string& members) {
    std::remove(dir_.File("response.json").c_str());
    return RunRequest(dir_, Request(api, browser_->port(), members)).response.value_or("no response");
  }
  std::string FirstId() const {
    const std::optional<Target> page = browser_->FirstPage();
    return page ? page->id : "";
  }

  std::unique_ptr<VirtualDisplay> display_;
  std::unique_ptr<Browser> browser_;
  FixtureServer fixtures_;
  TempDir dir_;
};

INSTANTIATE_TEST_SUITE_P(Screens, TabRounds, ::testing::Values(Screen::kHeadless, Screen::kWindows),
                         [](const auto& info) { return info.param == Screen::kHeadless ? "Headless" : "Windows"; });

// Each round as a manager works: action 4 opens a tab, action 5 brings it
// to the front and closes it at once; then action 5 brings a tab from the
// back to the front. "OK" must mean that it happened.
TEST_P(TabRounds, OpenedTabsComeToTheFrontAndClose) {
  const std::string ok = R"({"status":"OK","value":"p"})";
  browser_->NewTab("about:blank");  // two tabs stay: one is always behind
  ASSERT_TRUE(WaitUntil([&] { return browser_->Pages().size() == 2; })) << browser_->ListTargets();
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::vector<Target> before = browser_->Pages();
    EXPECT_EQ(Act(4, ",\"args\":" + JsonQuote(fixtures_.Url("/tab.html?" + std::to_string(round))) + ",\"click\":true"),
              R"({"value":"","drv_pid":0})");
    std::string tab;
    ASSERT_TRUE(WaitUntil([&] {
      for (const Target& page : browser_->Pages()) {
        if (page.id != before[0].id && page.id != before[1].id) tab = page.id;
      }
      return !tab.empty();
    })) << browser_->ListTargets();
    EXPECT_EQ(Act(5, ",\"args\":" + JsonQuote(tab)), ok);
    EXPECT_EQ(Act(5, ",\"args\":" + JsonQuote(tab) + ",\"click\":true"), ok);
    ASSERT_TRUE(WaitUntil([&] { return !browser_->HasPage(tab); })) << browser_->ListTargets();
    // /json/list names the tab last brought to the front first.
    const std::vector<Target> left = browser_->Pages();
    ASSERT_EQ(left.size(), 2u) << browser_->ListTargets();
    EXPECT_EQ(Act(5, ",\"args\":" + JsonQuote(left[1].id)), ok);
    EXPECT_TRUE(WaitUntil([&] { return FirstId() == left[1].id; })) << browser_->ListTargets();
  }
}

}  // namespace
}  // namespace tarnvex::testing
