// Action 1 run as the built program against a real headless Chromium and the
// real chromedriver. The fixture page reports what happens in it (clicks,
// typed values, script effects) to the fixture server, so every effect is
// seen from outside the program; a logging stand-in for chromedriver shows
// the exact requests where the page cannot. Most cases run twice: the Linux
// program, and TarnvexApi.exe under wine, given Windows paths and a test
// browser folder whose chromedriver.exe starts the real chromedriver
// (tests/support/windows).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>

#include "image/png_decoder.h"
#include "json/json_document.h"
#include "platform/thread.h"
#include "tests/support/browser.h"
#include "tests/support/ci.h"
#include "tests/support/run_program.h"
#include "tests/support/scripted_server.h"
#include "tests/support/stalling_browser.h"
#include "tests/support/wine.h"
#include "tests/support/xvfb.h"
#include "websocket/websocket_client.h"

namespace tarnvex::testing {
namespace {

constexpr const char* kRefKey = "element-6066-11e4-a52e-4f735466cecf";
// Marks every process these tests start, so leftovers can be found in /proc.
constexpr const char* kMarker = "TARNVEX_ACTION1_E2E";

const char* const kPage = R"html(<!doctype html><html><head><title>Fixture</title>
<script>
var clicks = 0;
function report(name, value) {
  if (name == 'click') clicks++;
  fetch('/report/' + name + '/' + encodeURIComponent(value));
}
</script></head><body>
<div id="main" class="box" data-x="7">action one fixture</div>
<button id="b1" class="btn" name="nb" onclick="report('click', 'b1')">Press</button>
<a id="l1" class="lnk" href="#" onclick="report('click', 'l1'); return false">First link</a>
<a id="l2" class="lnk" href="#" onclick="report('click', 'l2'); return false">Second link</a>
<a id="l3" class="lnk" href="#" onclick="report('click', 'l3'); return false">Third link</a>
<a id="l4" class="lnk" href="#" onclick="report('click', 'l4'); return false">Fourth link</a>
<a id="l5" class="lnk" href="#" onclick="report('click', 'l5'); return false">Fifth link</a>
<input id="name" name="who" oninput="report('name', this.value)">
<textarea id="t" oninput="report('t', this.value)"></textarea>
<iframe id="frame" src="/inner.html"></iframe>
</body></html>)html";

// JavaScript's encodeURIComponent, to find what the page reported.
std::string EncodeUriComponent(const std::string& text) {
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      out += escape;
    }
  }
  return out;
}

// Processes carrying the marker whose command line names chromedriver.
std::vector<std::string> MarkedDrivers() {
  std::vector<std::string> found;
  const std::string marker = std::string(kMarker) + "=" + std::to_string(::getpid());
  DIR* proc = ::opendir("/proc");
  while (dirent* entry = proc ? ::readdir(proc) : nullptr) {
    const std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = ReadFile("/proc/" + pid + "/cmdline");
    const std::string environ = ReadFile("/proc/" + pid + "/environ");
    if (cmdline.find("chromedriver") == std::string::npos || environ.find(marker) == std::string::npos) continue;
    if (!ProcessAlive(std::stoi(pid))) continue;
    for (char& c : cmdline) c = c == '\0' ? ' ' : c;
    found.push_back(pid + ": " + cmdline);
  }
  if (proc) ::closedir(proc);
  return found;
}

struct Response {
  std::string value;
  int drv_pid = 0;
};

enum class Flavour { kLinux, kWindows };

void PrintTo(Flavour flavour, std::ostream* out) { *out << (flavour == Flavour::kLinux ? "Linux" : "Windows"); }

// The Windows build under wine and a browser folder holding its
// chromedriver.exe; made once per test program.
struct WindowsSide {
  WindowsBuild build;
  TempDir browser_folder;

  WindowsSide() {
    if (!build.available()) return;
    const std::string driver = browser_folder.File("chromedriver.exe");
    WriteFile(driver, ReadFile(build.File("tests/support/windows/chromedriver.exe")));
    ::chmod(driver.c_str(), 0755);
  }
  static const WindowsSide& Get() {
    static const WindowsSide side;
    return side;
  }
};

class Action1Fixture : public ::testing::Test {
 protected:
  explicit Action1Fixture(Flavour flavour) : flavour_(flavour) {}

  static void SetUpTestSuite() {
    ::setenv(kMarker, std::to_string(::getpid()).c_str(), 1);
    browser_ = std::make_unique<Browser>();
    site_ = std::make_unique<FixtureServer>();
    site_->Add("/page.html", kPage);
    site_->Add("/inner.html", "<!doctype html><p id='inner'>inside the frame</p>");
    site_->Add("/target.html", "<!doctype html><title>Target</title>");
  }
  static void TearDownTestSuite() {
    site_.reset();
    browser_.reset();
    EXPECT_EQ(MarkedDrivers(), std::vector<std::string>{}) << "chromedriver left behind";
  }

  void SetUp() override {
    if (windows()) {
      const WindowsBuild& build = WindowsSide::Get().build;
      if (!build.available()) TARNVEX_CANNOT_RUN(build.missing());
      options_ = build.ProgramOptions();
    }
    Open("/page.html");
  }

  bool windows() const { return flavour_ == Flavour::kWindows; }
  // A path as the program sees it.
  std::string Path(const std::string& path) const { return windows() ? WindowsPath(path) : path; }
  // The browser's path: its folder holds the chromedriver that runs start.
  std::string Chrome() const {
    return windows() ? Path(WindowsSide::Get().browser_folder.File("chrome.exe")) : "/usr/bin/chromium";
  }

  ProgramRun RunRequest(const TempDir& dir, const std::string& request) const {
    return testing::RunRequest(dir, request, options_);
  }

  // One action-1 run; `members` are added to the request as they are.
  ProgramRun Run(const std::string& function, const std::string& args, const std::string& members = "",
                 const std::string& chrome = "") {
    std::remove(dir_.File("response.json").c_str());
    const ProgramRun run =
        RunRequest(dir_, Request(1, browser_->port(),
                                 ",\"function\":" + JsonQuote(function) + ",\"args\":" + JsonQuote(args) +
                                     ",\"chrome\":" + JsonQuote(chrome.empty() ? Chrome() : chrome) + members,
                                 "@LOG@", "p1"));
    // What the program, or wine under it, said on its way out.
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(run.output, "");
    return run;
  }

  // The marked chromedrivers still running, after a moment's grace: a server
  // killed with its program (and, under wine, the real chromedriver behind
  // its stand-in) ends a moment after it.
  std::vector<std::string> DriversLeft() const {
    WaitUntil([] { return MarkedDrivers().empty(); }, 2000);
    return MarkedDrivers();
  }
  // Whether the server of a run has ended (under wine drv_pid is a Windows
  // process id).
  bool ServerGone(int drv_pid) const { return windows() ? DriversLeft().empty() : !ProcessAlive(drv_pid); }

  // The final response of a run; its server must be gone.
  Response Final(const ProgramRun& run) {
    Response response;
    if (!run.response) {
      ADD_FAILURE() << "no response file";
      return response;
    }
    json::TJsonObject object;
    object.FromUtf8JSON(*run.response);
    response.value = object.GetString("value");
    response.drv_pid = object.GetInt("drv_pid");
    EXPECT_GT(response.drv_pid, 0) << *run.response;
    EXPECT_TRUE(ServerGone(response.drv_pid)) << "chromedriver still runs";
    return response;
  }

  std::string Value(const std::string& function, const std::string& args, const std::string& members = "") {
    return Final(Run(function, args, members)).value;
  }

  // Loads a fixture page in the first tab; the navigation waits for the load.
  void Open(const std::string& path) { ASSERT_EQ(Value("click", site_->Url(path)), site_->Url(path)); }

  int Hits(const std::string& path) const { return site_->Hits(path); }
  // Clicks the first page has counted, read through action 2.
  int PageClicks() {
    const std::string clicks = Evaluate(browser_->port(), "clicks");
    return clicks.empty() ? -1 : std::atoi(clicks.c_str());
  }
  // The first page of the browser on `port` evaluates `expression` (action 2
  // of the Linux program).
  static std::string Evaluate(int port, const std::string& expression) {
    TempDir probe;
    const ProgramRun run = testing::RunRequest(probe, Request(2, port, ",\"args\":" + JsonQuote(expression)));
    return run.response ? ValueOf(*run.response) : std::string();
  }
  // Sends the first page of the browser on `port` to `url` without waiting
  // for the load (action 4 of the Linux program).
  static void Navigate(int port, const std::string& url) {
    TempDir probe;
    testing::RunRequest(probe, Request(4, port, ",\"args\":" + JsonQuote(url)));
  }
  // Wall-time bounds: the Windows program adds wine's start and end to
  // every run.
  double Bound(double seconds) const { return windows() ? seconds + 4.0 : seconds; }
  // Whether the page reported `value` under `name` (within a few seconds).
  bool Reported(const std::string& name, const std::string& value) const {
    const std::string path = "/report/" + name + "/" + EncodeUriComponent(value);
    return WaitUntil([&] { return site_->Hits(path) > 0; }, 5000);
  }
  // Clicks reported per link since `before`.
  std::vector<int> LinkClicks(const std::vector<int>& before = {0, 0, 0, 0, 0}) const {
    std::vector<int> clicks;
    for (int i = 1; i <= 5; ++i) clicks.push_back(Hits("/report/click/l" + std::to_string(i)) - before[i - 1]);
    return clicks;
  }

  // Sends `signal` to the program (or to its process group) while
  // chromedriver (started from `chrome`'s folder) attaches to a browser that
  // never answers it; nothing may be left.
  void KillDuringAttach(const std::string& chrome, int signal = SIGKILL, ProcessGroup group = ProcessGroup::kInherited);

  static std::string ValueOf(const std::string& response) {
    json::TJsonObject object;
    object.FromUtf8JSON(response);
    return object.GetString("value");
  }

  static std::unique_ptr<Browser> browser_;
  static std::unique_ptr<FixtureServer> site_;
  const Flavour flavour_;
  TempDir dir_;
  RunOptions options_;
};

std::unique_ptr<Browser> Action1Fixture::browser_;
std::unique_ptr<FixtureServer> Action1Fixture::site_;

// The cases that run for both programs.
class Action1 : public Action1Fixture, public ::testing::WithParamInterface<Flavour> {
 protected:
  Action1() : Action1Fixture(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(Linux, Action1, ::testing::Values(Flavour::kLinux));
INSTANTIATE_TEST_SUITE_P(Windows, Action1, ::testing::Values(Flavour::kWindows));

bool IsReference(const std::string& text) {
  json::TJsonObject reference;
  reference.FromUtf8JSON(text);
  return reference.Count() == 1 && reference.Names(0) == kRefKey && !reference.GetString(kRefKey).empty();
}

TEST_P(Action1, SourceGivesThePageSource) {
  const std::string source = Value("source", "");
  EXPECT_NE(source.find("<div id=\"main\" class=\"box\" data-x=\"7\">action one fixture</div>"), std::string::npos)
      << source;
  EXPECT_NE(source.find("<textarea id=\"t\""), std::string::npos);
}

TEST_P(Action1, RefreshReloadsThePageAndEchoesArgs) {
  const int loads = Hits("/page.html");
  EXPECT_EQ(Value("refresh", "kept"), "kept");
  EXPECT_TRUE(WaitUntil([&] { return Hits("/page.html") == loads + 1; }));
}

TEST_P(Action1, OpenUrlPrefixesABareAddressAndNavigates) {
  const std::string bare = "127.0.0.1:" + std::to_string(site_->port()) + "/target.html";
  const int loads = Hits("/target.html");
  EXPECT_EQ(Value("openurl", bare), "http://" + bare);
  EXPECT_EQ(Hits("/target.html"), loads + 1);
  EXPECT_NE(browser_->ListTargets().find("\"url\": \"http://" + bare + "\""), std::string::npos);
}

struct FindCase {
  std::string function;
  std::string locator;
  std::string clicked;  // the element whose click the page reports
};

TEST_P(Action1, EachSingleFindGivesTheReferenceAndClicksOnRequest) {
  const FindCase cases[] = {
      {"findElementByID", "b1", "b1"},
      {"findElementByClassName", "btn", "b1"},
      {"findElementByName", "nb", "b1"},
      {"findElementByLinkText", "Third link", "l3"},
      {"findElementByXPath", "//a[@id='l2']", "l2"},
      // Not a frame: the frame switch fails and the click still lands.
      {"findElementByTag", "button", "b1"},
  };
  for (const FindCase& c : cases) {
    const std::string clicks = "/report/click/" + c.clicked;
    const int before = Hits(clicks);
    EXPECT_TRUE(IsReference(Value(c.function, c.locator))) << c.function;
    EXPECT_TRUE(IsReference(Value(c.function, c.locator, ",\"click\":true"))) << c.function;
    EXPECT_TRUE(WaitUntil([&] { return Hits(clicks) == before + 1; }, 5000)) << c.function;
  }
  EXPECT_EQ(Value("findElementByID", "missing", ",\"click\":true"), "");
}

struct ListCase {
  std::string function;
  std::string locator;
  int index;
  size_t found;
  std::vector<int> clicks;
};

TEST_P(Action1, ListFindsGiveEveryReferenceAndClickTheIndexedOne) {
  const ListCase cases[] = {
      {"findElementsByTag", "a", 3, 5, {0, 0, 0, 1, 0}},
      {"findElementsByClassName", "lnk", 2, 5, {0, 0, 1, 0, 0}},
      {"findElementsByID", "l4", 0, 1, {0, 0, 0, 1, 0}},
      {"findElementsByLinkText", "Fifth link", 0, 1, {0, 0, 0, 0, 1}},
      {"findElementsByXPath", "//a", 1, 5, {0, 1, 0, 0, 0}},
  };
  for (const ListCase& c : cases) {
    const std::vector<int> before = LinkClicks();
    const std::string value = Value(c.function, c.locator, ",\"click\":true,\"index\":" + std::to_string(c.index));
    json::TJsonArray list;
    list.FromUtf8JSON(value);
    ASSERT_EQ(static_cast<size_t>(list.Count()), c.found) << c.function << " " << value;
    for (int i = 0; i < list.Count(); ++i) EXPECT_TRUE(IsReference(list.GetObject(i)->ToJSON()));
    std::vector<int> expected_total = before;
    for (size_t i = 0; i < 5; ++i) expected_total[i] += c.clicks[i];
    EXPECT_TRUE(WaitUntil([&] { return LinkClicks() == expected_total; }, 5000)) << c.function;
  }
}

TEST_P(Action1, IndexMinusOneClicksOneLinkAtRandomAndOutOfRangeIndexesNone) {
  const std::vector<int> before = LinkClicks();
  EXPECT_NE(Value("findElementsByTag", "a", ",\"click\":true,\"index\":-1"), "");
  auto total = [&] {
    int sum = 0;
    for (const int n : LinkClicks(before)) sum += n;
    return sum;
  };
  EXPECT_TRUE(WaitUntil([&] { return total() == 1; }, 5000));
  const int page_clicks = PageClicks();
  // Beyond 32 bits the index saturates; it never wraps to -1 (a random pick).
  for (const char* index : {"7", "1e20", "-1e20", "4294967295"}) {
    EXPECT_NE(Value("findElementsByTag", "a", std::string(",\"click\":true,\"index\":") + index), "");
  }
  // A click lands before the run writes its final response, so the page's
  // own count shows it once the run has ended.
  EXPECT_EQ(PageClicks(), page_clicks);
}

TEST_P(Action1, SendKeysTypesIntoTheInputAndAnswersEmpty) {
  json::TJsonObject reference;
  reference.FromUtf8JSON(Value("findElementByID", "name"));
  const std::string element_id = reference.GetString(kRefKey);
  ASSERT_FALSE(element_id.empty());
  EXPECT_EQ(Value("sendKeys", element_id, ",\"args2\":\"hello \xc3\xa9\""), "");
  EXPECT_TRUE(Reported("name", "hello \xc3\xa9"));
}

TEST_P(Action1, ExecuteScriptChangesThePageAndEchoesTheScript) {
  const std::string script = "report('script', document.title + ' ran')";
  EXPECT_EQ(Value("ExecuteScript", script), script);
  EXPECT_TRUE(Reported("script", "Fixture ran"));
}

// A script whose result is an object with members an error reply also has
// ran all the same and is echoed; only a script that throws (the server's
// error reply) is not.
TEST_P(Action1, ExecuteScriptEchoesEveryResultAndNothingForAThrow) {
  const std::pair<std::string, bool> cases[] = {
      {"return {message: 'saved', ok: true}", true},
      {"return {error: 'no such element', message: 'm'}", true},
      {"return {status: 13, value: {message: 'm'}}", true},
      {"return {stacktrace: 'at x'}", true},
      {"return null", true},
      {"throw new Error('boom')", false},
      {"throw {message: 'saved'}", false},
      {"return undefined.x", false},
  };
  for (const auto& [script, echoed] : cases) {
    EXPECT_EQ(Value("ExecuteScript", script), echoed ? script : "") << script;
  }
}

TEST_P(Action1, GetAttributeReadsPropertiesOrAttributesByCssOrXPath) {
  const std::pair<std::string, std::string> cases[] = {
      {R"(["#l1","id"])", "l1"},
      {R"(["//input[@id='name']","name"])", "who"},
      {R"(["(//a)[2]","textContent"])", "Second link"},
      {R"(["#main","data-x"])", "7"},  // an attribute only
      {R"(["#b1","disabled"])", "false"},
      {R"(["#l1","tabIndex"])", "0"},
      {R"(["#main","nothing"])", ""},
      {R"(["#missing","id"])", ""},
      {R"(["//nothing","id"])", ""},
      {R"(["[broken","id"])", ""},
      {"not an array", ""},  // nothing sent: no result, and never the request's own text
  };
  for (const auto& [args, expected] : cases) EXPECT_EQ(Value("getAttribute", args), expected) << args;
}

TEST_P(Action1, ScreenShotReplacesAReadOnlyFileWithAPng) {
  const std::string folder = dir_.File("\xd1\x81\xd0\xbd\xd0\xb8\xd0\xbc\xd0\xba\xd0\xb8 \xc3\xa9");  // "снимки é"
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  for (const std::string& path : {dir_.File("shot.png"), folder + "/shot.png"}) {
    WriteFile(path, "old content");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(Value("ScreenShot", Path(path)), Path(path));
    const std::string png = ReadFile(path);
    ASSERT_GT(png.size(), 8u) << path;
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    const image::TBitmap image = image::DecodePng({reinterpret_cast<const uint8_t*>(png.data()), png.size()});
    EXPECT_GT(image.Width(), 100);
    EXPECT_GT(image.Height(), 100);
  }
}

// A capture that fails (here: no browser to attach to) leaves the file that
// was there as it was.
TEST_P(Action1, AFailedScreenShotLeavesTheOldFile) {
  const std::string path = dir_.File("shot.png");
  WriteFile(path, "the user's old picture");
  RefusingPort nobody;
  RunRequest(dir_, Request(1, nobody.port(),
                           R"(,"function":"ScreenShot","chrome":)" + JsonQuote(Chrome()) + R"(,"args":)" +
                               JsonQuote(Path(path)),
                           "@LOG@", "p1"));
  EXPECT_EQ(ReadFile(path), "the user's old picture");
  EXPECT_EQ(DriversLeft(), std::vector<std::string>{});
}

// The requests that a logging stand-in for chromedriver saw.
class Action1Requests : public Action1Fixture {
 protected:
  Action1Requests() : Action1Fixture(Flavour::kLinux) {
    const std::string proxy = std::string(TARNVEX_SOURCE_DIR) + "/tests/e2e/action1_chromedriver_proxy.py";
    WriteFile(proxy_dir_.File("chromedriver"), ReadFile(proxy));
    ::chmod(proxy_dir_.File("chromedriver").c_str(), 0755);
    // The real chromedriver is the stand-in's child, ended by the kernel
    // when the run ends the stand-in.
    options_.allow_orphans = true;
  }

  // Runs through the stand-in; returns the final value.
  std::string ValueLogged(const std::string& function, const std::string& args, const std::string& members = "") {
    std::remove(proxy_dir_.File("requests.log").c_str());
    return Final(Run(function, args, members, proxy_dir_.File("chromium"))).value;
  }

  // "METHOD path" of each request after the session and tab set-up, with
  // the session id left out.
  std::vector<json::TJsonObject*> Logged() {
    logged_.clear();
    std::istringstream lines(ReadFile(proxy_dir_.File("requests.log")));
    for (std::string line; std::getline(lines, line);) {
      auto entry = std::make_unique<json::TJsonObject>();
      entry->FromUtf8JSON(line);
      const std::string path = entry->GetString("path");
      const bool setup = path == "/status" || path == "/session" || path.ends_with("/window");
      if (!setup) logged_.push_back(std::move(entry));
    }
    std::vector<json::TJsonObject*> entries;
    for (const auto& entry : logged_) entries.push_back(entry.get());
    return entries;
  }

  TempDir proxy_dir_;
  std::vector<std::unique_ptr<json::TJsonObject>> logged_;
};

TEST_F(Action1Requests, UnknownNamesAndAnEmptyScriptSendNothing) {
  const std::string bare = "127.0.0.1:" + std::to_string(site_->port()) + "/target.html";
  EXPECT_EQ(ValueLogged("OpenUrl", bare), bare);
  EXPECT_TRUE(Logged().empty());
  EXPECT_EQ(ValueLogged("ExecuteScript", ""), "");
  EXPECT_TRUE(Logged().empty());
}

TEST_F(Action1Requests, ClickSendsTheTextUnchanged) {
  const std::string bare = "127.0.0.1:" + std::to_string(site_->port()) + "/target.html";
  // chromedriver refuses an address without a scheme, so nothing is echoed.
  EXPECT_EQ(ValueLogged("click", bare), "");
  const auto logged = Logged();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(logged[0]->GetString("path").ends_with("/url"));
  EXPECT_NE(logged[0]->GetString("body").find("\"url\":\"" + bare + "\""), std::string::npos);
  EXPECT_NE(logged[0]->GetInt("status"), 200);
}

TEST_F(Action1Requests, TheSessionIsAttachedToTheFirstPageTab) {
  ValueLogged("source", "");
  std::istringstream lines(ReadFile(proxy_dir_.File("requests.log")));
  std::vector<std::string> paths;
  std::vector<int> statuses;
  for (std::string line; std::getline(lines, line);) {
    json::TJsonObject entry;
    entry.FromUtf8JSON(line);
    paths.push_back(entry.GetString("method") + " " + entry.GetString("path"));
    statuses.push_back(entry.GetInt("status"));
  }
  ASSERT_EQ(paths.size(), 4u);
  EXPECT_EQ(paths[0], "GET /status");
  EXPECT_EQ(paths[1], "POST /session");
  // The session is on that tab already: a switch, which would show and
  // activate a minimized window, is not sent.
  EXPECT_TRUE(paths[2].starts_with("GET ") && paths[2].ends_with("/window")) << paths[2];
  EXPECT_TRUE(paths[3].ends_with("/source")) << paths[3];
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(statuses[i], 200) << paths[i];
}

TEST_F(Action1Requests, AFoundIframeIsEnteredBeforeTheClick) {
  EXPECT_TRUE(IsReference(ValueLogged("findElementByTag", "iframe", ",\"click\":true")));
  const auto logged = Logged();
  ASSERT_GE(logged.size(), 2u);
  EXPECT_TRUE(logged[0]->GetString("path").ends_with("/element"));
  EXPECT_TRUE(logged[1]->GetString("path").ends_with("/frame"));
  EXPECT_EQ(logged[1]->GetInt("status"), 200) << logged[1]->GetString("reply");
  EXPECT_EQ(logged[1]->GetString("reply"), R"({"value":null})");
}

// "paste": on Linux under a virtual X display with xclip; under wine from
// the Windows clipboard, set and read by a test program.
class Action1Paste : public Action1 {
 protected:
  void SetUp() override {
    if (!windows()) {
      x_ = std::make_unique<VirtualDisplay>();
      if (!x_->available()) TARNVEX_CANNOT_RUN(x_->problem());
      ::setenv("DISPLAY", x_->name().c_str(), 1);
      // Emptying the clipboard makes an xclip of the run its owner, which
      // serves the empty text after the run.
      options_.may_outlive = {"xclip"};
    }
    Action1::SetUp();
  }
  void TearDown() override { ::unsetenv("DISPLAY"); }

  void SetClipboard(const std::string& text) const {
    windows() ? WindowsSide::Get().build.SetClipboard(text) : x_->SetClipboard(text);
  }
  std::string Clipboard() const { return windows() ? WindowsSide::Get().build.Clipboard() : x_->Clipboard(); }

  std::unique_ptr<VirtualDisplay> x_;
};

INSTANTIATE_TEST_SUITE_P(Linux, Action1Paste, ::testing::Values(Flavour::kLinux));
INSTANTIATE_TEST_SUITE_P(Windows, Action1Paste, ::testing::Values(Flavour::kWindows));

TEST_P(Action1Paste, TypesTheClipboardIntoTheFocusedTextareaAndEmptiesIt) {
  Value("ExecuteScript", "document.getElementById('t').focus()");
  SetClipboard("ab\r\nc \xc3\xa9");
  EXPECT_EQ(Value("paste", "kept", ",\"sleep\":0"), "kept");
  EXPECT_TRUE(Reported("t", "ab\nc \xc3\xa9"));
  EXPECT_EQ(Clipboard(), "");
}

// What the user copies while "paste" types is theirs: the clipboard is
// emptied only while it still holds what the run read.
TEST_P(Action1Paste, AClipboardTheUserChangedWhileTypingIsKept) {
  Value("ExecuteScript", "document.getElementById('t').focus()");
  // A text no other test types: the page's reports of it are this run's.
  SetClipboard("pqrstu");
  std::thread user([&] {
    if (Reported("t", "pq")) SetClipboard("copied meanwhile");  // typing has begun
  });
  EXPECT_EQ(Value("paste", "kept", ",\"sleep\":300"), "kept");
  user.join();
  EXPECT_TRUE(Reported("t", "pqrstu"));
  EXPECT_EQ(Clipboard(), "copied meanwhile");
}

TEST_P(Action1Paste, WithoutAFocusedElementTheClipboardKeepsItsText) {
  Value("ExecuteScript", "document.documentElement.remove()");
  SetClipboard("keep me");
  Value("paste", "");
  EXPECT_EQ(Clipboard(), "keep me");
}

// The clipboard may hold a password: a traced run notes lengths only.
TEST_P(Action1Paste, TheTraceNeverHoldsTheClipboardText) {
  TempDir traces;
  const std::string trace = traces.File("trace.log");
  options_.environment.push_back("TARNVEX_TRACE=" + Path(trace));
  Value("ExecuteScript", "document.getElementById('t').focus()");
  SetClipboard("Secret-Pa55");
  Value("paste", "", ",\"sleep\":0");
  EXPECT_TRUE(Reported("t", "Secret-Pa55"));
  const std::string text = ReadFile(trace);
  EXPECT_NE(text.find("paste: 11 keys from the clipboard"), std::string::npos) << text;
  EXPECT_EQ(text.find("Secret"), std::string::npos) << text;
  EXPECT_EQ(text.find("Pa55"), std::string::npos) << text;
  EXPECT_NE(text.find("bytes of keys, not traced)"), std::string::npos) << text;
  EXPECT_EQ(text.find("/value {"), std::string::npos) << "a key request's body was traced";
}

// Keys go only where text goes. <body>, which has the focus whenever nothing
// else does, a button and a read-only field leave the clipboard as it was;
// contenteditable content takes the text.
TEST_P(Action1Paste, OnlyAnElementThatTakesTextIsTypedInto) {
  const struct {
    const char* what;
    std::string focus;
    bool takes_text;
  } cases[] = {
      {"body", "document.activeElement.blur()", false},
      {"button", "document.getElementById('b1').focus()", false},
      {"read-only input", "const i = document.getElementById('name'); i.readOnly = true; i.focus()", false},
      {"contenteditable",
       "const d = document.createElement('div'); d.contentEditable = 'true';"
       " d.oninput = () => report('ce', d.textContent); document.body.appendChild(d); d.focus()",
       true},
  };
  for (const auto& c : cases) {
    Open("/page.html");
    Value("ExecuteScript", c.focus);
    SetClipboard("typed text");
    EXPECT_EQ(Value("paste", "kept", ",\"sleep\":0"), "kept") << c.what;
    EXPECT_EQ(Clipboard(), c.takes_text ? "" : "typed text") << c.what;
  }
  EXPECT_TRUE(Reported("ce", "typed text"));
  Value("ExecuteScript", "report('name', 'value:' + document.getElementById('name').value)");
  EXPECT_TRUE(Reported("name", "value:"));
}

// A clipboard that cannot be read (the tool fails, hangs past its deadline or
// floods past the cap) is left as it was, and nothing is typed. xclip's own
// failures: Linux only (wine lets any program open the clipboard at once).
class Action1XclipPaste : public Action1Paste {};

INSTANTIATE_TEST_SUITE_P(Linux, Action1XclipPaste, ::testing::Values(Flavour::kLinux));

TEST_P(Action1XclipPaste, AnUnreadableClipboardKeepsItsTextAndNothingIsTyped) {
  const std::string reads[] = {
      "printf 'half'; exit 1",
      "exec /bin/sleep 30",
      "exec /usr/bin/head -c 5000000 /dev/zero",
  };
  Value("ExecuteScript", "document.getElementById('t').focus()");
  for (const std::string& read : reads) {
    // An xclip whose reads misbehave; every other use reaches the real one.
    TempDir tools;
    WriteFile(tools.File("xclip"), "#!/bin/sh\ncase \"$*\" in *-o*) " + read + ";; esac\nexec /usr/bin/xclip \"$@\"\n");
    ::chmod(tools.File("xclip").c_str(), 0755);
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", (tools.path() + ":" + path).c_str(), 1);
    SetClipboard("keep me");
    EXPECT_EQ(Value("paste", "", ",\"sleep\":0"), "") << read;
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(Clipboard(), "keep me") << read;
  }
  Value("ExecuteScript", "report('t', 'typed:' + document.getElementById('t').value)");
  EXPECT_TRUE(Reported("t", "typed:"));
}

// A text that does not fit into the run: typing stops before the program's
// limit, the run still stops its server and answers, and the clipboard keeps
// the whole text, so nothing is lost.
TEST_P(Action1Paste, TextThatDoesNotFitStopsBeforeTheLimitAndKeepsTheClipboard) {
  Value("ExecuteScript", "document.getElementById('t').focus()");
  SetClipboard("xyz");
  // The first key, then a pause far beyond the program's limit.
  const ProgramRun run = Run("paste", "kept", ",\"sleep\":60000");
  EXPECT_LT(run.seconds, 15.0);  // action 1's limit: the run ended by itself
  EXPECT_EQ(Final(run).value, "kept");
  EXPECT_TRUE(Reported("t", "x"));
  EXPECT_EQ(Clipboard(), "xyz");
}

TEST_P(Action1, NoBrowserPortOrNoChromedriverWritesAndStartsNothing) {
  TempDir empty;
  const std::string port = std::to_string(browser_->port());
  const std::string cases[] = {
      R"({"port":0,"chrome":)" + JsonQuote(Chrome()),
      R"({"port":-1,"chrome":)" + JsonQuote(Chrome()),
      R"({"port":)" + port + R"(,"chrome":)" + JsonQuote(Path(empty.File("chrome"))),
  };
  for (const std::string& start : cases) {
    // An earlier run's answer must not pass for this run's.
    WriteFile(dir_.File("response.json"), R"({"value":"stale","drv_pid":1})");
    const ProgramRun run =
        RunRequest(dir_, start + R"(,"api":1,"profileId":"p1","function":"source","logfile":"@LOG@"})");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_FALSE(run.response) << start;
    EXPECT_EQ(DriversLeft(), std::vector<std::string>{}) << start;
  }
}

// The response path decides whether the function runs: without one it runs
// all the same; one that cannot be written ends the run at its first write.
TEST_P(Action1, TheLogfileDecidesWhetherTheFunctionRuns) {
  const struct {
    std::string logfile;
    int loads;  // of the page the function opens
  } cases[] = {{"", 1}, {"/nonexistent-folder/r.json", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logfile);
    const int loads = Hits("/target.html");
    const ProgramRun run =
        RunRequest(dir_, Request(1, browser_->port(),
                                 R"(,"chrome":)" + JsonQuote(Chrome()) + R"(,"function":"click","args":)" +
                                     JsonQuote(site_->Url("/target.html")),
                                 c.logfile.empty() ? "" : Path(c.logfile), "p1"));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(Hits("/target.html"), loads + c.loads);
    EXPECT_EQ(DriversLeft(), std::vector<std::string>{});
  }
}

// Typed text may be a password: the trace shows the keys of "sendKeys" only
// as their length, and chromedriver keeps no log of a run that types (its
// log records each command's parameters). A run that types nothing gets the
// driver's log, owner-only as the trace is.
class Action1Traced : public Action1 {};

INSTANTIATE_TEST_SUITE_P(Linux, Action1Traced, ::testing::Values(Flavour::kLinux));

TEST_P(Action1Traced, TypedTextReachesNeitherTheTraceNorTheDriversLog) {
  TempDir traces;
  const std::string trace = traces.File("trace.log");
  const std::string driver_log = trace + ".chromedriver.log";
  options_.environment = {"TARNVEX_TRACE=" + trace};
  const mode_t old_umask = ::umask(022);
  json::TJsonObject reference;
  reference.FromUtf8JSON(Value("findElementByID", "name"));
  const std::string element_id = reference.GetString(kRefKey);
  ASSERT_FALSE(element_id.empty());
  struct stat status {};
  ASSERT_EQ(::stat(driver_log.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(trace.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  std::remove(driver_log.c_str());

  const std::string secret = "hunter2 swordfish";
  EXPECT_EQ(Value("sendKeys", element_id, ",\"args2\":" + JsonQuote(secret)), "");
  ::umask(old_umask);
  EXPECT_TRUE(Reported("name", secret));  // the keys were typed
  const std::string traced = ReadFile(trace);
  EXPECT_EQ(traced.find("hunter2"), std::string::npos) << traced;
  EXPECT_NE(traced.find("\"args2\":\"(17 bytes, not traced)\""), std::string::npos) << traced;
  EXPECT_NE(traced.find("no chromedriver log for \"sendKeys\""), std::string::npos) << traced;
  EXPECT_FALSE(PathExists(driver_log));
  // The server's start is polled every millisecond: of each run's probes only
  // the first is traced, then a summary (two runs here).
  EXPECT_NE(traced.find("chromedriver answered /status after "), std::string::npos) << traced;
  size_t probe_lines = 0;
  for (size_t at = traced.find("webdriver GET "); at != std::string::npos; at = traced.find("webdriver GET ", at + 1)) {
    if (traced.compare(traced.find('\n', at) - 7, 7, "/status") == 0) ++probe_lines;
  }
  EXPECT_EQ(probe_lines, 2u) << traced;
}

// A response FIFO whose reader holds it open without reading cannot hold the
// run: the response waits for the run's end, which gives the one write at
// most 2 s, and the server ends with the run. Linux only: a FIFO.
class Action1StalledStream : public Action1 {};

INSTANTIATE_TEST_SUITE_P(Linux, Action1StalledStream, ::testing::Values(Flavour::kLinux));

TEST_P(Action1StalledStream, AFullResponseFifoCostsTheRunAtMostTheEndsWriteWait) {
  const std::string fifo = dir_.File("response.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  const int filler = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_GE(filler, 0);
  const std::string block(4096, 'x');
  while (::write(filler, block.data(), block.size()) > 0) {
  }
  ::close(filler);
  const ProgramRun run = RunRequest(
      dir_, Request(1, browser_->port(), R"(,"function":"source","chrome":)" + JsonQuote(Chrome()), fifo, "p1"));
  std::string received;
  char buffer[4096];
  for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<size_t>(n));
  ::close(reader);
  EXPECT_EQ(received.find('{'), std::string::npos) << "the full FIFO took a response";
  // Well inside action 1's limit, plus at most 2 s for the end's write.
  EXPECT_LT(run.seconds, 15.0 + 2.0);
  EXPECT_EQ(run.left_behind, std::vector<std::string>{});
  EXPECT_EQ(DriversLeft(), std::vector<std::string>{});
}

// However the program ends, its server ends with it, and so does what the
// server started: here the program is killed from outside (SIGKILL; under
// wine, of TarnvexApi.exe's wine process) while chromedriver waits on a
// browser that never answers it. Linux: the parent-death signal and the
// group's guard; Windows: the job object.
class Action1Killed : public Action1 {};

INSTANTIATE_TEST_SUITE_P(Linux, Action1Killed, ::testing::Values(Flavour::kLinux));
INSTANTIATE_TEST_SUITE_P(Windows, Action1Killed, ::testing::Values(Flavour::kWindows));

TEST_P(Action1Killed, AKilledProgramTakesItsServerWithIt) {
  // On Linux also behind a wrapper script that starts the real server
  // without exec.
  TempDir wrapper;
  WriteFile(wrapper.File("chromedriver"), "#!/bin/sh\n/usr/bin/chromedriver \"$@\"\n");
  ::chmod(wrapper.File("chromedriver").c_str(), 0755);
  std::vector<std::string> chromes = {Chrome()};
  if (!windows()) chromes.push_back(wrapper.File("chromium"));
  for (const std::string& chrome : chromes) {
    SCOPED_TRACE(chrome);
    KillDuringAttach(chrome);
  }
}

// What a terminal or a manager sends the program's whole process group
// (Ctrl-C, a hang-up, kill -TERM -<group>) ends the program, and the server
// and what it started go with it, behind a wrapper script too. Linux: the
// group's guard is not in the program's group.
class Action1Signalled : public Action1 {};

INSTANTIATE_TEST_SUITE_P(Linux, Action1Signalled, ::testing::Values(Flavour::kLinux));

TEST_P(Action1Signalled, ASignalToTheProgramsGroupTakesTheServerWithIt) {
  TempDir wrapper;
  WriteFile(wrapper.File("chromedriver"), "#!/bin/sh\n/usr/bin/chromedriver \"$@\"\n");
  ::chmod(wrapper.File("chromedriver").c_str(), 0755);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    for (const std::string& chrome : {Chrome(), wrapper.File("chromium")}) {
      SCOPED_TRACE(std::string(strsignal(signal)) + " " + chrome);
      KillDuringAttach(chrome, signal, ProcessGroup::kOwn);
    }
  }
}

void Action1Fixture::KillDuringAttach(const std::string& chrome, int signal, ProcessGroup group) {
  StallingBrowser silent;
  const std::string log = dir_.File("response.json");
  std::remove(log.c_str());
  WriteFile(dir_.File("request.json"), "{\"api\":1,\"profileId\":\"p1\",\"port\":" + std::to_string(silent.port()) +
                                           ",\"function\":\"source\",\"chrome\":" + JsonQuote(chrome) +
                                           ",\"logfile\":" + JsonQuote(Path(log)) + "}");
  // The program itself, not behind the exit-code relay: that is what is killed.
  std::vector<std::string> command =
      windows() ? WindowsSide::Get().build.Command(WindowsBuild::kProgram) : options_.command;
  command.push_back(Path(dir_.File("request.json")));
  // kInherited: a plain child, killed alone. kOwn: the signal goes to the
  // program's group, as a terminal sends it.
  ChildProcess program(command, "", group);
  const bool placeholder = WaitUntil([&] {
    if (!PathExists(log)) return false;
    json::TJsonObject response;
    response.FromUtf8JSON(ReadFile(log));
    return response.GetInt("drv_pid") > 0;
  });
  // Let chromedriver reach the silent browser.
  WaitUntil([&] { return silent.stalled_connections() > 1; }, 5000);
  ::kill(group == ProcessGroup::kOwn ? -program.pid() : program.pid(), signal);
  program.Wait();
  ASSERT_TRUE(placeholder);
  const std::vector<std::string> left = DriversLeft();
  for (const std::string& found : left) ::kill(std::stoi(found), SIGKILL);  // started by this test
  EXPECT_EQ(left, std::vector<std::string>{});
}

// Nothing to attach to: the browser's own endpoint tells at once, so the
// final answer comes in well under a second and no server is left (for a
// crashed page the one started beside the look is ended at once).
TEST_P(Action1, NoBrowserToAttachToIsAnsweredAtOnceWithoutAServer) {
  RefusingPort closed;
  Browser spare;  // loses its page, then gets one that crashes
  const std::optional<Target> only = spare.FirstPage();
  ASSERT_TRUE(only);
  HttpRequest(spare.port(), "PUT", "/json/close/" + only->id);
  ASSERT_TRUE(WaitUntil([&] { return spare.Pages().empty(); }));
  const auto crash_first_page = [&] {
    spare.NewTab(site_->Url("/target.html"));
    ASSERT_TRUE(WaitUntil([&] { return spare.FirstPage() && spare.FirstPage()->url == site_->Url("/target.html"); }));
    // Page.crash ends the page's renderer; the browser reports it to a
    // socket that has Inspector enabled.
    Event crashed;
    auto socket = websocket::TWebSocketClient::New("ws://127.0.0.1:" + std::to_string(spare.port()) +
                                                   "/devtools/page/" + spare.FirstPage()->id);
    socket->AddEventListener(websocket::TEventType::MESSAGE, websocket::TEventListener([&](const std::string& text) {
                               if (text.find("Inspector.targetCrashed") != std::string::npos) crashed.Set();
                             }));
    socket->SetReadTimeout(5000);
    socket->Connect();
    socket->Send(R"({"id":1,"method":"Inspector.enable"})");
    // Again while it has not taken: a page still being set up may miss it.
    for (int id = 2; id < 7 && !crashed.IsSet(); ++id) {
      socket->Send(R"({"id":)" + std::to_string(id) + R"(,"method":"Page.crash"})");
      crashed.WaitFor(1000);
    }
    ASSERT_TRUE(crashed.IsSet());
    socket->Disconnect();
  };
  const struct {
    std::string name;
    int port;
    std::function<void()> prepare;
  } cases[] = {
      {"closed port", closed.port(), [] {}},
      {"plain HTTP server", site_->port(), [] {}},
      {"browser without a page", spare.port(), [] {}},
      {"crashed first page", spare.port(), crash_first_page},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    std::remove(dir_.File("response.json").c_str());
    const ProgramRun run = RunRequest(
        dir_,
        Request(1, c.port, R"(,"function":"openurl","args":"x.test","chrome":)" + JsonQuote(Chrome()), "@LOG@", "p1"));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_LT(run.seconds, Bound(1.0));
    ASSERT_TRUE(run.response);
    EXPECT_EQ(*run.response, R"({"value":"","drv_pid":0})");  // no server to end
    EXPECT_EQ(DriversLeft(), std::vector<std::string>{});
  }
}

// A page that has rendered while one image never arrives (this test's own
// server takes the request and never answers): the functions that do not
// navigate answer at once; a navigation to it still waits for its load and
// reports its URL when the run's time is up.
TEST_P(Action1, AnImageThatNeverLoadsHoldsOnlyTheNavigations) {
  ScriptedServer never([](PeerConnection& peer) { peer.WaitForPeerClose(60000); });
  site_->Add("/hung.html",
             "<!doctype html><title>Hung</title>"
             "<button id='stuck' onclick=\"fetch('/report/click/stuck')\">Press</button>"
             "<img src='http://127.0.0.1:" +
                 std::to_string(never.port()) + "/pixel.png'>");
  const std::string hung = site_->Url("/hung.html");
  Navigate(browser_->port(), hung);
  ASSERT_TRUE(WaitUntil(
      [&] { return never.connections() > 0 && Evaluate(browser_->port(), "document.readyState") == "interactive"; }));
  const std::string shot = dir_.File("hung.png");
  const struct {
    std::string function;
    std::string args;
    std::string members;
    std::function<bool(const std::string&)> answered;
  } cases[] = {
      {"source", "", "", [](const std::string& value) { return value.find("id=\"stuck\"") != std::string::npos; }},
      {"findElementByID", "stuck", ",\"click\":true",
       [&](const std::string& value) { return IsReference(value) && Reported("click", "stuck"); }},
      {"ScreenShot", Path(shot), "",
       [&](const std::string& value) { return value == Path(shot) && ReadFile(shot).starts_with("\x89PNG\r\n"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    const ProgramRun run = Run(c.function, c.args, c.members);
    EXPECT_LT(run.seconds, Bound(2.0));
    EXPECT_TRUE(c.answered(Final(run).value));
  }
  EXPECT_EQ(Value("openurl", hung), hung);
}

// An open alert() on the first page: chromedriver cannot attach a session
// while it is open (the page does not answer it), so the run gives the
// session up after a moment and answers empty. The dialog is the user's: it
// stays open.
TEST_P(Action1, AnOpenAlertEndsTheRunQuicklyAndStaysOpen) {
  Browser spare;
  site_->Add("/alert.html",
             "<!doctype html><script>setTimeout(function() { document.title = 'alerting'; alert('hi'); "
             "fetch('/report/alert/closed'); }, 10)</script><p>alert</p>");
  Navigate(spare.port(), site_->Url("/alert.html"));
  // Open before the run: one that opens while the server is attached is the
  // server's to dismiss.
  ASSERT_TRUE(WaitUntil([&] { return spare.ListTargets().find(R"("title": "alerting")") != std::string::npos; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::remove(dir_.File("response.json").c_str());
  const ProgramRun run = RunRequest(
      dir_, Request(1, spare.port(), R"(,"function":"source","chrome":)" + JsonQuote(Chrome()), "@LOG@", "p1"));
  EXPECT_LT(run.seconds, Bound(2.0));
  EXPECT_EQ(Final(run).value, "");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(Hits("/report/alert/closed"), 0);
}

// Stand-ins for chromedriver in a folder of their own (the request's
// `chrome` names a file there).
class Action1StandIn : public Action1Fixture {
 protected:
  Action1StandIn() : Action1Fixture(Flavour::kLinux) {}

  // Installs `script` as the folder's chromedriver; returns the `chrome` path.
  std::string StandIn(const std::string& script) {
    WriteFile(folder_.File("chromedriver"), script);
    ::chmod(folder_.File("chromedriver").c_str(), 0755);
    return folder_.File("chromium");
  }

  TempDir folder_;
};

// A server that refuses every command, as a chromedriver that will not
// attach does ("session not created: ..."): the functions that echo their
// argument echo nothing, and no screenshot is named or written.
TEST_F(Action1StandIn, ACommandTheServerRefusedIsNotEchoed) {
  const std::string chrome =
      StandIn(ReadFile(std::string(TARNVEX_SOURCE_DIR) + "/tests/support/refusing_chromedriver.py"));
  const std::string shot = dir_.File("refused.png");
  const std::pair<std::string, std::string> cases[] = {
      {"openurl", "x.test"}, {"click", site_->Url("/target.html")}, {"refresh", "kept"}, {"ExecuteScript", "return 1"},
      {"ScreenShot", shot},
  };
  for (const auto& [function, args] : cases) {
    EXPECT_EQ(Final(Run(function, args, "", chrome)).value, "") << function;
  }
  EXPECT_FALSE(PathExists(shot));
}

// Stand-ins that misbehave in one way each (a session reply that comes after
// the run gave it up, replies cut short by a close, HTML): the answer a
// function takes is always its own command's, and a command without a whole,
// well-formed reply gives "", never the request's own text.
TEST_F(Action1StandIn, EveryResultIsItsOwnCommandsAnswer) {
  const std::string chrome =
      StandIn(ReadFile(std::string(TARNVEX_SOURCE_DIR) + "/tests/support/misbehaving_chromedriver.py"));
  const std::string own_find = std::string(R"({")") + kRefKey + R"(":"POST /session//element"})";
  const struct {
    const char* mode;
    const char* function;
    const char* args;
    std::string value;
  } cases[] = {
      // Without a session the find goes to "/session//element"; a kept
      // connection would hand it the window switch's answer.
      {"late-session", "findElementByXPath", "//h1", own_find},
      {"cut", "source", "ARGS-ECHO", ""},
      {"cut", "getAttribute", R"(["//h1","textContent"])", ""},
      {"cut", "findElementsByXPath", "//h1", ""},
      {"html", "source", "ARGS-ECHO", ""},
      {"html", "getAttribute", R"(["//h1","textContent"])", ""},
      {"html", "findElementByXPath", "//h1", ""},
      {"html", "SwitchToFrame", "frame1", ""},
  };
  for (const auto& c : cases) {
    WriteFile(folder_.File("mode"), c.mode);
    EXPECT_EQ(Final(Run(c.function, c.args, "", chrome)).value, c.value) << c.mode << " " << c.function;
  }
}

// A reply the program cannot hold (200 MB, under the client's cap, with
// 160 MB of address space) fails its command like any broken reply: the run
// ends at once with its final response, the server ended with it.
TEST_F(Action1StandIn, AReplyTooLargeToHoldGivesNothing) {
  const std::string chrome =
      StandIn(ReadFile(std::string(TARNVEX_SOURCE_DIR) + "/tests/support/misbehaving_chromedriver.py"));
  WriteFile(folder_.File("mode"), "huge");
  options_.command = WithAddressSpaceLimit(160, options_.command);
  for (const char* function : {"source", "findElementByXPath"}) {
    const ProgramRun run = Run(function, "//h1", "", chrome);
    EXPECT_LT(run.seconds, 3.0) << function;
    EXPECT_EQ(Final(run).value, "") << function;
  }
}

// A chromedriver that exits at once (not executable by this user, the wrong
// architecture, refusing the browser's version) is not waited for.
TEST_F(Action1StandIn, AServerThatExitsAtOnceIsNotWaitedFor) {
  const ProgramRun run = Run("source", "", "", StandIn("#!/bin/sh\nexit 1\n"));
  EXPECT_LT(run.seconds, 2.0);  // the server's start-up wait is 5 s
  EXPECT_EQ(Final(run).value, "");
}

// A site's chromedriver that is a wrapper script starting the real one
// without exec: the real one ends with the run too.
TEST_F(Action1StandIn, AWrapperScriptsServerEndsWithTheRun) {
  const std::string chrome = StandIn("#!/bin/sh\n/usr/bin/chromedriver \"$@\"\n");
  EXPECT_NE(Final(Run("source", "", "", chrome)).value.find("action one fixture"), std::string::npos);
  EXPECT_EQ(DriversLeft(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tarnvex::testing
