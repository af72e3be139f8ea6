#include "app/setup_check.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "app/action1_deadline_command.h"
#include "app/action1_selenium_chrome_thread.h"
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

// The browser's product and version from /json/version ("Chrome/156.0...."),
// or nothing after a FAIL line that tells refused, timed out and "not a
// DevTools server" apart.
std::optional<std::string> CheckEndpoint(int port, Report& report) {
  const std::string where = "DevTools endpoint 127.0.0.1:" + std::to_string(port);
  net::THttpClient client;
  client.SetConnectTimeout(kStepTimeoutMs);
  client.SetReadTimeout(kStepTimeoutMs);
  client.SetDeadline(InMilliseconds(kStepTimeoutMs));
  client.MaxBodySize = 1 << 20;
  std::string reply;
  try {
    reply = client.Get("http://127.0.0.1:" + std::to_string(port) + "/json/version");
  } catch (const net::EConnectTimeout&) {
    report.Fail(where + ": the connection timed out (nothing answered within 2 s)");
    return std::nullopt;
  } catch (const net::EReadTimeout&) {
    report.Fail(where + ": accepted the connection but did not answer within 2 s (a browser that hangs?)");
    return std::nullopt;
  } catch (const Exception& error) {
    const bool refused = error.Message().find("refused") != std::string::npos;
    report.Fail(where + (refused ? ": nothing listens there (connection refused); is the browser running with "
                                   "--remote-debugging-port=" +
                                       std::to_string(port) + "?"
                                 : ": " + error.TypeName() + ": " + error.Message()));
    return std::nullopt;
  }
  json::TJsonObject version;
  try {
    version.FromUtf8JSON(reply);
  } catch (const Exception&) {
  }
  if (client.ResponseCode() != 200 || version.GetString("Browser").empty()) {
    report.Fail(where + ": answered, but not as a DevTools server (status " + std::to_string(client.ResponseCode()) +
                ")");
    return std::nullopt;
  }
  report.Ok(where + ": " + version.GetString("Browser") + ", protocol " + version.GetString("Protocol-Version"));
  return version.GetString("Browser");
}

// The first page and one evaluation of 1+1 on it, as actions 2 and 3 do it.
void CheckFirstPage(int port, Report& report) {
  const std::optional<PageTarget> page = FindFirstPage(port, kStepTimeoutMs);
  if (!page || page->ws_url.empty()) {
    report.Fail("first page: the browser lists no page target (every tab closed or crashed?)");
    return;
  }
  report.Ok("first page: " + page->id + " " + page->url);
  std::string answer;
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
                               if (answer.empty()) answer = message;
                               answered.Set();
                             }));
    // A failed or closed connection brings no answer: no need to wait.
    socket->AddEventListener(websocket::TEventType::ERROR,
                             websocket::TEventListenerError([&](const std::exception&, bool&) { answered.Set(); }));
    socket->Connect();
    if (socket->Connected()) {
      socket->Send(DevToolsCommand(1, "Runtime.evaluate", "expression", "1+1"));
      answered.WaitFor(std::max(1, -MillisecondsSince(end)));
    }
    socket->Disconnect();
  } catch (const Exception& error) {
    report.Fail("evaluate 1+1 on the first page: " + error.TypeName() + ": " + error.Message());
    return;
  }
  if (answer.find("\"value\":2") == std::string::npos) {
    report.Fail("evaluate 1+1 on the first page: no answer of 2 within " + std::to_string(kEvaluateTimeoutMs / 1000) +
                " s" + (answer.empty() ? "" : ": " + answer));
    return;
  }
  report.Ok("evaluate 1+1 on the first page: 2 in " + std::to_string(MillisecondsSince(start)) + " ms");
}

// The session that action 1 would open: started, attached, the first page's
// title read, the server stopped.
void CheckSession(webdriver::TChromeDriver& driver, int port, Report& report) {
  const std::string session = driver.NewSession(DebuggerAddress(port));
  if (session.empty() || driver.HasError()) {
    report.Fail("session attached through debuggerAddress 127.0.0.1:" + std::to_string(port) + ": " +
                (driver.ErrorMessage().empty() ? "refused" : driver.ErrorMessage()));
    return;
  }
  if (const std::optional<PageTarget> page = FindFirstPage(port, kStepTimeoutMs)) driver.SwitchToTab(page->id);
  const std::string title = driver.ProcResponse(driver.ExecuteCommand(webdriver::cGet, driver.SessionUrl("/title")));
  if (driver.HasError()) {
    report.Fail("session attached, but reading the page's title failed: " + driver.ErrorMessage());
    return;
  }
  report.Ok("session attached; the first page's title reads \"" + title + "\"");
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
  if (const std::optional<std::string> problem = clipboard::Unreachable()) {
    report.Warn("clipboard for \"paste\": " + *problem);
  } else {
    report.Ok("clipboard for \"paste\": reachable");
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
  const std::optional<std::string> browser = CheckEndpoint(*port, report);
  if (browser) CheckFirstPage(*port, report);
  if (arguments.size() >= 2) CheckDriver(*port, arguments[1], browser, driver_checks_end, report);
  CheckClipboard(report);
  return report.Verdict();
}

}  // namespace tarnvex::app
