#include "app/devtools_socket.h"

#include <algorithm>
#include <chrono>

#include "json/json_document.h"
#include "json/lenient_value.h"
#include "net/net_exceptions.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "websocket/websocket_client.h"

namespace tarnvex::app {

DevToolsSocket::DevToolsSocket() = default;

DevToolsSocket::~DevToolsSocket() {
  try {
    if (client_ && client_->Connected()) client_->Disconnect();
  } catch (...) {
    // The run is over; a failing close changes nothing for the manager.
    trace::Swallowed("websocket close");
  }
  client_.reset();
}

void DevToolsSocket::Open(const std::string& address, int read_timeout_ms, Listener listener) {
  client_ = websocket::TWebSocketClient::New(address);
  client_->SetReadTimeout(read_timeout_ms);
  client_->AddEventListener(websocket::TEventType::MESSAGE, websocket::TEventListener(std::move(listener)));
  // The reader reports a closed or failed connection as an error (before it
  // closes the socket, as it would without a listener), and a close frame
  // from the browser as a close: no reply will come after either.
  client_->AddEventListener(websocket::TEventType::ERROR,
                            websocket::TEventListenerError([this](const std::exception& error, bool&) {
                              if (dynamic_cast<const net::EConnClosedGracefully*>(&error)) {
                                NoteEnd("closed by the browser");
                              } else if (const auto* ours = dynamic_cast<const Exception*>(&error)) {
                                NoteEnd("failed: " + ours->TypeName() + ": " + ours->Message());
                              } else {
                                NoteEnd(std::string("failed: ") + error.what());
                              }
                            }));
  client_->AddEventListener(websocket::TEventType::CLOSE, websocket::TNotifyEvent([this](websocket::TWebSocketClient&) {
                              NoteEnd("closed by the browser (close frame)");
                            }));
  client_->Connect();
}

void DevToolsSocket::NoteEnd(const std::string& cause) {
  // The first word stands: an error's close follows it.
  if (end_noted_.exchange(true)) return;
  end_cause_ = cause;
  ended_.Set();
}

void DevToolsSocket::Open(const std::string& address, int read_timeout_ms) {
  Open(address, read_timeout_ms, [this](const std::string& message) { NoteReply(message); });
}

void DevToolsSocket::NoteReply(const std::string& message) {
  const json::ILenientValue reply = json::TLenientValue::ParseString(text::TrimControl(message));
  const json::ILenientValue id = reply ? reply->GetO("id") : nullptr;
  if (!id || id->AsInteger() != 1) return;
  FirstReply none = FirstReply::kNone;
  first_reply_.compare_exchange_strong(none, reply->GetO("error") ? FirstReply::kError : FirstReply::kResult);
  first_reply_arrived_.Set();
}

bool DevToolsSocket::Connected() const { return client_ && client_->Connected(); }

void DevToolsSocket::Send(const std::string& text) { client_->Send(text); }

FirstReply DevToolsSocket::AwaitFirstReply(int bound_ms) const {
  AwaitAnswer(first_reply_arrived_, bound_ms);
  return first_reply_;
}

bool DevToolsSocket::AwaitAnswer(const Event& answered, int bound_ms) const {
  using Clock = std::chrono::steady_clock;
  // The answer wakes the wait at once; the end of the connection is looked
  // at between slices, as the reply flag was polled.
  constexpr int kSliceMs = 10;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(bound_ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (answered.WaitFor(static_cast<int>(std::clamp<long long>(left, 0, kSliceMs)))) return true;
    // A sender that looks at the connection may be the one to find it
    // closed; the reader then ends without a word.
    if (ended_.IsSet() || !Connected()) {
      // The listener runs before the reader meets the end: an answer that
      // came last is set by now.
      if (answered.IsSet()) return true;
      trace::Note([&] {
        return "no answer: the connection to the browser " +
               (ended_.IsSet() ? end_cause_ : std::string("closed by the browser"));
      });
      return false;
    }
    if (left <= 0) return false;
  }
}

std::string DevToolsCommand(int id, const std::string& method, const std::string& param_name,
                            const std::string& param_value) {
  json::TJsonObject command;
  command.SetInt("id", id);
  command.SetString("method", method);
  command.SetObject("params")->SetString(param_name, param_value);
  return command.ToJSON();
}

}  // namespace tarnvex::app
