#include "app/setup_check.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <string_view>
#include <thread>

#include "app/action1_deadline_command.h"
#include "app/action1_selenium_chrome_thread.h"
#include "app/action1_window_state.h"
#include "app/devtools_socket.h"
#include "app/target_discovery.h"
#include "app/wait_limits.h"
#include "json/json_document.h"
#include "net/http_client.h"
#include "net/uri.h"
#include "platform/clipboard.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/local_port.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/thread.h"
#include "webdriver/chrome_driver.h"
#include "webdriver/platform_command.h"
#include "websocket/websocket_client.h"

namespace tarnvex::app {
namespace {

using Clock = std::chrono::steady_clock;

// Each look at the browser (its endpoint, its list) as a whole: connect,
// request and every byte of the answer; a peer that trickles its answer
// cannot stretch it. The evaluation gets two: its handshake and its reply.
constexpr int kStepTimeoutMs = 2000;
constexpr int kEvaluateTimeoutMs = 2 * kStepTimeoutMs;
// The driver's checks end this long after the start, and the clipboard's
// takes at most its tool's 2 s after them: the whole command ends within the
// 15 s of an action run.
constexpr int kDriverChecksEndMs = kLongWaitLimitMs - 3000;
// What the driver's checks need: the server's start and a session.
constexpr int kDriverChecksNeedMs = kServerStartMs + 1000;

int MillisecondsSince(Clock::time_point start) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

Clock::time_point InMilliseconds(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

// The leading number of a version text: 156 of "Chrome/156.0.8078.73" or of
// "156.0.8078.73 (1a2e...)"; -1 when there is none.
int MajorVersion(const std::string& text) {
  size_t at = text.find_first_of("0123456789");
  if (at == std::string::npos) return -1;
  int major = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && major < 100000; ++at) {
    major = major * 10 + (text[at] - '0');
  }
  return major;
}

// What a peer sent, for a FAIL line: its first bytes in quotes, escaped so
// that the line stays one line of plain ASCII, and its length when cut.
std::string Quoted(std::string_view bytes) {
  constexpr size_t kShown = 120;
  if (bytes.empty()) return "nothing";
  std::string text = "\"";
  for (const char c : bytes.substr(0, kShown)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      text += {'\\', c};
    } else if (c == '\n') {
      text += "\\n";
    } else if (c == '\r') {
      text += "\\r";
    } else if (byte < 0x20 || byte >= 0x7f) {
      constexpr char kHex[] = "0123456789abcdef";
      text += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
    } else {
      text += c;
    }
  }
  text += "\"";
  if (bytes.size() > kShown) text += "... (" + std::to_string(bytes.size()) + " bytes)";
  return text;
}

// A page's address as the check prints it: without its query and fragment,
// which may carry a session token into a support paste.
std::string WithoutQuery(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

// Pages of the browser itself, of DevTools or of an extension: an action run
// on one of them does not act on a site.
bool IsWebPage(const std::string& url) {
  for (const char* scheme : {"chrome:", "chrome-extension:", "chrome-untrusted:", "devtools:"}) {
    if (url.starts_with(scheme)) return false;
  }
  return true;
}

class Report {
 public:
  void Ok(const std::string& text) { Print("ok   ", text); }
  void Warn(const std::string& text) { Print("warn ", text); }
  void Fail(const std::string& text) {
    ++failures_;
    Print("FAIL ", text);
  }
  int Verdict() {
    console::WriteLine(failures_ == 0 ? "verdict: ready, every check passed"
                                      : "verdict: " + std::to_string(failures_) + " check(s) failed");
    return failures_ == 0 ? 0 : 1;
  }

 private:
  static void Print(const char* level, const std::string& text) { console::WriteLine(level + text); }
  int failures_ = 0;
};

// GET /json/version within a step's limit; an error status is an answer.
std::string GetVersion(int port, net::THttpClient& client) {
  client.SetConnectTimeout(kStepTimeoutMs);
  client.SetReadTimeout(kStepTimeoutMs);
  client.SetDeadline(InMilliseconds(kStepTimeoutMs));
  client.MaxBodySize = 1 << 20;
  client.RaiseProtocolErrors = false;
  return client.Get("http://127.0.0.1:" + std::to_string(port) + "/json/version");
}

// The browser's product and version from /json/version ("Chrome/156.0...."),
// or nothing after a FAIL line that tells refused, timed out, remote
// debugging without HTTP endpoints and "not a DevTools server" apart.
std::optional<std::string> CheckEndpoint(int port, Report& report) {
  const std::string where = "DevTools endpoint 127.0.0.1:" + std::to_string(port);
  const std::string port_switch = "--remote-debugging-port=" + std::to_string(port);
  net::THttpClient client;
  std::string reply;
  try {
    reply = GetVersion(port, client);
  } catch (const net::EConnectTimeout&) {
    report.Fail(where + ": the connection timed out (nothing answered within 2 s)");
    return std::nullopt;
  } catch (const net::EReadTimeout&) {
    report.Fail(where + ": accepted the connection but did not answer within 2 s (a browser that hangs?)");
    return std::nullopt;
  } catch (const Exception& error) {
    // What users meet most: the switch is ignored on the default profile, or
    // the launch went to a browser that was already running without it.
    const bool refused = error.Message().find("refused") != std::string::npos;
    report.Fail(where +
                (refused ? ": nothing listens there (connection refused); is the browser running with " + port_switch +
                               "? Google Chrome 136 and later ignore that switch on the default profile: "
                               "give the browser a --user-data-dir of its own too. And a second launch "
                               "merges into a browser that already runs without the switch: close all "
                               "its windows first"
                         : ": " + error.TypeName() + ": " + error.Message()));
    return std::nullopt;
  }
  if (client.ResponseCode() == 404 && reply.empty()) {
    report.Fail(where + ": answers, but /json/version is 404 with an empty body: remote debugging was switched " +
                "on from chrome://inspect, which opens no HTTP endpoints; the actions need the browser started " +
                "with " + port_switch);
    return std::nullopt;
  }
  json::TJsonObject version;
  try {
    version.FromUtf8JSON(reply);
  } catch (const Exception&) {
  }
  if (client.ResponseCode() != 200 || version.GetString("Browser").empty()) {
    report.Fail(where + ": answered, but not as a DevTools server (status " + std::to_string(client.ResponseCode()) +
                "): " + Quoted(reply));
    return std::nullopt;
  }
  report.Ok(where + ": " + version.GetString("Browser") + ", protocol " + version.GetString("Protocol-Version"));
  return version.GetString("Browser");
}

// Whether the browser still answers /json/version as a DevTools server.
bool BrowserAnswers(int port) {
  try {
    net::THttpClient client;
    const std::string reply = GetVersion(port, client);
    return client.ResponseCode() == 200 && reply.find("\"Browser\"") != std::string::npos;
  } catch (const Exception&) {
    return false;
  }
}

// One message on the first page's connection: the reply to the evaluation
// (command 1) into `answer`, an open JavaScript dialog into `dialog`; true
// when the wait can end.
bool ReadPageMessage(const std::string& message, std::string& answer, std::string& dialog) {
  json::TJsonObject reply;
  try {
    reply.FromUtf8JSON(message);
    if (reply.GetType("id") == json::jdtInt && reply.GetInt("id") == 1) {
      answer = message;
      return true;
    }
    if (reply.GetString("method") == "Page.javascriptDialogOpening") {
      const json::TJsonObject* params = reply.GetObject("params");
      if (!params) return false;
      dialog = params->GetString("type") + " " + Quoted(params->GetString("message"));
      return true;
    }
  } catch (const Exception&) {
  }
  return false;
}

// The first page and one evaluation of 1+1 on it, as actions 2 and 3 do it.
// Page events are switched on beside it, which changes nothing on the page:
// a browser that reports a dialog already open on enabling them names it.
void CheckFirstPage(int port, Report& report) {
  const std::optional<PageTarget> page = FindFirstPage(port, kStepTimeoutMs);
  if (!page || page->ws_url.empty()) {
    report.Fail("first page: the browser lists no page target (every tab closed or crashed?)");
    return;
  }
  const std::string shown = "first page: " + page->id + " " + WithoutQuery(page->url);
  if (IsWebPage(page->url)) {
    report.Ok(shown);
  } else {
    report.Warn(shown + " is not a web page; the actions use it all the same, as the first page target of " +
                "/json/list, whichever tab is in front (close it to have them use the next)");
  }
  const std::string what = "evaluate 1+1 on the first page";
  std::string answer;
  std::string dialog;
  Event answered;
  const Clock::time_point start = Clock::now();
  const Clock::time_point end = InMilliseconds(kEvaluateTimeoutMs);
  try {
    // The connection's deadline bounds the handshake and the reader alike.
    // Declared after what its listeners use: its release waits for the reader.
    const std::unique_ptr<websocket::TWebSocketClient> socket = websocket::TWebSocketClient::New(page->ws_url);
    socket->SetReadTimeout(kEvaluateTimeoutMs);
    socket->SetDeadline(end);
    socket->AddEventListener(websocket::TEventType::MESSAGE, websocket::TEventListener([&](const std::string& message) {
                               if (ReadPageMessage(message, answer, dialog)) answered.Set();
                             }));
    // A failed or closed connection brings no answer: no need to wait.
    socket->AddEventListener(websocket::TEventType::ERROR,
                             websocket::TEventListenerError([&](const std::exception&, bool&) { answered.Set(); }));
    socket->Connect();
    if (socket->Connected()) {
      socket->Send(DevToolsCommand(1, "Runtime.evaluate", "expression", "1+1"));
      socket->Send(R"({"id":2,"method":"Page.enable"})");
      answered.WaitFor(std::max(1, -MillisecondsSince(end)));
    }
    socket->Disconnect();
  } catch (const Exception& error) {
    report.Fail(what + ": " + error.TypeName() + ": " + error.Message());
    return;
  }
  if (answer.find("\"value\":2") != std::string::npos) {
    report.Ok(what + ": 2 in " + std::to_string(MillisecondsSince(start)) + " ms");
    return;
  }
  const std::string no_answer = what + ": no answer of 2 within " + std::to_string(kEvaluateTimeoutMs / 1000) + " s";
  if (!dialog.empty()) {
    report.Fail(what + ": a JavaScript " + dialog +
                " is open on it; the page answers the actions only once it is closed");
  } else if (!answer.empty()) {
    report.Fail(no_answer + ": " + Quoted(answer));
  } else if (BrowserAnswers(port)) {
    report.Fail(no_answer + ", while the browser answers: a JavaScript dialog (alert, confirm, prompt) is open on " +
                "the page, a script keeps it busy, or the tab is discarded or frozen");
  } else {
    report.Fail(no_answer + ", and the browser no longer answers /json/version either (hung or gone)");
  }
}

// The session that action 1 would open: started, attached, the first page's
// title read. `step` names the command under way.
void AttachSession(webdriver::TChromeDriver& driver, int port, std::string& step, Report& report) {
  const std::string session = driver.NewSession(DebuggerAddress(port));
  if (session.empty() || driver.HasError()) {
    report.Fail(step + ": " + (driver.ErrorMessage().empty() ? "refused" : driver.ErrorMessage()));
    return;
  }
  step = "session attached, but reading the page's title failed";
  // As action 1 does: a switch it does not need would restore a minimized window.
  if (const std::optional<PageTarget> page = FindFirstPage(port, kStepTimeoutMs)) {
    SelectPage(driver, page->id, /*show=*/false);
  }
  const std::string title = driver.ProcResponse(driver.ExecuteCommand(webdriver::cGet, driver.SessionUrl("/title")));
  if (driver.HasError()) {
    report.Fail(step + ": " + driver.ErrorMessage());
    return;
  }
  report.Ok("session attached; the first page's title reads \"" + title + "\"");
}

// The session check; a reply that is not WebDriver's JSON is named in the
// FAIL line of the command that got it.
void CheckSession(webdriver::TChromeDriver& driver, int port, Report& report) {
  std::string step = "session attached through debuggerAddress 127.0.0.1:" + std::to_string(port);
  std::string reply;
  driver.SetOnResponse([&](const std::string& text) { reply = text; });
  try {
    AttachSession(driver, port, step, report);
  } catch (const Exception& error) {
    report.Fail(step + ": the driver answered " + Quoted(reply) + " (" + error.TypeName() + ": " + error.Message() +
                ")");
  }
  driver.SetOnResponse(nullptr);
}

// The driver action 1 would start, its version against the browser's, and a
// session; nothing is left running.
void CheckDriver(int port, const std::string& chrome, const std::optional<std::string>& browser,
                 Clock::time_point deadline, Report& report) {
  const std::string path = DriverPathFor(chrome);
  if (!files::FileExists(path)) {
    report.Fail("chromedriver " + path + ": no such file (action 1 takes it from the folder of `chrome`)");
    return;
  }
  if (!browser) {
    report.Fail("chromedriver " + path + ": exists; not started without a browser to attach to");
    return;
  }
  if (const int time_left = -MillisecondsSince(deadline); time_left < kDriverChecksNeedMs) {
    report.Fail("chromedriver " + path + ": skipped for lack of time: the browser's checks left " +
                std::to_string(std::max(time_left, 0)) + " ms of the " + std::to_string(kDriverChecksEndMs) +
                " ms for starting it and attaching a session, which need " + std::to_string(kDriverChecksNeedMs) +
                " ms");
    return;
  }
  webdriver::TChromeDriver driver;  // its destruction ends the server
  driver.SetCmd(std::make_unique<DeadlineCommand>(std::make_unique<webdriver::TPlatformCommand>(), deadline));
  Random random;
  driver.SetPort(ChooseDriverPort([&](int n) { return random.Draw(n); }, ports::IsLocalPortFree,
                                  [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }));
  driver.StartDriver(path, "");
  if (!driver.DriverIsRunning()) {
    report.Fail("chromedriver " + path + ": could not be started (not executable, or another architecture)");
    return;
  }
  if (!driver.WaitForServer(kServerStartMs)) {
    report.Fail("chromedriver " + path +
                (process::HasEnded(driver.GetDriverPID())
                     ? ": started but exited without answering /status (not executable, another architecture, "
                       "or it refused its arguments)"
                     : ": started but gave no whole answer to /status within " + std::to_string(kServerStartMs) +
                           " ms (a driver that hangs?)"));
    driver.TerminateWebDriver();
    return;
  }
  json::TJsonObject status;
  try {
    status.FromUtf8JSON(driver.ExecuteCommand(webdriver::cGet, driver.GetHost() + "/status"));
  } catch (const Exception&) {
  }
  json::TJsonObject* value = status.GetObject("value");
  json::TJsonObject* build = value ? value->GetObject("build") : nullptr;
  const std::string version = build ? build->GetString("version") : "";
  report.Ok("chromedriver " + path + ": runs, version " + (version.empty() ? "unknown" : version));
  if (MajorVersion(version) != MajorVersion(*browser)) {
    report.Fail("chromedriver major version " + std::to_string(MajorVersion(version)) +
                " does not match the browser's " + std::to_string(MajorVersion(*browser)) + " (" + *browser + ")");
  } else {
    report.Ok("chromedriver and browser share the major version " + std::to_string(MajorVersion(version)));
  }
  CheckSession(driver, port, report);
  driver.TerminateWebDriver();
}

// Matters to "paste" only, so it warns and never fails the verdict.
void CheckClipboard(Report& report) {
  std::optional<std::string> problem;
  try {
    problem = clipboard::Unreachable();
  } catch (const Exception& error) {
    problem = error.TypeName() + ": " + error.Message();
  }
  if (problem) {
    report.Warn("clipboard for \"paste\": " + *problem);
  } else {
    report.Ok("clipboard for \"paste\": reachable");
  }
}

// Runs one check; an error that it did not turn into a line of its own
// becomes its FAIL line, so that the command always ends in its verdict.
template <typename Check>
void Guarded(const std::string& what, Report& report, Check&& check) {
  try {
    check();
  } catch (const Exception& error) {
    report.Fail(what + ": " + error.TypeName() + ": " + error.Message());
  } catch (const std::exception& error) {
    report.Fail(what + ": " + error.what());
  }
}

}  // namespace

int RunSetupCheck(const std::vector<std::string>& arguments) {
  const Clock::time_point driver_checks_end = InMilliseconds(kDriverChecksEndMs);
  Report report;
  const std::optional<int> port = arguments.empty() ? std::nullopt : net::ParsePort(arguments[0]);
  if (!port || *port <= 0) {
    report.Fail("usage: TarnvexApi --check <port> [<chrome path>]: the port must be a number from 1 to 65535");
    return report.Verdict();
  }
  std::optional<std::string> browser;
  Guarded("DevTools endpoint", report, [&] { browser = CheckEndpoint(*port, report); });
  if (browser) Guarded("first page", report, [&] { CheckFirstPage(*port, report); });
  if (arguments.size() >= 2) {
    Guarded("chromedriver", report, [&] { CheckDriver(*port, arguments[1], browser, driver_checks_end, report); });
  }
  CheckClipboard(report);
  return report.Verdict();
}

}  // namespace tarnvex::app
