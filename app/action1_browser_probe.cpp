#include "app/action1_browser_probe.h"

#include <atomic>

#include "app/devtools_socket.h"
#include "app/target_discovery.h"
#include "json/lenient_value.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace tarnvex::app {
namespace {

// The browser answers Inspector.enable itself, at once, even for a page whose
// renderer is gone or busy; a page that cannot answer is not waited for
// longer than this.
constexpr int kProbeMs = 1000;

// Whether the page's renderer has crashed: the browser then sends
// Inspector.targetCrashed before its reply to Inspector.enable. Nothing in
// the target list tells (the crashed page keeps its entry), and the server's
// session request would wait on it. A probe that fails says no crash.
bool PageCrashed(int browser_port, const std::string& page_id) {
  std::atomic<bool> crashed{false};
  Event answered;
  // Declared last: its destruction waits for a listener call in progress.
  DevToolsSocket socket;
  try {
    socket.Open("ws://127.0.0.1:" + std::to_string(browser_port) + "/devtools/page/" + page_id, kProbeMs,
                [&](const std::string& message) {
                  try {
                    const json::ILenientValue reply = json::TLenientValue::ParseString(text::TrimControl(message));
                    if (!reply) return;
                    const json::ILenientValue method = reply->GetO("method");
                    if (method && method->AsString() == "Inspector.targetCrashed") crashed = true;
                    const json::ILenientValue id = reply->GetO("id");
                    if (crashed || (id && id->AsInteger() == 1)) answered.Set();
                  } catch (...) {
                    // A message that is not a DevTools reply tells nothing.
                  }
                });
    if (!socket.Connected()) return false;
    socket.Send(R"({"id":1,"method":"Inspector.enable"})");
    answered.WaitFor(kProbeMs);
  } catch (...) {
    // An unreachable page socket leaves the decision to the server.
  }
  return crashed;
}

}  // namespace

std::string FirstLivePageId(int browser_port) {
  std::string page_id;
  FindFirstPageId(browser_port, page_id);
  if (page_id.empty() || PageCrashed(browser_port, page_id)) return {};
  return page_id;
}

}  // namespace tarnvex::app
