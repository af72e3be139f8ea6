#include "app/devtools_socket.h"

#include "json/json_document.h"
#include "json/lenient_value.h"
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
  // The reader reports a closed or failed connection here (before it closes
  // the socket, as it would without a listener): no reply will come then.
  client_->AddEventListener(
      websocket::TEventType::ERROR,
      websocket::TEventListenerError([this](const std::exception&, bool&) { first_reply_or_failure_.Set(); }));
  client_->Connect();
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
  first_reply_or_failure_.Set();
}

bool DevToolsSocket::Connected() const { return client_ && client_->Connected(); }

void DevToolsSocket::Send(const std::string& text) { client_->Send(text); }

FirstReply DevToolsSocket::AwaitFirstReply(int bound_ms) const {
  first_reply_or_failure_.WaitFor(bound_ms);
  return first_reply_;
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
