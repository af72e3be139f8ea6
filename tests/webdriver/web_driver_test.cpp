/*
 * Checks the core driver class: host text and defaults, Assign, how ProcResponse reads the reply
 * envelope into a result and an error message, whether a command counts as taken, starting and
 * ending the driver process, polling for the server, session creation and lookup, navigation,
 * window, timeout and quit commands, and the DevTools /json lookups. Most tests run against the
 * fixture's fake server, where Attach chooses the W3C or legacy form. Others use a bare driver, a
 * refusing port to show the no-server behaviour, or a recording transport swapped in with SetCmd.
 */
#include "webdriver/web_driver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <vector>

#include "json/json_document.h"
#include "tests/support/browser.h"
#include "tests/support/process.h"
#include "tests/webdriver/driver_fixture.h"

namespace tarnvex::webdriver {
namespace {

using tarnvex::testing::ProcessAlive;
using tarnvex::testing::ReadFile;
using tarnvex::testing::RefusingPort;
using tarnvex::testing::TempDir;
using tarnvex::testing::WaitUntil;
using tarnvex::testing::WriteFile;

// The debugger capability is copied verbatim into goog:chromeOptions in both capability forms.
constexpr const char* kDebugger = R"("debuggerAddress":"127.0.0.1:9222")";

TEST(ChromeDriver, HostTextAndDriverArguments) {
  TChromeDriver driver;
  EXPECT_EQ(driver.GetHost(), "http://127.0.0.1:9515");
  driver.SetPath("/wd/hub");
  driver.SetPort(40211);
  EXPECT_EQ(driver.Host(), "http://127.0.0.1:40211/wd/hub");
  // The argument text starts with a space so it can follow the driver path directly when the
  // process is launched.
  EXPECT_EQ(driver.GetDriverArgs(), " --port=40211");
  EXPECT_TRUE(driver.Popup_Error());
  EXPECT_FALSE(driver.W3C());
  EXPECT_FALSE(driver.DriverIsRunning());
  // By default errors raise (Popup_Error), the legacy form is used, no process runs and the
  // timeout is 60000 ms.
  EXPECT_EQ(driver.Timeout(), 60000);
}

TEST(ChromeDriver, AssignCopiesAddressPortPathAndTimeout) {
  TChromeDriver source;
  source.SetAddress("localhost");
  source.SetPort(1234);
  source.SetPath("/p");
  source.SetTimeout(777);
  // The session id is set only to show that Assign does not copy it.
  source.SetSessionID("not copied");
  TChromeDriver copy;
  copy.Assign(source);
  EXPECT_EQ(copy.Host(), "http://localhost:1234/p");
  EXPECT_EQ(copy.Timeout(), 777);
  EXPECT_EQ(copy.SessionID(), "");
}

// One ProcResponse row: the reply text, the Popup_Error setting, the expected result and error
// text, and whether the call raises.
struct ProcCase {
  std::string resp;
  bool popup;
  std::string result;
  std::string error;
  bool raises;
};

TEST(ProcResponse, ReadsTheReplyEnvelope) {
  // Strings come back raw and other values as compact JSON, so [1, 2] becomes [1,2]. An object
  // value with a message records that message and returns "". A missing value records the whole
  // reply and raises only when popup is on. A legacy top-level message is used when the value has
  // none.
  const ProcCase cases[] = {
      {"", true, "", "http request error", false},
      {R"({"value":null})", true, "", "", false},
      {R"({"value":"abc"})", true, "abc", "", false},
      {R"({"value":[1, 2]})", true, "[1,2]", "", false},
      {R"({"value":{"a": 1}})", true, R"({"a":1})", "", false},
      {R"({"value":2})", true, "2", "", false},
      {R"({"value":1.5})", true, "1.5", "", false},
      {R"({"value":true})", true, "true", "", false},
      {R"({"value":{"error":"e","message":"m"}})", true, "", "m", false},
      {R"({"sessionId":"s","status":7,"value":{"message":"legacy"}})", true, "", "legacy", false},
      // An error whose message is empty or not text still counts as an error.
      {R"({"value":{"error":"e","message":""}})", true, "", R"({"value":{"error":"e","message":""}})", false},
      {R"({"value":{"message":{"x":1}}})", true, "", R"({"value":{"message":{"x":1}}})", false},
      {R"({"status":0})", false, "", R"({"status":0})", false},
      {R"({"status":0})", true, "", R"({"status":0})", true},
      {R"({"status":13,"message":"gone"})", false, "", "gone", false},
  };
  TChromeDriver driver;
  for (const ProcCase& c : cases) {
    driver.SetPopup_Error(c.popup);
    // If the call raises unexpectedly, result stays "unset" and the comparison below fails
    // visibly.
    std::string result = "unset";
    if (c.raises) {
      try {
        driver.ProcResponse(c.resp);
        ADD_FAILURE() << "no exception for " << c.resp;
      } catch (const Exception& e) {
        EXPECT_EQ(e.TypeName(), "Exception");
        EXPECT_EQ(e.Message(), c.error);
      }
    } else {
      EXPECT_NO_THROW(result = driver.ProcResponse(c.resp)) << c.resp;
      EXPECT_EQ(result, c.result) << c.resp;
    }
    // The error text is checked in both branches, so a raising call must still record its message.
    EXPECT_EQ(driver.ErrorMessage(), c.error) << c.resp;
    // In every row, HasError is true exactly when the error text is non-empty.
    EXPECT_EQ(driver.HasError(), !c.error.empty()) << c.resp;
  }
}

// Whether the server took a command comes from the reply's error shape; the
// error text keeps its own rule (any "message" member of an object value).
TEST_F(DriverTest, ACommandIsTakenUnlessTheReplyHasTheErrorShape) {
  Attach(true);
  const struct {
    int status;
    std::string reply;
    bool taken;
    bool has_error;
  } cases[] = {
      {200, R"({"value":{"message":"saved","ok":true}})", true, true},
      {200, R"({"value":{"error":"e","message":"m"}})", true, true},
      {200, R"({"value":{"status":7,"stacktrace":"s"}})", true, false},
      {200, R"({"value":null})", true, false},
      {500, R"({"value":{"error":"javascript error","message":"boom"}})", false, true},
      {404, R"({"value":{"error":"no such window","message":"m"}})", false, true},
      {200, R"({"sessionId":"s1","status":0,"value":{"message":"m"}})", true, true},
      {200, R"({"sessionId":"s1","status":13,"value":{"message":"m"}})", false, true},
      {500, R"({"sessionId":"s1","status":13,"value":{"message":"m"}})", false, true},
  };
  for (const auto& c : cases) {
    server.Reply("POST", "/session/s1/execute/sync", c.reply, c.status);
    driver->ExecuteScript("return 1", "[]");
    EXPECT_EQ(driver->CommandTaken(), c.taken) << c.status << " " << c.reply;
    EXPECT_EQ(driver->HasError(), c.has_error) << c.status << " " << c.reply;
  }
  const RefusingPort nobody;
  // With nothing answering on the port, the command is not taken.
  driver->SetPort(nobody.port());
  driver->ExecuteScript("return 1", "[]");
  EXPECT_FALSE(driver->CommandTaken());
}

TEST(ProcResponse, ATextThatIsNoObjectRaisesTheParseErrorWhateverPopupSays) {
  TChromeDriver driver;
  driver.SetPopup_Error(false);
  // Text that parses to no object, or does not parse at all, raises the parser exception even with
  // Popup_Error off.
  EXPECT_THROW(driver.ProcResponse("[1]"), json::EJsonParserException);
  EXPECT_THROW(driver.ProcResponse("<html>"), json::EJsonParserException);
}

TEST_F(DriverTest, ExecuteCommandClearsTheErrorAndCallsTheHook) {
  std::vector<std::string> seen;
  driver->SetOnResponse([&](const std::string& response) { seen.push_back(response); });
  server.Reply("GET", "/status", R"({"value":{"ready":true}})");
  // An empty response plants an error first, so the next line shows ExecuteCommand clears it.
  driver->ProcResponse("");
  ASSERT_TRUE(driver->HasError());
  EXPECT_EQ(driver->ExecuteCommand(cGet, driver->Host() + "/status"), R"({"value":{"ready":true}})");
  EXPECT_FALSE(driver->HasError());
  EXPECT_EQ(driver->ExecuteCommand(cDelete, driver->Host() + "/session/x"), "");
  // The hook receives each raw response text, including an empty one.
  EXPECT_EQ(seen, (std::vector<std::string>{R"({"value":{"ready":true}})", ""}));
}

TEST(StartDriver, RaisesForAMissingFile) {
  TChromeDriver driver;
  try {
    driver.StartDriver("/no/such/chromedriver", "");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.TypeName(), "Exception");
    // The message is fixed text followed directly by the path, with no separator.
    EXPECT_EQ(e.Message(), "driver file not exists./no/such/chromedriver");
  }
  EXPECT_EQ(driver.DriverName(), "");
  EXPECT_FALSE(driver.DriverIsRunning());
}

TEST(StartDriver, StartsPathAndPortAndTerminatesOnce) {
  TempDir dir;
  const std::string fake = dir.File("chromedriver");
  const std::string out = dir.File("args");
  // The fake driver writes its arguments to a .tmp file and renames it, so the test never reads a
  // half-written file, then sleeps to stay alive.
  WriteFile(fake, "#!/bin/sh\necho \"$@\" > " + out + ".tmp\nmv " + out + ".tmp " + out + "\nexec sleep 30\n");
  ::chmod(fake.c_str(), 0755);
  TChromeDriver driver;
  driver.SetPort(40211);
  driver.StartDriver(fake, "");
  ASSERT_TRUE(driver.DriverIsRunning());
  const pid_t pid = static_cast<pid_t>(driver.GetDriverPID());
  ASSERT_TRUE(WaitUntil([&] { return tarnvex::testing::PathExists(out); }));
  // With no extra arguments, the command line is only the port argument.
  EXPECT_EQ(ReadFile(out), "--port=40211\n");

  // A second start while a server is recorded only takes the new name.
  driver.StartDriver("/bin/true", "");
  EXPECT_EQ(driver.DriverName(), "/bin/true");
  // The recorded PID is still the first process's.
  EXPECT_EQ(driver.GetDriverPID(), static_cast<uint32_t>(pid));

  driver.TerminateWebDriver();
  EXPECT_FALSE(driver.DriverIsRunning());
  EXPECT_EQ(driver.GetDriverPID(), 0u);
  EXPECT_FALSE(ProcessAlive(pid));
  // A second terminate with nothing running leaves the driver stopped and raises nothing.
  driver.TerminateWebDriver();
  EXPECT_FALSE(driver.DriverIsRunning());
}

TEST(StartDriver, ReleasingTheDriverEndsItsServer) {
  pid_t pid = 0;
  {
    TChromeDriver driver;
    driver.StartDriver("/bin/sleep", " 30");  // path directly followed by the arguments
    pid = static_cast<pid_t>(driver.GetDriverPID());
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(ProcessAlive(pid));
  }
  // Destroying the driver object ends its process.
  EXPECT_FALSE(ProcessAlive(pid));
}

TEST(StartDriver, AProcessThatCannotStartLeavesTheRecordZero) {
  TempDir dir;
  WriteFile(dir.File("chromedriver"), "not a program");  // exists, not executable
  TChromeDriver driver;
  // The start raises nothing here: the name is kept and the PID stays 0.
  driver.StartDriver(dir.File("chromedriver"), "");
  EXPECT_EQ(driver.DriverName(), dir.File("chromedriver"));
  EXPECT_FALSE(driver.DriverIsRunning());
  EXPECT_EQ(driver.GetDriverPID(), 0u);
}

TEST_F(DriverTest, WaitForServerPollsUntilTheServerAnswers) {
  // Polls /status until it answers; the driver timeout is 60000 again afterwards.
  EXPECT_TRUE(driver->WaitForServer(2000));
  EXPECT_EQ(server.Requests().at(0).path, "/status");
  EXPECT_EQ(driver->Timeout(), 60000);
  const RefusingPort refusing;
  TChromeDriver nobody;
  nobody.SetPort(refusing.port());
  // Against a refusing port, the wait gives up within 100 ms.
  EXPECT_FALSE(nobody.WaitForServer(100));
}

// Each probe's connect is cut short, so that a connect the system holds (a
// full backlog on Linux, one SYN retransmission on older Windows 10) costs a
// probe tens of milliseconds, not the wait's whole time; later commands get
// the transport's own limit again.
TEST(WaitForServer, EachProbesConnectIsCutShort) {
  // Replaces the transport: each GET records the connect limit in force, the first two return an
  // empty reply and the third returns 200 "{}", so exactly three probes run.
  struct ProbeRecorder : TDriverCommand {
    void PrepareRequest() override {}
    int Timeout() const override { return 60000; }
    void SetTimeout(int) override {}
    void SetExchangeLimit(int) override {}
    void SetConnectLimit(int timeout_ms) override { connect_limit = timeout_ms; }
    void ExecuteDelete(const std::string&) override {}
    TCommandReply ExecuteGet(const std::string&) override {
      limits_seen.push_back(connect_limit);
      return limits_seen.size() < 3 ? TCommandReply{} : TCommandReply{200, "{}"};
    }
    TCommandReply ExecutePost(const std::string&, const std::string&) override { return {}; }
    int connect_limit = 0;
    std::vector<int> limits_seen;
  };
  auto recorder = std::make_unique<ProbeRecorder>();
  ProbeRecorder& probes = *recorder;
  TChromeDriver driver;
  driver.SetCmd(std::move(recorder));
  EXPECT_TRUE(driver.WaitForServer(2000));
  const int limit = TWebDriver::kProbeConnectLimitMs;
  EXPECT_EQ(probes.limits_seen, (std::vector<int>{limit, limit, limit}));
  EXPECT_LE(limit, 50);
  // After the last probe the connect limit is set back to 0.
  EXPECT_EQ(probes.connect_limit, 0);
}

TEST_F(DriverTest, NewSessionPostsBothCapabilityForms) {
  server.Reply("POST", "/session", R"({"value":{"sessionId":"s1","capabilities":{}}})");
  EXPECT_EQ(driver->NewSession(kDebugger), "s1");
  const auto request = Sent();
  EXPECT_EQ(request.path, "/session");
  // The body holds both a W3C "capabilities" form and a legacy "desiredCapabilities" form with the
  // same options; the uneven spacing is compared exactly as the driver builds it.
  EXPECT_EQ(request.body, R"({"capabilities": {"firstMatch": [{}], "alwaysMatch": {"browserName": "chrome", )"
                          R"("platformName": "any", "pageLoadStrategy": "normal" ,"goog:chromeOptions": )"
                          R"({"debuggerAddress":"127.0.0.1:9222"}}}, "desiredCapabilities": {"browserName": )"
                          R"("chrome", "version": "", "platform": "ANY" , "pageLoadStrategy": "normal" , )"
                          R"("goog:chromeOptions": {"debuggerAddress":"127.0.0.1:9222"}}})");
  // Parsing proves the text is valid JSON with two top-level members.
  EXPECT_EQ(json::TJsonBaseObject::Parse(request.body)->Count(), 2);  // valid JSON
  // Another strategy changes that member in both forms and nothing else.
  driver->SetPageLoadStrategy("eager");
  driver->NewSession(kDebugger);
  std::string eager = request.body;
  // Replaces each quoted "normal" (8 characters) with "eager", so the expected body differs from
  // the first only in the strategy values.
  for (size_t at = 0; (at = eager.find(R"("normal")", at)) != std::string::npos;) eager.replace(at, 8, R"("eager")");
  EXPECT_EQ(Sent().body, eager);
}

struct SessionCase {
  std::string reply;
  std::string result;
  bool w3c;
  std::string error;
};

TEST_F(DriverTest, NewSessionReadsW3CLegacyAndErrorReplies) {
  // A sessionId inside value selects W3C, and a top-level sessionId with status selects legacy.
  // Error replies give their message, and replies lacking a sessionId record the whole reply. A
  // failed reply leaves the session id empty.
  const SessionCase cases[] = {
      {R"({"value":{"sessionId":"s1","capabilities":{}}})", "s1", true, ""},
      {R"({"sessionId":"s2","status":0,"value":{}})", "s2", false, ""},
      {R"({"value":{"error":"e","message":"m"}})", "", true, "m"},
      {R"({"value":{}})", "", true, R"({"value":{}})"},
      {R"({})", "", true, R"({})"},
  };
  for (const SessionCase& c : cases) {
    server.Reply("POST", "/session", c.reply);
    EXPECT_EQ(driver->NewSession(kDebugger), c.result) << c.reply;
    EXPECT_EQ(driver->SessionID(), c.result) << c.reply;
    EXPECT_EQ(driver->W3C(), c.w3c) << c.reply;
    EXPECT_EQ(driver->ErrorMessage(), c.error) << c.reply;
  }
}

TEST(NewSession, NoServerGivesTimeOutAndEmptyReplies) {
  const RefusingPort nobody;
  TChromeDriver driver;
  driver.SetPort(nobody.port());
  driver.SetSessionID("kept");
  EXPECT_EQ(driver.NewSession(kDebugger), "");
  // NewSession reports "time out" when nothing answers and keeps the old session id; the other
  // calls below report "http request error".
  EXPECT_EQ(driver.ErrorMessage(), "time out");
  EXPECT_EQ(driver.SessionID(), "kept");
  EXPECT_EQ(driver.GetSession(), "");
  EXPECT_EQ(driver.SessionID(), "kept");
  EXPECT_EQ(driver.GetCurUrl(), "");
  EXPECT_EQ(driver.ErrorMessage(), "http request error");
  // A failed search returns an empty element rather than raising.
  EXPECT_TRUE(driver.FindElementByID("a").IsEmpty());
  EXPECT_EQ(driver.ErrorMessage(), "http request error");
}

TEST_F(DriverTest, GetSessionAdoptsTheFirstListedSessionWithAnId) {
  // Entries with an empty id are skipped, so s3 is adopted rather than "" or s4.
  server.Reply("GET", "/sessions", R"({"value":[{"id":""},{"id":"s3"},{"id":"s4"}]})");
  EXPECT_EQ(driver->GetSession(), "s3");
  EXPECT_EQ(driver->SessionID(), "s3");
  server.Reply("GET", "/sessions", R"({"value":[]})");
  // An empty list returns "" and keeps the previous session id.
  EXPECT_EQ(driver->GetSession(), "");
  EXPECT_EQ(driver->SessionID(), "s3");
}

TEST_F(DriverTest, SwitchToTabSendsTheBareIdAndFallsBackToTheOldName) {
  Attach(true);
  // An empty handle sends nothing.
  driver->SwitchToTab("");
  EXPECT_TRUE(server.Requests().empty());

  driver->SwitchToTab("ABC");
  auto request = Sent();
  EXPECT_EQ(request.path, "/session/s1/window");
  EXPECT_EQ(request.body, R"({"handle": "ABC"})");

  server.ReplyOnce("POST", "/session/s1/window", R"({"value":{"error":"no such window","message":"no such window"}})",
                   404);
  // After the one-shot 404, the driver retries with a prefixed handle; that retry gets the default
  // reply, and no error remains recorded.
  driver->SwitchToTab("ABC");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].body, R"({"handle": "CDwindow-ABC"})");
  EXPECT_FALSE(driver->HasError());
}

TEST_F(DriverTest, NavigationRefreshAndSource) {
  Attach(true);
  driver->GetURL("http://x/é", false);
  auto request = Sent();
  EXPECT_EQ(request.path, "/session/s1/url");
  // The body uses a lowercase "sessionid" member, and the non-ASCII URL is sent unchanged.
  EXPECT_EQ(request.body, R"({"url":"http://x/é","sessionid":"s1"})");

  // A given id goes into the path, but the body still carries the driver's own session s1.
  driver->Refresh("other");
  request = Sent();
  EXPECT_EQ(request.path, "/session/other/refresh");
  EXPECT_EQ(request.body, R"({"sessionid":"s1"})");
  driver->Refresh("");
  EXPECT_EQ(Sent().path, "/session/s1/refresh");

  server.Reply("GET", "/session/s1/source", R"({"value":"<html>é</html>"})");
  EXPECT_EQ(driver->GetDocument(), "<html>é</html>");
  // With no session id, GetDocument sends nothing and returns "".
  driver->SetSessionID("");
  server.ClearRequests();
  EXPECT_EQ(driver->GetDocument(), "");
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(DriverTest, GetUrlWithWaitPollsTheReadyState) {
  Attach(true);
  driver->SetTimeout(1000);  // one round of the wait
  server.Reply("POST", "/session/s1/execute/sync", R"({"value":"loading"})");
  // The ready state stays "loading", so polling runs until the timeout; with 1000 ms exactly one
  // poll is made.
  driver->GetURL("http://x/", true);
  const auto polls = server.Requests("POST", "/session/s1/execute/sync");
  ASSERT_EQ(polls.size(), 1u);
  EXPECT_EQ(polls[0].body, R"({"script":"return document.readyState","args":[]})");

  // A navigation error skips the wait.
  server.ClearRequests();
  server.Reply("POST", "/session/s1/url", R"({"value":{"error":"e","message":"m"}})");
  // An error reply to the navigation means no ready-state poll follows it.
  driver->GetURL("http://x/", true);
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(DriverTest, SaveCurDocToFileWritesCrLfLines) {
  Attach(true);
  TempDir dir;
  // \n, \r\n and a bare \r all become CRLF, and a CRLF also follows the last line.
  server.Reply("GET", "/session/s1/source", R"({"value":"a\nb\r\nc\rd"})");
  driver->SaveCurDocToFile(dir.File("doc.html"));
  EXPECT_EQ(ReadFile(dir.File("doc.html")), "a\r\nb\r\nc\r\nd\r\n");
}

// One command row: a label for failure output, the protocol form passed to Attach, the call, and
// the expected method, path and body.
struct CommandCase {
  const char* name;
  bool w3c;
  std::function<void(TWebDriver&)> run;
  std::string method;
  std::string path;
  std::string body;
};

TEST_F(DriverTest, SessionWindowAndTimeoutCommands) {
  // PageLoadTimeout sends tab-indented multi-line text ending in a newline, and legacy
  // Implicitly_Wait passes 2.5 as ms unchanged. Set_Window_Size puts the handle in the body for
  // W3C and in the path for legacy, and NewMobileSession posts its argument text as it is.
  const CommandCase cases[] = {
      {"GetCurUrl", true, [](TWebDriver& d) { d.GetCurUrl(); }, "GET", "/session/s1/url", ""},
      {"GetCurrentWindowHandle W3C", true, [](TWebDriver& d) { d.GetCurrentWindowHandle(); }, "GET",
       "/session/s1/window", ""},
      {"GetCurrentWindowHandle legacy", false, [](TWebDriver& d) { d.GetCurrentWindowHandle(); }, "GET",
       "/session/s1/window_handle", ""},
      {"CloseWindow", true, [](TWebDriver& d) { d.CloseWindow(""); }, "DELETE", "/session/s1/window", ""},
      {"CloseWindow other", true, [](TWebDriver& d) { d.CloseWindow("x"); }, "DELETE", "/session/x/window", ""},
      {"DeleteSession", true, [](TWebDriver& d) { d.DeleteSession(""); }, "DELETE", "/session/s1", ""},
      {"SetTimeOutEx", true, [](TWebDriver& d) { d.SetTimeOutEx(500); }, "POST", "/session/s1/timeouts",
       R"({"pageLoad":500})"},
      {"PageLoadTimeout", true, [](TWebDriver& d) { d.PageLoadTimeout(700); }, "POST", "/session/s1/timeouts",
       "{\n\t\"name\": \"pageLoad\",\n\t\"value\": 700\n}\n"},
      {"Implicitly_Wait W3C", true, [](TWebDriver& d) { d.Implicitly_Wait(2.5); }, "POST", "/session/s1/timeouts",
       R"({"implicit":2.5})"},
      {"Implicitly_Wait legacy", false, [](TWebDriver& d) { d.Implicitly_Wait(2.5); }, "POST",
       "/session/s1/timeouts/implicit_wait", R"({"ms":2.5,"session":"s1"})"},
      {"Set_Window_Size W3C", true, [](TWebDriver& d) { d.Set_Window_Size(800, 600, "h"); }, "POST",
       "/session/s1/window/rect", R"({"width":800,"height":600,"windowHandle":"h"})"},
      {"Set_Window_Size legacy", false, [](TWebDriver& d) { d.Set_Window_Size(800, 600, "h"); }, "POST",
       "/session/s1/window/h/size", R"({"width":800,"height":600})"},
      {"NewMobileSession", true, [](TWebDriver& d) { d.NewMobileSession(R"({"x":1})"); }, "POST", "/session",
       R"({"x":1})"},
  };
  for (const CommandCase& c : cases) {
    // Each case attaches afresh, so its call uses the chosen protocol form.
    Attach(c.w3c);
    c.run(*driver);
    const auto request = Sent();
    EXPECT_EQ(request.method, c.method) << c.name;
    EXPECT_EQ(request.path, c.path) << c.name;
    EXPECT_EQ(request.body, c.body) << c.name;
  }
}

TEST_F(DriverTest, QuitAndClearEndSessions) {
  Attach(true);
  // Quit deletes the session and clears the id, so a second Quit sends nothing.
  driver->Quit();
  EXPECT_EQ(Sent().path, "/session/s1");
  EXPECT_EQ(driver->SessionID(), "");
  driver->Quit();
  EXPECT_TRUE(server.Requests().empty());

  server.Reply("GET", "/sessions", R"({"value":[{"id":"a"},{"id":"b"}]})");
  // Clear lists the sessions, then closes each one's window and deletes that session, in list
  // order.
  driver->Clear();
  std::vector<std::string> seen;
  for (const auto& request : server.Requests()) seen.push_back(request.method + " " + request.path);
  EXPECT_EQ(seen, (std::vector<std::string>{"GET /sessions", "DELETE /session/a/window", "DELETE /session/a",
                                            "DELETE /session/b/window", "DELETE /session/b"}));
}

TEST_F(DriverTest, DevToolsLookupsOnTheDriversOwnHost) {
  // A background page, a page with an empty id, and page P1.
  server.Reply("GET", "/json/list",
               R"([{"id":"bg","type":"background_page","webSocketDebuggerUrl":"ws://b"},)"
               R"({"id":"","type":"page","webSocketDebuggerUrl":"ws://none"},)"
               R"({"id":"P1","type":"page","webSocketDebuggerUrl":"ws://p1"}])");
  // The first page with a non-empty id is P1, but only the debugger-URL lookups adopt the id they
  // find as the session id.
  EXPECT_EQ(driver->GetJsonSessionID(), "P1");
  EXPECT_EQ(driver->SessionID(), "");
  EXPECT_EQ(driver->GetJsonDebuggerUrl(), "ws://p1");
  EXPECT_EQ(driver->SessionID(), "P1");
  EXPECT_EQ(driver->GetBackgroundDebuggerUrl(), "ws://b");
  EXPECT_EQ(driver->SessionID(), "bg");

  server.Reply("GET", "/json/new", R"({"id":"N1","type":"page","webSocketDebuggerUrl":"ws://n1"})");
  EXPECT_EQ(driver->GetNewTabDebuggerUrl(), "ws://n1");
  EXPECT_EQ(driver->SessionID(), "N1");

  server.Reply("GET", "/json/list", "Not JSON at all");
  server.Reply("GET", "/json/new", "Using unsafe HTTP verb GET to invoke /json/new.");
  // Non-JSON replies to either lookup give "" and leave the session id at N1.
  EXPECT_EQ(driver->GetJsonDebuggerUrl(), "");
  EXPECT_EQ(driver->GetNewTabDebuggerUrl(), "");
  EXPECT_EQ(driver->SessionID(), "N1");
}

}  // namespace
}  // namespace tarnvex::webdriver
