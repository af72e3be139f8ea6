#include "app/action1_browser_probe.h"

#include <atomic>
#include <memory>

#include "app/target_discovery.h"
#include "json/lenient_value.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "websocket/websocket_client.h"

namespace tarnvex::app {
namespace {

// The browser answers Inspector.enable itself, at once, even for a page whose
// renderer is gone or busy; a page that cannot answer is not waited for
// longer than this.
constexpr int kProbeMs = 1000;

// The browser sends Inspector.targetCrashed before its reply to
// Inspector.enable on the socket of a page whose renderer has crashed.
bool PageCrashed(int browser_port, const std::string& page_id) {
  std::atomic<bool> crashed{false};
  Event answered;
  const auto on_message = [&](const std::string& message) {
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
  };
  // Declared after what its listener uses: its destruction waits for the
  // reader task. Used directly rather than through DevToolsSocket, whose
  // settling pause after connecting would cost every run 10 ms.
  const std::unique_ptr<websocket::TWebSocketClient> socket =
      websocket::TWebSocketClient::New(PageWsUrl(browser_port, page_id));
  try {
    socket->SetReadTimeout(kProbeMs);
    socket->AddEventListener(websocket::TEventType::MESSAGE, websocket::TEventListener(on_message));
    socket->Connect();
    if (!socket->Connected()) return false;
    socket->Send(R"({"id":1,"method":"Inspector.enable"})");
    answered.WaitFor(kProbeMs);
    socket->Disconnect();
  } catch (...) {
    // An unreachable page socket leaves the decision to the server.
  }
  return crashed;
}

}  // namespace

std::future<bool> LookForCrash(int browser_port, const std::string& page_id) {
  return std::async(std::launch::async, PageCrashed, browser_port, page_id);
}

}  // namespace tarnvex::app
