// TarnvexApi.exe (the Windows build) run under wine as a Windows manager runs
// it: Windows paths (Z:\tmp\...) for the request and the response, against the
// real headless Chromium. Actions 2 to 5 must write the bytes the Linux
// program writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>

#include "json/json_document.h"
#include "tests/support/browser.h"
#include "tests/support/ci.h"
#include "tests/support/process.h"
#include "tests/support/run_program.h"
#include "tests/support/scripted_server.h"
#include "tests/support/wine.h"

namespace tarnvex::testing {
namespace {

const WindowsBuild& Build() {
  static const WindowsBuild build;
  return build;
}

const std::string kHolder = "tests/windows/hold_file.exe";

// Why these tests cannot run here; empty when they can.
std::string MissingPiece() {
  if (!Build().available()) return Build().missing();
  if (!PathExists(Build().File(kHolder)))
    return Build().File(kHolder) + " is missing (scripts/build.sh windows builds it)";
  return {};
}

#define REQUIRE_WINE()                                 \
  do {                                                 \
    const std::string missing = MissingPiece();        \
    if (!missing.empty()) TARNVEX_CANNOT_RUN(missing); \
  } while (false)

// A path as it stands inside a JSON string.
std::string JsonEscaped(const std::string& text) {
  const std::string quoted = JsonQuote(text);
  return quoted.substr(1, quoted.size() - 2);
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
}

// Writes the request (its "@LOG@" standing for the response path) and runs
// TarnvexApi.exe on it with Windows paths.
ProgramRun RunExe(const std::string& request, const std::string& request_path, const std::string& response_path,
                  const std::vector<std::string>& environment = {}) {
  std::string text = request;
  Replace(text, "@LOG@", JsonEscaped(WindowsPath(response_path)));
  WriteFile(request_path, text);
  std::filesystem::remove(response_path);
  RunOptions options = Build().ProgramOptions();
  options.environment = environment;
  return RunProgram({WindowsPath(request_path)}, response_path, options);
}

// The same request run by the Linux program, with Linux paths.
ProgramRun RunLinux(const std::string& request, const std::string& dir) {
  std::filesystem::remove(dir + "/response.json");
  return RunRequest(dir, request);
}

class WineActions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixtures_ = std::make_unique<FixtureServer>();
    fixtures_->Add("/title.html", "<!doctype html><title>\xc3\xa9 \xe4\xb8\xad &quot;q&quot; a/b</title><p>t</p>");
    fixtures_->Add("/a.html", "<!doctype html><title>A</title>");
  }
  static void TearDownTestSuite() { fixtures_.reset(); }

  void SetUp() override { REQUIRE_WINE(); }

  ProgramRun Exe(int api, const std::string& members = "") {
    return RunExe(Request(api, browser_.port(), members), dir_.File("request.json"), dir_.File("response.json"));
  }

  // The page targets of /json/list, in the browser's order.
  std::vector<std::pair<std::string, std::string>> Pages() const {
    json::TJsonArray list;
    list.FromUtf8JSON(browser_.ListTargets());
    std::vector<std::pair<std::string, std::string>> pages;
    for (int i = 0; i < list.Count(); ++i) {
      const json::TJsonObject* target = list.GetObject(i);
      if (target->GetString("type") == "page") pages.emplace_back(target->GetString("id"), target->GetString("url"));
    }
    return pages;
  }
  bool HasPage(const std::string& id) const {
    for (const auto& page : Pages()) {
      if (page.first == id) return true;
    }
    return false;
  }

  static std::unique_ptr<FixtureServer> fixtures_;
  TempDir dir_;
  Browser browser_;
};

std::unique_ptr<FixtureServer> WineActions::fixtures_;

TEST_F(WineActions, EvaluateAndPageStateWriteTheBytesOfTheLinuxProgram) {
  const std::pair<std::string, std::string> cases[] = {
      {R"(,"args":"1+1")", R"({"value":"2","drv_pid":0})"},
      {R"(,"args":"null")", R"({"value":"","drv_pid":0})"},
      {R"(,"args":"'q\"b\\\\s\\nl \u00e9 \u4e2d \ud83d\ude00'")",
       "{\"value\":\"q\\\"b\\\\s\\nl \xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80\",\"drv_pid\":0}"},
      {R"(,"args":"undefined")",
       R"({"value":"{\"id\":1,\"result\":{\"result\":{\"type\":\"undefined\"}}}","drv_pid":0})"},
  };
  for (const auto& [members, expected] : cases) {
    const ProgramRun windows = Exe(2, members);
    EXPECT_EQ(windows.exit_code, 0) << members;
    EXPECT_EQ(windows.output, "") << members;
    EXPECT_TRUE(windows.left_behind.empty()) << members;
    EXPECT_EQ(windows.response, expected) << members;
    EXPECT_EQ(RunLinux(Request(2, browser_.port(), members), dir_.path()).response, expected) << members;
    EXPECT_FALSE(PathExists(dir_.File("request.json"))) << members;
  }
  // Action 3 on a page whose title holds non-ASCII text and characters JSON escapes.
  Exe(4, ",\"args\":" + JsonQuote(fixtures_->Url("/title.html")));
  ASSERT_TRUE(WaitUntil([&] {
    return RunLinux(Request(2, browser_.port(), R"(,"args":"document.readyState")"), dir_.path()).response ==
           R"({"value":"complete","drv_pid":0})";
  }));
  const ProgramRun state = Exe(3);
  ASSERT_TRUE(state.response);
  EXPECT_NE(state.response->find("\\\\u00e9 \\\\u4e2d \\\\\\\"q"), std::string::npos) << *state.response;
  EXPECT_EQ(state.response, RunLinux(Request(3, browser_.port()), dir_.path()).response);
}

TEST_F(WineActions, NavigateOpensTheAddressAndClickOpensANewTab) {
  const std::string url = fixtures_->Url("/a.html");
  EXPECT_EQ(Exe(4, ",\"args\":" + JsonQuote(url)).response, R"({"value":"","drv_pid":0})");
  EXPECT_TRUE(WaitUntil([&] { return Pages().front().second == url; })) << browser_.ListTargets();
  const ProgramRun tab = Exe(4, ",\"args\":" + JsonQuote(fixtures_->Url("/title.html")) + ",\"click\":true");
  EXPECT_EQ(tab.response, R"({"value":"","drv_pid":0})");
  EXPECT_TRUE(WaitUntil([&] { return Pages().size() == 2; })) << browser_.ListTargets();
}

TEST_F(WineActions, BringToFrontAndCloseAnswerAsOnLinux) {
  const std::string first = Pages().front().first;
  EXPECT_EQ(Exe(5, ",\"args\":" + JsonQuote(first)).response, R"({"status":"OK","value":"p"})");
  EXPECT_EQ(Exe(5, R"(,"args":"0123456789ABCDEF0123456789ABCDEF")").response, R"({"status":"ERROR","value":"p"})");
  json::TJsonObject tab;
  tab.FromUtf8JSON(browser_.NewTab(fixtures_->Url("/a.html")));
  const std::string id = tab.GetString("id");
  ASSERT_TRUE(HasPage(id));
  EXPECT_EQ(Exe(5, ",\"args\":" + JsonQuote(id) + ",\"click\":true").response, R"({"status":"OK","value":"p"})");
  EXPECT_TRUE(WaitUntil([&] { return !HasPage(id); })) << browser_.ListTargets();
  EXPECT_TRUE(HasPage(first));
}

TEST_F(WineActions, NonAsciiFoldersAndFileNames) {
  const std::string requests = dir_.File("Запросы 文件 😀");
  const std::string responses = dir_.File("Ответы Ωμέγα");
  std::filesystem::create_directory(requests);
  std::filesystem::create_directory(responses);
  const std::string request_path = requests + "/запрос é.json";
  const std::string response_path = responses + "/résumé 😀.json";
  const ProgramRun run = RunExe(Request(2, browser_.port(), R"(,"args":"6*7")"), request_path, response_path);
  EXPECT_EQ(run.response, R"({"value":"42","drv_pid":0})");
  EXPECT_FALSE(PathExists(request_path));
  EXPECT_TRUE(TemporaryFilesBeside(response_path).empty());
}

TEST_F(WineActions, AReaderHoldingTheResponseDelaysTheReplacement) {
  const std::string response_path = dir_.File("response.json");
  const std::string held_says = dir_.File("holder.out");
  const std::string request = Request(2, browser_.port(), R"(,"args":"1+1")");
  const std::string written = R"({"value":"2","drv_pid":0})";
  struct Case {
    int hold_ms;
    const char* sharing;
    std::string expected;
  };
  // A reader that denies writers and lets go after 700 ms: the run waits
  // for it and replaces the file; one that holds on for the whole run: the
  // old bytes stay. Readers that share writing (most do) never stop the
  // write, though they hold on. Once a reader that shares deletion has let
  // go after the run, the response is still there (the earlier one's
  // removal must not leave its name to go with the reader).
  for (const Case& c :
       {Case{700, "r", written}, Case{20000, "r", "old"}, Case{20000, "rw", written}, Case{4000, "rwd", written}}) {
    const int hold_ms = c.hold_ms;
    const std::string& expected = c.expected;
    WriteFile(response_path, "old");
    std::vector<std::string> hold = Build().Command(kHolder);
    hold.insert(hold.end(), {WindowsPath(response_path), std::to_string(hold_ms), c.sharing});
    ChildProcess holder(hold, held_says);
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(held_says).starts_with("held\r\n"); })) << ReadFile(held_says);
    std::string text = request;
    Replace(text, "@LOG@", JsonEscaped(WindowsPath(response_path)));
    WriteFile(dir_.File("request.json"), text);
    const ProgramRun run = RunProgram({WindowsPath(dir_.File("request.json"))}, "", Build().ProgramOptions());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(ReadFile(response_path), expected) << hold_ms << " " << c.sharing;
    if (hold_ms < 20000) {
      EXPECT_TRUE(WaitUntil([&] { return ReadFile(held_says) == "held\r\nreleased\r\n"; })) << ReadFile(held_says);
      EXPECT_EQ(ReadFile(response_path), expected) << hold_ms << " " << c.sharing << " after the reader let go";
    }
    EXPECT_TRUE(TemporaryFilesBeside(response_path).empty()) << hold_ms << " " << c.sharing;
    holder.Kill();
  }
}

// The WebDriver server of action 1 in a folder whose name has a space, with
// programs planted where Windows looks first for an unquoted command line
// ("<dir>\My.exe" for "<dir>\My Dir\chromedriver.exe --port=N") and where a
// shortest-existing-prefix rule would ("<dir>\My"). All are the stand-in
// chromedriver.exe, which writes the arguments it received into
// its own folder and prints a banner on both standard streams.
TEST_F(WineActions, TheDriverInAFolderWithASpaceRunsItselfWithItsOwnArguments) {
  const std::string folder = dir_.File("My Dir");
  std::filesystem::create_directory(folder);
  const std::string stand_in = ReadFile(Build().File("tests/support/windows/chromedriver.exe"));
  for (const std::string& program : {folder + "/chromedriver.exe", dir_.File("My.exe"), dir_.File("My")}) {
    WriteFile(program, stand_in);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  }
  const std::string request = Request(
      1, browser_.port(),
      R"(,"function":"source","args":"","chrome":)" + JsonQuote(WindowsPath(folder + "/chrome.exe")), "@LOG@", "p1");
  const ProgramRun run = RunExe(request, dir_.File("request.json"), dir_.File("response.json"));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "");  // the server's banner stays out of the manager's console
  EXPECT_EQ(run.errors.find("ChromeDriver"), std::string::npos) << run.errors;
  EXPECT_FALSE(PathExists(dir_.File("arguments.txt"))) << "a planted program ran:\n"
                                                       << ReadFile(dir_.File("arguments.txt"));
  const std::string arguments = ReadFile(folder + "/arguments.txt");
  const std::string driver = WindowsPath(folder + "/chromedriver.exe") + "\n";
  EXPECT_EQ(arguments.substr(0, driver.size()), driver) << arguments;
  const std::string port = arguments.substr(std::min(driver.size(), arguments.size()));
  EXPECT_EQ(port.rfind("--port=", 0), 0u) << arguments;
  EXPECT_EQ(std::count(port.begin(), port.end(), '\n'), 1) << arguments;
  ASSERT_TRUE(run.response);
  json::TJsonObject response;
  response.FromUtf8JSON(*run.response);
  EXPECT_NE(response.GetString("value").find("<html"), std::string::npos) << *run.response;
  EXPECT_GT(response.GetInt("drv_pid"), 0);
}

// TarnvexApi.exe's run trace, in a file named by its Windows path: the causes
// a run keeps silent are named as on Linux, and the response and the console
// are the same without the trace. "--check" gives its verdict in the exit
// code there too.
TEST_F(WineActions, TheTraceNamesWhyARunSaidNothing) {
  RefusingPort closed;
  TempDir empty;
  const std::string trace = dir_.File("trace.log");
  const struct {
    const char* what;
    std::string request;
    std::string named;
  } cases[] = {
      {"a closed port", Request(2, closed.port(), R"(,"args":"1+1")"), "Connection refused"},
      {"no chromedriver beside chrome",
       Request(1, browser_.port(),
               R"(,"function":"source","chrome":)" + JsonQuote(WindowsPath(empty.File("chrome.exe")))),
       "driver file not exists."},
      {"an unwritable logfile", Request(2, browser_.port(), R"(,"args":"1+1")", "Z:\\nonexistent-folder\\r.json"),
       "Cannot create file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(trace);
    const ProgramRun plain = RunExe(c.request, dir_.File("request.json"), dir_.File("response.json"));
    const ProgramRun traced = RunExe(c.request, dir_.File("request.json"), dir_.File("response.json"),
                                     {"TARNVEX_TRACE=" + WindowsPath(trace)});
    EXPECT_EQ(traced.response, plain.response);
    EXPECT_EQ(traced.output, plain.output);
    const std::string lines = PathExists(trace) ? ReadFile(trace) : "";
    EXPECT_NE(lines.find(c.named), std::string::npos) << lines;
  }
  const ProgramRun check = RunProgram({"--check", std::to_string(closed.port())}, "", Build().ProgramOptions());
  EXPECT_EQ(check.exit_code, 1) << check.output;
  EXPECT_NE(check.output.find("FAIL DevTools endpoint 127.0.0.1:"), std::string::npos) << check.output;
}

// The body's limits, against a browser that lists one page and never answers
// the WebSocket handshake of that page.
class WineLimits : public ::testing::TestWithParam<std::pair<int, double>> {
 protected:
  void SetUp() override { REQUIRE_WINE(); }
};

TEST_P(WineLimits, ASilentBrowserIsCutOffAtTheLimit) {
  const auto [api, limit] = GetParam();
  std::atomic<int> port{0};
  ScriptedServer silent([&port](PeerConnection& peer) {
    if (peer.ReadUntil("\r\n\r\n").rfind("GET /json/list ", 0) == 0) {
      const std::string body = R"([{"id":"P1","type":"page","webSocketDebuggerUrl":"ws://127.0.0.1:)" +
                               std::to_string(port) + R"(/devtools/page/P1"}])";
      peer.Send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n\r\n" + body);
    }
    peer.WaitForPeerClose(30000);
  });
  port = silent.port();
  TempDir dir;
  const ProgramRun run =
      RunExe(Request(api, silent.port(), R"(,"args":"x")"), dir.File("request.json"), dir.File("response.json"));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.response, R"({"value":"","drv_pid":0})");
  EXPECT_GE(run.seconds, limit - 1.0);
  EXPECT_LT(run.seconds, limit + 4.0);  // wine's start-up included
}

INSTANTIATE_TEST_SUITE_P(Actions, WineLimits, ::testing::Values(std::pair{2, 15.0}, std::pair{4, 5.0}),
                         [](const auto& info) { return "Action" + std::to_string(info.param.first); });

TEST(WineConsole, AnArrayRequestPrintsOneLineEndingInCrLf) {
  REQUIRE_WINE();
  TempDir dir;
  const std::string request_path = dir.File("request.json");
  WriteFile(request_path, "[1]");
  const ProgramRun run = RunProgram({WindowsPath(request_path)}, "", Build().ProgramOptions());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "EJsonParserException: Expected \"{\" but found \"[\" (1, 2)\r\n");
  EXPECT_TRUE(PathExists(request_path));  // an unreadable request is left alone
}

}  // namespace
}  // namespace tarnvex::testing
