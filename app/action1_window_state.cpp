#include "app/action1_window_state.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/target_discovery.h"
#include "json/json_document.h"
#include "json/lenient_value.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "webdriver/web_driver.h"
#include "websocket/websocket_client.h"

namespace tarnvex::app {
namespace {

using Clock = std::chrono::steady_clock;

// The browser answers its window commands itself, within milliseconds, even
// while the page is busy; no step waits longer than this.
constexpr int kStepMs = 1000;

// The time left to `deadline`, at most `kStepMs`; 0 once it has passed.
int StepMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<int64_t>(left, 0, kStepMs));
}

// The browser's window commands, sent on the page's own DevTools socket: a
// client of the browser's endpoint (/json/version) would do as well, but its
// coming and going keeps a large page's renderer busy for a moment (measured:
// the session attach that follows takes 0.2 s longer on a 10 MB page).
// Commands go in turn, each waited for by its id (DevToolsSocket waits for
// command 1 only).
class WindowChannel {
 public:
  ~WindowChannel() {
    try {
      if (socket_ && socket_->Connected()) socket_->Disconnect();
    } catch (...) {
      trace::Swallowed("window channel close");
    }
  }

  // False when the endpoint cannot be had by `deadline`.
  bool Open(int browser_port, const std::string& page_id, Clock::time_point deadline) {
    // A time-out of 0 would mean no limit.
    const int read_ms = StepMs(deadline);
    if (read_ms == 0) return false;
    socket_ = websocket::TWebSocketClient::New(PageWsUrl(browser_port, page_id));
    socket_->SetConnectTimeout(read_ms);
    socket_->SetReadTimeout(read_ms);
    socket_->AddEventListener(websocket::TEventType::MESSAGE,
                              websocket::TEventListener([this](const std::string& message) { Take(message); }));
    // A failed connection, or a close frame from the browser, brings no reply.
    socket_->AddEventListener(websocket::TEventType::ERROR,
                              websocket::TEventListenerError([this](const std::exception&, bool&) { Lose(); }));
    socket_->AddEventListener(websocket::TEventType::CLOSE,
                              websocket::TNotifyEvent([this](websocket::TWebSocketClient&) { Lose(); }));
    socket_->Connect();
    return socket_->Connected();
  }

  // The result of `method` with `params` (a JSON object text); none for an
  // error reply, or when no reply came by `deadline`.
  json::ILenientValue Call(const std::string& method, const std::string& params, Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    reply_.reset();
    const int id = ++last_id_;
    lock.unlock();
    socket_->Send(R"({"id":)" + std::to_string(id) + R"(,"method":")" + method + R"(","params":)" + params + "}");
    lock.lock();
    answered_.wait_for(lock, std::chrono::milliseconds(StepMs(deadline)), [&] { return reply_ || lost_; });
    if (!reply_) {
      trace::Note([&] { return method + ": no reply"; });
      return nullptr;
    }
    if (reply_->GetO("error")) {
      trace::Note([&] { return method + " refused: " + reply_->AsJson(); });
      return nullptr;
    }
    return reply_->GetO("result");
  }

 private:
  void Take(const std::string& message) {
    json::ILenientValue reply = json::TLenientValue::ParseString(text::TrimControl(message));
    const json::ILenientValue id = reply ? reply->GetO("id") : nullptr;
    const std::lock_guard lock(mutex_);
    if (!id || id->AsInteger() != last_id_) return;  // an event, or a late reply
    reply_ = std::move(reply);
    answered_.notify_all();
  }
  void Lose() {
    const std::lock_guard lock(mutex_);
    lost_ = true;
    answered_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable answered_;
  int last_id_ = 0;
  bool lost_ = false;
  json::ILenientValue reply_;
  // Last: its destruction waits for the reader task, which uses the above.
  std::unique_ptr<websocket::TWebSocketClient> socket_;
};

// Whether a window handle names page `page_id`: chromedriver names a tab by
// its DevTools target id, older servers by "CDwindow-" and the id.
bool IsHandleOf(const std::string& handle, const std::string& page_id) {
  return !page_id.empty() && (handle == page_id || handle == "CDwindow-" + page_id);
}

std::string WindowParams(int64_t window_id, bool minimize) {
  json::TJsonObject params;
  params.SetLong("windowId", window_id);
  if (minimize) params.SetObject("bounds")->SetString("windowState", "minimized");
  return params.ToJSON();
}

bool IsMinimized(const json::ILenientValue& result) {
  const json::ILenientValue bounds = result ? result->GetO("bounds") : nullptr;
  const json::ILenientValue state = bounds ? bounds->GetO("windowState") : nullptr;
  return state && state->AsString() == "minimized";
}

std::optional<PageWindow> PageWindowOf(int browser_port, const std::string& page_id, Clock::time_point deadline) {
  try {
    WindowChannel browser;
    if (!browser.Open(browser_port, page_id, deadline)) return std::nullopt;
    json::TJsonObject params;
    params.SetString("targetId", page_id);
    const json::ILenientValue result = browser.Call("Browser.getWindowForTarget", params.ToJSON(), deadline);
    const json::ILenientValue id = result ? result->GetO("windowId") : nullptr;
    if (!id) return std::nullopt;
    const PageWindow window{id->AsInteger(), IsMinimized(result)};
    trace::Note([&] {
      return "window " + std::to_string(window.id) + " of the first page" + (window.minimized ? ": minimized" : "");
    });
    return window;
  } catch (...) {
    trace::Swallowed("window state");
    return std::nullopt;
  }
}

}  // namespace

void SelectPage(webdriver::TWebDriver& driver, const std::string& page_id, bool show) {
  try {
    if (!show && IsHandleOf(driver.GetCurrentWindowHandle(), page_id)) {
      trace::Line("the session is on the first page; no switch");
      return;
    }
    driver.SwitchToTab(page_id);
  } catch (...) {
    trace::Swallowed("first page");
  }
}

std::future<std::optional<PageWindow>> ReadPageWindow(int browser_port, const std::string& page_id,
                                                      Clock::time_point deadline) {
  return std::async(std::launch::async, PageWindowOf, browser_port, page_id, deadline);
}

void KeepMinimized(int browser_port, const std::string& page_id, const std::optional<PageWindow>& before,
                   Clock::time_point deadline) {
  if (!before || !before->minimized) return;
  try {
    WindowChannel browser;
    if (!browser.Open(browser_port, page_id, deadline)) return;
    if (IsMinimized(browser.Call("Browser.getWindowBounds", WindowParams(before->id, false), deadline))) return;
    trace::Note([&] { return "window " + std::to_string(before->id) + " was restored; minimizing it again"; });
    browser.Call("Browser.setWindowBounds", WindowParams(before->id, true), deadline);
  } catch (...) {
    trace::Swallowed("minimizing the window again");
  }
}

}  // namespace tarnvex::app
