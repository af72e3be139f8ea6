// The diagnostics against a real headless Chromium and chromedriver: the run
// trace (TARNVEX_TRACE) names each failure that the response file keeps
// silent in one line and changes nothing a manager sees; "--check" tells a
// healthy set-up from a broken one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/support/browser.h"
#include "tests/support/run_program.h"
#include "tests/support/scripted_server.h"

namespace tarnvex::testing {
namespace {

// "2026-12-13T06:30:00.123Z pid=4242 +12ms step"
const std::regex kLine(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z pid=\d+ \+\d+ms .+)");

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The response with the server's process id left out: it differs per run.
std::optional<std::string> WithoutPid(const std::optional<std::string>& response) {
  if (!response) return response;
  return std::regex_replace(*response, std::regex(R"("drv_pid":\d+)"), R"("drv_pid":N)");
}

// Every "--check" output: one line per check, each starting with "ok",
// "warn" or "FAIL", and the verdict last, whatever the peers did.
void ExpectCheckShape(const ProgramRun& run) {
  const std::vector<std::string> lines = Lines(run.output);
  ASSERT_FALSE(lines.empty()) << "exit " << run.exit_code;
  EXPECT_TRUE(lines.back().starts_with("verdict: ")) << run.output;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].starts_with("ok ") || lines[i].starts_with("warn ") || lines[i].starts_with("FAIL "))
        << lines[i];
  }
}

class Diagnostics : public ::testing::Test {
 protected:
  Diagnostics() {
    WriteFile(refusing_.File("chromedriver"),
              ReadFile(std::string(TARNVEX_SOURCE_DIR) + "/tests/support/refusing_chromedriver.py"));
    ::chmod(refusing_.File("chromedriver").c_str(), 0755);
  }

  ProgramRun Run(const std::string& request, const std::string& trace_path) {
    RunOptions options;
    if (!trace_path.empty()) options.environment = {"TARNVEX_TRACE=" + trace_path};
    // The stand-in driver's interpreter is a child of its own.
    options.allow_orphans = true;
    std::remove(dir_.File("response.json").c_str());
    return RunRequest(dir_, request, options);
  }

  std::string Trace() const { return PathExists(trace_) ? ReadFile(trace_) : ""; }

  Browser browser_;
  TempDir dir_;
  TempDir refusing_;
  TempDir traces_;
  const std::string trace_ = traces_.File("trace.log");
};

struct SilentCase {
  const char* what;
  std::string request;
  std::string named;  // what the one line names
};

// Each silent failure, run without and with the trace: the response file and
// the console are the same byte for byte, and the trace names the cause.
TEST_F(Diagnostics, NamesTheCauseOfEachSilentFailureAndChangesNothingElse) {
  RefusingPort closed;
  ScriptedServer no_pages([](PeerConnection& peer) {
    peer.ReadUntil("\r\n\r\n");
    peer.Send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n[]");
  });
  const std::string port = std::to_string(browser_.port());
  const std::string chrome = R"(,"chrome":"/usr/bin/chromium")";
  const SilentCase cases[] = {
      {"a closed port", Request(2, closed.port(), R"(,"args":"1+1")"), "Connection refused"},
      {"no page target", Request(3, no_pages.port()), "no page target in /json/list"},
      {"no chromedriver beside chrome",
       Request(1, browser_.port(), R"(,"function":"source","chrome":"/nowhere/chrome")"),
       "driver file not exists./nowhere/chromedriver"},
      {"a folder as chrome", Request(1, browser_.port(), R"(,"function":"source","chrome":"/usr/bin")"),
       "driver file not exists./usr/chromedriver"},
      {"a driver that refuses the session",
       Request(1, browser_.port(), R"(,"function":"source","chrome":")" + refusing_.File("chrome") + "\""),
       "webdriver error: session not created: This version of ChromeDriver only supports Chrome version 120"},
      {"a script that throws",
       Request(1, browser_.port(), R"x(,"function":"ExecuteScript","args":"throw new Error('boom')")x" + chrome),
       "webdriver error: javascript error: boom"},
      {"an unwritable logfile", Request(2, browser_.port(), R"(,"args":"1+1")", "/nonexistent-folder/r.json"),
       "Cannot create file \"/nonexistent-folder/r.json\""},
  };
  for (const SilentCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(trace_.c_str());
    const ProgramRun plain = Run(c.request, "");
    const ProgramRun traced = Run(c.request, trace_);
    EXPECT_EQ(WithoutPid(traced.response), WithoutPid(plain.response));
    EXPECT_EQ(traced.output, plain.output);
    EXPECT_EQ(traced.exit_code, plain.exit_code);
    const std::string trace = Trace();
    EXPECT_NE(trace.find(c.named), std::string::npos) << trace;
    for (const std::string& line : Lines(trace)) EXPECT_TRUE(std::regex_match(line, kLine)) << line;
  }
}

// Runs of a manager that share one trace file: every line stays whole.
TEST_F(Diagnostics, ConcurrentRunsAppendWholeLines) {
  const std::string request = Request(2, browser_.port(), R"x(,"args":"'x'.repeat(250)")x");
  std::vector<std::thread> runs;
  for (int run = 0; run < 6; ++run) {
    runs.emplace_back([&] {
      TempDir dir;
      RunOptions options;
      options.environment = {"TARNVEX_TRACE=" + trace_};
      for (int n = 0; n < 5; ++n) RunRequest(dir, request, options);
    });
  }
  for (std::thread& run : runs) run.join();
  const std::vector<std::string> lines = Lines(Trace());
  EXPECT_GT(lines.size(), 30u * 8);
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, kLine)) << line;
}

// A trace that cannot be written changes nothing in the run.
TEST_F(Diagnostics, AnUnwritableTraceChangesNothing) {
  const std::string request = Request(2, browser_.port(), R"(,"args":"1+1")");
  const ProgramRun traced = Run(request, "/nonexistent-folder/trace.log");
  EXPECT_EQ(traced.response, R"({"value":"2","drv_pid":0})");
  EXPECT_EQ(traced.output, "");
}

// Off, the program writes nothing and starts chromedriver exactly as before.
TEST_F(Diagnostics, OffWritesNoTraceAndNoDriverLog) {
  Run(Request(1, browser_.port(), R"(,"function":"source","chrome":"/usr/bin/chromium")"), "");
  EXPECT_FALSE(PathExists(trace_));
  EXPECT_FALSE(PathExists(trace_ + ".chromedriver.log"));
  Run(Request(1, browser_.port(), R"(,"function":"source","chrome":"/usr/bin/chromium")"), trace_);
  EXPECT_TRUE(PathExists(trace_ + ".chromedriver.log"));
}

enum class Peer { kBrowser, kClosedPort, kSilent };

struct CheckCase {
  const char* what;
  Peer peer;
  std::string chrome;  // "@REFUSING@": the folder of the refusing driver
  int exit_code;
  std::string expected;  // a line of the output
};

// "--check" as support asks a user to run it: one line per check, a verdict,
// exit code 1 on a FAIL; nothing left running (the runner's orphan check).
TEST_F(Diagnostics, CheckTellsAHealthySetUpFromABrokenOne) {
  RefusingPort closed;
  const CheckCase cases[] = {
      {"healthy", Peer::kBrowser, "/usr/bin/chromium", 0, "verdict: ready, every check passed"},
      {"closed port", Peer::kClosedPort, "/usr/bin/chromium", 1,
       ": nothing listens there (connection refused); is the browser running with --remote-debugging-port=" +
           std::to_string(closed.port()) +
           "? Google Chrome 136 and later ignore that switch on the default profile: give the browser a "
           "--user-data-dir of its own too. And a second launch merges into a browser that already runs without "
           "the switch: close all its windows first"},
      {"silent port", Peer::kSilent, "/usr/bin/chromium", 1, ": accepted the connection but did not answer"},
      {"missing driver", Peer::kBrowser, "/nowhere/chrome", 1, "FAIL chromedriver /nowhere/chromedriver: no such file"},
      {"refusing driver", Peer::kBrowser, "@REFUSING@", 1,
       "FAIL session attached through debuggerAddress 127.0.0.1:" + std::to_string(browser_.port()) +
           ": session not created: This version of ChromeDriver only supports Chrome version 120"},
  };
  ScriptedServer silent([](PeerConnection& peer) { peer.WaitForPeerClose(30000); });
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string chrome = c.chrome == "@REFUSING@" ? refusing_.File("chrome") : c.chrome;
    RunOptions options;
    options.allow_orphans = c.chrome == "@REFUSING@";
    const int port = c.peer == Peer::kBrowser  ? browser_.port()
                     : c.peer == Peer::kSilent ? silent.port()
                                               : closed.port();
    const ProgramRun run = RunProgram({"--check", std::to_string(port), chrome}, "", options);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
    EXPECT_TRUE(run.left_behind.empty());
    ExpectCheckShape(run);
    EXPECT_LT(run.seconds, 15.0);
  }
  const ProgramRun healthy = RunProgram({"--check", std::to_string(browser_.port()), "/usr/bin/chromium"});
  EXPECT_NE(healthy.output.find("ok   chromedriver and browser share the major version"), std::string::npos)
      << healthy.output;
  EXPECT_NE(healthy.output.find("ok   evaluate 1+1 on the first page: 2 in"), std::string::npos) << healthy.output;
}

struct DriverGarbageCase {
  const char* what;
  std::string replies;   // replies.json of the stand-in driver
  std::string expected;  // a line of the output
};

// A driver (or a proxy in front of it) that answers with something other than
// WebDriver's JSON: the session's FAIL line shows what came back, escaped and
// cut, and the check still ends in its verdict with nothing left running.
TEST_F(Diagnostics, CheckNamesWhatADriverSentInsteadOfWebDriverJson) {
  const std::string session =
      "FAIL session attached through debuggerAddress 127.0.0.1:" + std::to_string(browser_.port()) +
      ": the driver answered ";
  const std::string page = "<html>\n<title>Proxy \"sign-in\"</title>\xe2\x80\x94" + std::string(200, 'x');
  const std::string attached = R"("POST /session": [200, "{\"value\":{\"sessionId\":\"s1\",\"capabilities\":{}}}"])";
  const DriverGarbageCase cases[] = {
      {"an HTML page for the session", R"({"POST /session": [200, )" + JsonQuote(page) + "]}",
       session + R"("<html>\n<title>Proxy \"sign-in\"</title>\xe2\x80\x94)" + std::string(80, 'x') +
           R"("... (240 bytes) (EJsonParserException: )"},
      {"cut JSON for the session", R"({"POST /session": [200, "{\"value\":{\"sessionId\":\"s"]})",
       session + R"("{\"value\":{\"sessionId\":\"s" (EJsonParserException: )"},
      {"an array for the session", R"({"POST /session": [200, "[1,2]"]})", session + R"("[1,2]" ()"},
      {"an HTML page for the title", "{" + attached + R"(, "GET /title": [502, "<h1>Bad Gateway</h1>"]})",
       R"(FAIL session attached, but reading the page's title failed: the driver answered "<h1>Bad Gateway</h1>" ()"},
  };
  TempDir folder;
  WriteFile(folder.File("chromedriver"),
            ReadFile(std::string(TARNVEX_SOURCE_DIR) + "/tests/support/scripted_chromedriver.py"));
  ::chmod(folder.File("chromedriver").c_str(), 0755);
  for (const DriverGarbageCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(folder.File("replies.json"), c.replies);
    RunOptions options;
    options.allow_orphans = true;  // the stand-in's interpreter
    const ProgramRun run = RunProgram({"--check", std::to_string(browser_.port()), folder.File("chrome")}, "", options);
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
    EXPECT_TRUE(run.left_behind.empty());
    ExpectCheckShape(run);
  }
}

// An alert() open on the first page of a real browser: the evaluation gets no
// answer while the browser does, and the check says what that means without
// closing the dialog. The page's address is shown without its query and
// fragment.
TEST_F(Diagnostics, CheckNamesAPageThatDoesNotAnswerAndLeavesItsDialogOpen) {
  FixtureServer site;
  site.Add("/alert.html",
           "<!doctype html><script>setTimeout(function() { document.title = 'alerting'; alert('hi'); "
           "fetch('/report/alert/closed'); }, 10)</script><p>alert</p>");
  TempDir probe;
  RunRequest(probe, Request(4, browser_.port(), ",\"args\":" + JsonQuote(site.Url("/alert.html?token=SECRET#frag"))));
  ASSERT_TRUE(WaitUntil([&] { return browser_.ListTargets().find(R"("title": "alerting")") != std::string::npos; }));
  // Open before the check: one that opens while page events are on is
  // reported as it opens.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const ProgramRun run = RunProgram({"--check", std::to_string(browser_.port())});
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find("ok   first page: " + browser_.FirstPage()->id + " " + site.Url("/alert.html") + "\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("SECRET"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("FAIL evaluate 1+1 on the first page: no answer of 2 within 4 s, while the browser "
                            "answers: a JavaScript dialog (alert, confirm, prompt) is open on the page"),
            std::string::npos)
      << run.output;
  ExpectCheckShape(run);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(site.Hits("/report/alert/closed"), 0);
}

// How a fake DevTools peer answers: at once, one byte every 1.5 s for good
// (each wait for a byte is shorter than the check's 2 s, so only a limit on
// the whole exchange ends it), or byte by byte spread over 1.6 s.
enum class Pace { kAtOnce, kTrickle, kSlowButWhole };

struct FakeBrowserPaces {
  Pace version = Pace::kAtOnce;
  Pace list = Pace::kAtOnce;
  Pace handshake = Pace::kAtOnce;
  Pace reply = Pace::kAtOnce;  // the reply to Runtime.evaluate; kSlowButWhole: none at all
};

// Sends `bytes` at `pace`; false once the peer has gone.
bool SendAt(PeerConnection& peer, const std::string& bytes, Pace pace) {
  if (pace == Pace::kAtOnce) return peer.Send(bytes);
  const auto gap = pace == Pace::kTrickle ? std::chrono::milliseconds(1500)
                                          : std::chrono::milliseconds(1600) / static_cast<int>(bytes.size());
  for (const char byte : bytes) {
    if (!peer.Send(std::string(1, byte))) return false;
    std::this_thread::sleep_for(gap);
  }
  return true;
}

std::string HttpReply(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// What a fake DevTools peer answers besides its paces: its /json/version
// reply, its first page's address, and whether that page reports an open
// alert instead of answering the evaluation.
struct FakeBrowserAnswers {
  std::string version = HttpReply(R"({"Browser":"Chrome/120.0.6099.0","Protocol-Version":"1.3"})");
  std::string page_url = "about:blank";
  bool alert_open = false;
};

// A DevTools endpoint on loopback: /json/version, a /json/list with one page,
// and that page's WebSocket, each at its own pace. A peer that trickles stops
// when the program closes the connection (or the server ends).
class FakeBrowser {
 public:
  explicit FakeBrowser(FakeBrowserPaces paces, FakeBrowserAnswers answers = {})
      : paces_(paces), answers_(std::move(answers)), server_([this](PeerConnection& peer) { Serve(peer); }) {}
  int port() const { return server_.port(); }

 private:
  void Serve(PeerConnection& peer) {
    const std::string head = peer.ReadUntil("\r\n\r\n");
    if (head.starts_with("GET /json/version ")) {
      SendAt(peer, answers_.version, paces_.version);
    } else if (head.starts_with("GET /json/list ")) {
      const std::string page = "ws://127.0.0.1:" + std::to_string(port()) + "/devtools/page/P1";
      SendAt(peer,
             HttpReply(R"([{"id":"P1","type":"page","url":)" + JsonQuote(answers_.page_url) +
                       R"(,"webSocketDebuggerUrl":")" + page + "\"}]"),
             paces_.list);
    } else if (head.starts_with("GET /devtools/page/P1 ")) {
      // An empty Sec-WebSocket-Accept is taken as it is.
      if (!SendAt(peer, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n",
                  paces_.handshake)) {
        return;
      }
      if (paces_.reply == Pace::kSlowButWhole) {
        peer.WaitForPeerClose(20000);
        return;
      }
      const std::string reply =
          answers_.alert_open
              ? R"({"method":"Page.javascriptDialogOpening","params":{"message":"Session expired","type":"alert"}})"
              : R"({"id":1,"result":{"result":{"type":"number","value":2,"description":"2"}}})";
      SendAt(peer, std::string("\x81") + static_cast<char>(reply.size()) + reply, paces_.reply);
    }
    peer.WaitForPeerClose(20000);
  }

  FakeBrowserPaces paces_;
  FakeBrowserAnswers answers_;
  ScriptedServer server_;  // last: its handlers use the members above
};

struct FakeEndpointCase {
  const char* what;
  FakeBrowserAnswers answers;
  int exit_code;
  std::string expected;  // a line of the output
};

// "--check" against DevTools endpoints that the field meets when attaching to
// a running browser: each is named, and no page address shows its query or
// fragment.
TEST(CheckAgainstFakeEndpoints, NamesWhatTheFieldMeets) {
  const FakeEndpointCase cases[] = {
      {"remote debugging switched on from chrome://inspect",
       {.version = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
       1,
       ": answers, but /json/version is 404 with an empty body: remote debugging was switched on from "
       "chrome://inspect, which opens no HTTP endpoints; the actions need the browser started with "
       "--remote-debugging-port="},
      {"another server",
       {.version = "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nNot Found"},
       1,
       ": answered, but not as a DevTools server (status 404): \"Not Found\""},
      {"an extension's page first",
       {.page_url = "chrome-extension://abcdefgh/popup.html?token=SECRET#state"},
       0,
       "warn first page: P1 chrome-extension://abcdefgh/popup.html is not a web page; the actions use it all the "
       "same, as the first page target of /json/list, whichever tab is in front"},
      {"DevTools first",
       {.page_url = "devtools://devtools/bundled/inspector.html?ws=SECRET"},
       0,
       "warn first page: P1 devtools://devtools/bundled/inspector.html is not a web page"},
      {"a web page with a query and fragment",
       {.page_url = "https://shop.test/cart?token=SECRET#pay"},
       0,
       "ok   first page: P1 https://shop.test/cart\n"},
      {"an alert reported on enabling page events",
       {.alert_open = true},
       1,
       "FAIL evaluate 1+1 on the first page: a JavaScript alert \"Session expired\" is open on it"},
  };
  for (const FakeEndpointCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakeBrowser browser({}, c.answers);
    const ProgramRun run = RunProgram({"--check", std::to_string(browser.port())});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("SECRET"), std::string::npos) << run.output;
    ExpectCheckShape(run);
  }
}

struct TrickleCase {
  const char* what;
  FakeBrowserPaces paces;
  bool with_driver;      // the check is given a chrome path
  std::string expected;  // a line of the output
};

// "--check" against peers that trickle their answers: each step ends at the
// deadline of its whole exchange, the command within its 15 s, and a driver
// step that the browser's steps left too little time says so.
TEST(CheckAgainstTricklingPeers, EachStepEndsInTimeAndASkippedDriverSaysWhy) {
  const TrickleCase cases[] = {
      {"/json/version trickles",
       {.version = Pace::kTrickle},
       false,
       ": accepted the connection but did not answer within 2 s"},
      {"/json/list trickles", {.list = Pace::kTrickle}, false, "FAIL first page: the browser lists no page target"},
      {"the handshake trickles", {.handshake = Pace::kTrickle}, false, "FAIL evaluate 1+1 on the first page: "},
      {"the reply trickles",
       {.reply = Pace::kTrickle},
       false,
       "FAIL evaluate 1+1 on the first page: no answer of 2 within 4 s"},
      {"slow but whole answers, then no reply",
       {.version = Pace::kSlowButWhole, .list = Pace::kSlowButWhole, .reply = Pace::kSlowButWhole},
       true,
       "FAIL chromedriver /usr/bin/chromedriver: skipped for lack of time"},
  };
  for (const TrickleCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakeBrowser browser(c.paces);
    RunOptions options;
    options.deadline_ms = 30000;
    std::vector<std::string> args = {"--check", std::to_string(browser.port())};
    if (c.with_driver) args.push_back("/usr/bin/chromium");
    const ProgramRun run = RunProgram(args, "", options);
    EXPECT_FALSE(run.killed_at_deadline);
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
    EXPECT_LT(run.seconds, 15.5) << run.output;
  }
}

// A driver whose /status trickles is given up after the server's start-up
// wait: the check says it hangs, not that it is of another architecture.
TEST_F(Diagnostics, CheckGivesUpOnADriverWhoseStatusTrickles) {
  WriteFile(refusing_.File("chromedriver"), R"(#!/usr/bin/env python3
import http.server, sys, time
PORT = int([a for a in sys.argv if a.startswith("--port=")][0][7:])
class Trickle(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        try:
            for byte in b"HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n{\"value\":{}}        ":
                self.wfile.write(bytes([byte]))
                self.wfile.flush()
                time.sleep(1.5)
        except OSError:
            pass
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Trickle).serve_forever()
)");
  ::chmod(refusing_.File("chromedriver").c_str(), 0755);
  RunOptions options;
  options.allow_orphans = true;  // the stand-in's interpreter
  options.deadline_ms = 30000;
  const ProgramRun run =
      RunProgram({"--check", std::to_string(browser_.port()), refusing_.File("chrome")}, "", options);
  EXPECT_FALSE(run.killed_at_deadline);
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find("FAIL chromedriver " + refusing_.File("chromedriver") +
                            ": started but gave no whole answer to /status within 5000 ms"),
            std::string::npos)
      << run.output;
  EXPECT_LT(run.seconds, 15.5) << run.output;
}

// The README's manager example, run as it stands against the real browser,
// so that it cannot fall behind the program.
TEST_F(Diagnostics, TheReadmesManagerExampleRuns) {
  const std::string readme = ReadFile(std::string(TARNVEX_SOURCE_DIR) + "/README.md");
  const size_t section = readme.find("### Calling it from a manager");
  ASSERT_NE(section, std::string::npos);
  const size_t start = readme.find("```python\n", section);
  ASSERT_NE(start, std::string::npos);
  const size_t end = readme.find("```", start + 10);
  const std::string example = readme.substr(start + 10, end - start - 10);
  WriteFile(
      dir_.File("manager.py"),
      example +
          "\nimport sys\n"
          "port = int(sys.argv[2])\n"
          "print(json.dumps(run_tarnvex(sys.argv[1], {'api': 2, 'profileId': 'p1', 'port': port, 'args': '1+1'})))\n"
          "print(json.dumps(run_tarnvex(sys.argv[1], {'api': 2, 'profileId': '', 'port': port, 'args': '1+1'})))\n");
  ChildProcess python({"/usr/bin/python3", dir_.File("manager.py"), TARNVEX_BINARY, std::to_string(browser_.port())},
                      dir_.File("out"));
  EXPECT_EQ(python.Wait(), 0);
  EXPECT_EQ(ReadFile(dir_.File("out")), "{\"value\": \"2\", \"drv_pid\": 0}\nnull\n");
}

}  // namespace
}  // namespace tarnvex::testing
