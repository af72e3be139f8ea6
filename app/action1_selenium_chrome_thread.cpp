#include "app/action1_selenium_chrome_thread.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "app/action1_browser_probe.h"
#include "app/action1_deadline_command.h"
#include "app/action1_function_table.h"
#include "app/action1_human_typing.h"
#include "app/action1_window_state.h"
#include "app/program_body.h"
#include "app/response_file.h"
#include "app/target_discovery.h"
#include "app/wait_limits.h"
#include "platform/clipboard.h"
#include "platform/files.h"
#include "platform/local_port.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/trace.h"
#include "webdriver/chrome_driver.h"
#include "webdriver/platform_command.h"

namespace tarnvex::app {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLowestPort = 1024;
constexpr int kFirstDrawRange = 39515;
constexpr int kLaterDrawRange = 60000;
constexpr int kRedrawLimit = 1000;
constexpr int kFallbackBase = 58163;
constexpr int kFallbackRange = 255;
constexpr int kHighestPort = 65535;
// The redraws end early once this has passed: on Windows each 1 ms pause can
// take a 15.6 ms tick, and 1000 of them would outlast the run.
constexpr auto kPortSearchBudget = std::chrono::milliseconds(1500);

// The run keeps a second of the body's wait for stopping the server and the
// final response.
constexpr int kRunBudgetMs = WaitLimitMs(1) - 1000;
// How long the session request may take. Attaching takes chromedriver 0.1 to
// 0.3 s; it never answers while a JavaScript dialog is open on a page (the
// page does not answer its Page.enable until the dialog is closed), and the
// run must not wait its whole time for that.
constexpr int kSessionLimitMs = 1200;

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// kLowestPort + draw(span), skipping the outgoing ports: a server's port among
// them can be taken meanwhile by any connect, the run's own /status probe
// included, which then connects to itself. The whole span when all of it is
// outgoing.
int DrawOutside(const std::function<int(int)>& draw, int span, ports::PortRange outgoing) {
  const int low = std::max(outgoing.first, kLowestPort);
  const int high = std::min(outgoing.last, kLowestPort + span - 1);
  const int inside = std::max(0, high - low + 1);
  if (inside == span) return kLowestPort + draw(span);
  const int port = kLowestPort + draw(span - inside);
  return port < low ? port : port + inside;
}

// kFallbackBase + draw(kFallbackRange); when that window lies among the
// outgoing ports, the window right below them, or right above when there is
// no room below.
int FallbackPort(const std::function<int(int)>& draw, ports::PortRange outgoing) {
  int base = kFallbackBase;
  if (base <= outgoing.last && outgoing.first < base + kFallbackRange) {
    if (outgoing.first - kFallbackRange >= kLowestPort) {
      base = outgoing.first - kFallbackRange;
    } else if (outgoing.last + kFallbackRange <= kHighestPort) {
      base = outgoing.last + 1;
    }
  }
  return base + draw(kFallbackRange);
}

// A server asked before it listens refuses the session request; one that
// could not be started is not waited for. Guarded like the session.
void WaitForServer(webdriver::TChromeDriver& driver) {
  try {
    if (driver.DriverIsRunning()) driver.WaitForServer(kServerStartMs);
  } catch (...) {
    trace::Swallowed("server start");
  }
}

// Guarded: the function runs even without a session; its commands then fail
// one by one.
void AttachSession(webdriver::TChromeDriver& driver, int browser_port) {
  const int timeout = driver.Timeout();
  try {
    // The session request and the look at the listed sessions share the
    // limit: a server stuck in the first does not answer the second either.
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(kSessionLimitMs);
    driver.SetTimeout(kSessionLimitMs);
    if (driver.NewSession(DebuggerAddress(browser_port)).empty()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      driver.SetTimeout(static_cast<int>(left));
      if (left > 0) driver.GetSession();
    }
  } catch (...) {
    trace::Swallowed("session");
  }
  driver.SetTimeout(timeout);
}

}  // namespace

int ChooseDriverPort(const std::function<int(int)>& draw, const std::function<bool(int)>& is_free,
                     const std::function<void()>& pause_1ms, ports::PortRange outgoing) {
  const auto end = std::chrono::steady_clock::now() + kPortSearchBudget;
  int port = DrawOutside(draw, kFirstDrawRange, outgoing);
  for (int redraws = 0; !is_free(port);) {
    pause_1ms();
    port = DrawOutside(draw, kLaterDrawRange, outgoing);
    if (++redraws > kRedrawLimit || std::chrono::steady_clock::now() >= end) return FallbackPort(draw, outgoing);
  }
  return port;
}

std::string DriverPathFor(const std::string& chrome_exe) {
  return files::FolderOf(chrome_exe) + process::ProgramFileName("chromedriver");
}

std::string DebuggerAddress(int browser_port) {
  return "\"debuggerAddress\":\"127.0.0.1:" + std::to_string(browser_port) + "\"";
}

void TSeleniumChromeThread::Execute() {
  if (FprofileId.empty() || remoteDebugPort <= 0) return;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kRunBudgetMs);
  // The first page, from the browser's own list (a millisecond on loopback)
  // before any server is started: nothing listening, something that is not a
  // browser or a browser without a page cannot be driven, and the manager
  // gets the final answer at once.
  std::string page_id;
  FindFirstPageId(remoteDebugPort, page_id);
  if (page_id.empty()) {
    trace::Note([&] {
      return "no page to attach to on port " + std::to_string(remoteDebugPort) + "; no chromedriver started";
    });
    if (!ResponseLogFile.empty()) WriteValueResponse(ResponseLogFile, "", 0);
    return;
  }
  // Whether that page has crashed is asked while the server starts (over
  // ten milliseconds); the answer is needed only for the session.
  std::future<bool> crashed = LookForCrash(remoteDebugPort, page_id);
  // A function that acts like a user has the page in front, as it always
  // had; for the others the window is left as it is found, and its state is
  // read meanwhile too.
  const bool show = ActsLikeUser(FAction, FToClick);
  std::future<std::optional<PageWindow>> window_read;
  if (!show) window_read = ReadPageWindow(remoteDebugPort, page_id, deadline);
  Random random;
  const int port = ChooseDriverPort([&](int n) { return random.Draw(n); }, ports::IsLocalPortFree, [] { Pause(1); });

  webdriver::TChromeDriver driver;  // its destruction ends the server on every path out
  driver.SetCmd(std::make_unique<DeadlineCommand>(std::make_unique<webdriver::TPlatformCommand>(), deadline));
  driver.SetPort(port);
  if (TypesText(FAction)) {
    driver.KeepNoDriverLog();
    trace::Note([&] { return "no chromedriver log for \"" + FAction + "\": it would record the typed text"; });
  }
  // A run cut off by the body's limit must not leave its server behind;
  // registered before the start so that the end cannot miss it.
  AtProcessEnd(process::TerminateAllStarted);
  driver.StartDriver(DriverPathFor(ChromeExe), "");  // raises when the file is missing
  const int driver_pid = static_cast<int>(driver.GetDriverPID());
  // An empty path means the manager wants no file; the function still runs.
  if (!ResponseLogFile.empty()) WriteValueResponse(ResponseLogFile, "", driver_pid);

  // A function that does not navigate answers on a page still loading (an
  // image that never arrives must not hold it).
  driver.SetPageLoadStrategy(WaitsForPageLoad(FAction) ? "normal" : "eager");
  WaitForServer(driver);
  // The session request would wait on a crashed page until its limit: the
  // run ends at once instead, its server with it.
  if (crashed.get()) {
    driver.TerminateWebDriver();
    trace::Note([&] { return "the first page " + page_id + " has crashed; chromedriver ended"; });
    if (!ResponseLogFile.empty()) WriteValueResponse(ResponseLogFile, "", 0);
    return;
  }
  AttachSession(driver, remoteDebugPort);
  // Read before anything that may restore the window.
  const std::optional<PageWindow> window = window_read.valid() ? window_read.get() : std::nullopt;
  SelectPage(driver, page_id, show);

  FunctionCall call{FAction, FdataStr, Fdata2Str, FToClick, Findex, FprofileId, dwPluginSleep, deadline};
  const TypingEnvironment environment{
      [&](int n) { return random.Draw(n); },
      Pause,
      clipboard::ReadText,
      clipboard::SetEmptyIfStill,
      [deadline] { return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count(); },
  };
  RunFunction(driver, call, environment);
  FdataStr = std::move(call.data);
  KeepMinimized(remoteDebugPort, page_id, window, deadline);

  // The session is left in place: the browser keeps running with its tabs.
  driver.TerminateWebDriver();
  if (!ResponseLogFile.empty()) WriteValueResponse(ResponseLogFile, FdataStr, driver_pid);
}

}  // namespace tarnvex::app
