#include "app/action5_bring_to_front_thread.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "app/devtools_socket.h"
#include "app/response_file.h"
#include "app/target_discovery.h"
#include "platform/text.h"
#include "platform/trace.h"

namespace tarnvex::app {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kReadTimeoutMs = 8000;
// Everything after the start ends by then, inside the action's 5000 ms, so
// the run still writes what it learned.
constexpr auto kBudget = std::chrono::milliseconds(4500);
// How long the tab has to answer its command, and the browser its endpoint.
constexpr int kReplyWaitMs = 2000;
constexpr int kEndpointTimeoutMs = 2000;
// How long a closed tab may take to leave /json/list before it is closed
// again, and the pause between two looks.
constexpr auto kCloseSettle = std::chrono::milliseconds(500);
constexpr auto kListPause = std::chrono::milliseconds(20);

constexpr const char* kBringToFront = R"({"id":1,"method":"Page.bringToFront"})";
constexpr const char* kClose = R"({"id":1,"method":"Page.close"})";

// `bound_ms`, or less when the deadline is nearer (at least 1 ms).
int MsLeft(Clock::time_point deadline, int bound_ms) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<int64_t>(left, 1, bound_ms));
}

// Sends `command` on the tab's WebSocket and says what the tab answered;
// nothing when no connection could be made, so nothing was sent. The
// connection is closed on return.
std::optional<FirstReply> SendToTab(const std::string& address, const std::string& command, int reply_wait_ms) {
  DevToolsSocket socket;
  try {
    socket.Open(address, kReadTimeoutMs);
    if (!socket.Connected()) {
      trace::Line("the tab's WebSocket did not connect");
      return std::nullopt;
    }
  } catch (...) {
    trace::Swallowed("tab connect");
    return std::nullopt;
  }
  try {
    socket.Send(command);
  } catch (...) {
    // Whether it left or not, the tab did not answer it.
    trace::Swallowed("tab command");
    return FirstReply::kNone;
  }
  return socket.AwaitFirstReply(reply_wait_ms);
}

// True once /json/list has been read without `id`; looks until `deadline`.
bool TargetGoneBy(int port, const std::string& id, Clock::time_point deadline) {
  for (;;) {
    if (TargetListed(port, id, MsLeft(deadline, kReadTimeoutMs)) == false) return true;
    if (Clock::now() + kListPause >= deadline) return false;
    std::this_thread::sleep_for(kListPause);
  }
}

}  // namespace

std::string TabAddress(const std::string& first_page_address, const std::string& id) {
  std::string host;
  std::string path;
  int port = 0;
  SplitWsUrl(first_page_address, host, path, port);
  // The id becomes one path segment of the handshake request: it can name
  // neither another path nor smuggle text into the request head.
  path = "/devtools/page/" + text::EscapeAsOneSegment(id);
  return "ws://" + host + ":" + std::to_string(port) + path;
}

void TbringToFrontChromeThread::Execute() {
  if (FprofileId.empty()) return;
  const Clock::time_point deadline = Clock::now() + kBudget;
  // "OK" only once the browser has carried the command out: until then
  // every way the run can end (no browser, no page, a refused connection or
  // command, the time limit) leaves "ERROR".
  if (!ResponseLogFile.empty()) WriteStatusResponse(ResponseLogFile, "ERROR", FprofileId);
  if (remoteDebugPort <= 0) return;
  const std::optional<PageTarget> first = FindFirstPage(remoteDebugPort, kReadTimeoutMs);
  if (!first || first->ws_url.empty()) return;
  const std::string& id = Fid.empty() ? first->id : Fid;
  const std::string address = Fid.empty() ? first->ws_url : TabAddress(first->ws_url, Fid);
  if (!(FisClose ? CloseTab(address, id, deadline) : BringTabToFront(address, id, deadline))) return;
  if (ResponseLogFile.empty()) return;
  try {
    WriteStatusResponse(ResponseLogFile, "OK", FprofileId);
  } catch (...) {
    // "ERROR" stays, the safe side.
    trace::Swallowed("OK response");
  }
}

bool TbringToFrontChromeThread::BringTabToFront(const std::string& address, const std::string& id,
                                                Clock::time_point deadline) const {
  const std::optional<FirstReply> reply = SendToTab(address, kBringToFront, MsLeft(deadline, kReplyWaitMs));
  if (!reply) return false;
  if (*reply == FirstReply::kResult) return true;
  trace::Line("the tab did not take Page.bringToFront; /json/activate");
  return ActivateTarget(remoteDebugPort, id, MsLeft(deadline, kEndpointTimeoutMs));
}

bool TbringToFrontChromeThread::CloseTab(const std::string& address, const std::string& id,
                                         Clock::time_point deadline) const {
  // Neither a taken Page.close nor /json/close's "Target is closing" proves
  // the close: a tab in the middle of its first navigation refuses the one
  // ("Not attached to an active page") and stays open after the other. So
  // the tab counts as closed once it has left /json/list, and is closed
  // again while it has not.
  bool sent = false;
  while (Clock::now() < deadline) {
    const std::optional<FirstReply> reply = SendToTab(address, kClose, MsLeft(deadline, kReplyWaitMs));
    if (!reply) break;
    sent = true;
    if (*reply != FirstReply::kResult) {
      trace::Line("the tab did not take Page.close; /json/close");
      CloseTarget(remoteDebugPort, id, MsLeft(deadline, kEndpointTimeoutMs));
    }
    if (TargetGoneBy(remoteDebugPort, id, std::min(deadline, Clock::now() + kCloseSettle))) return true;
    trace::Line("the tab is still listed; closing it again");
  }
  // A tab that left the list after the last look no longer takes a
  // connection.
  return sent && TargetListed(remoteDebugPort, id, kEndpointTimeoutMs) == false;
}

}  // namespace tarnvex::app
