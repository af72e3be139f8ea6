#include "webdriver/platform_command.h"

#include <algorithm>
#include <utility>

#include "platform/text.h"
#include "platform/trace.h"

namespace tarnvex::webdriver {

TPlatformCommand::TPlatformCommand(size_t max_reply_bytes) : max_reply_bytes_(max_reply_bytes) {}

void TPlatformCommand::PrepareRequest() { prepared_ = true; }

int TPlatformCommand::Send(const std::string& method, const std::string& url, std::string body) {
  http::Request request;
  request.method = method;
  request.url = url;
  // Before PrepareRequest the client sends none of the standard headers.
  if (prepared_) {
    request.headers = {{"Content-Type", "application/json"}, {"Accept", "*/*"}, {"User-Agent", "TX http Client"}};
  }
  request.body = std::move(body);
  const int cap = step_cap_ms_ > 0 ? step_cap_ms_ : kConnectTimeoutMs;
  request.connect_timeout_ms = std::min(kConnectTimeoutMs, cap);
  request.send_timeout_ms = std::min(kSendTimeoutMs, cap);
  request.response_timeout_ms = response_timeout_ms_;
  request.max_reply_bytes = max_reply_bytes_;
  const http::Reply reply = client_.Exchange(request, FSTM);
  trace::Note([&] {
    return "webdriver transport " + method + " " + url + ": " +
           (reply.ok ? "status " + std::to_string(reply.status) : "failed: " + reply.error);
  });
  return reply.ok ? reply.status : 0;
}

TCommandReply TPlatformCommand::ExecuteGet(const std::string& url) {
  PrepareRequest();
  const int status = Send("GET", url);  // on failure: whatever part of the body had arrived
  return {status, TakeReply()};
}

TCommandReply TPlatformCommand::ExecutePost(const std::string& url, const std::string& data) {
  PrepareRequest();
  const int status = Send("POST", url, text::SanitizeUtf8(data));
  if (status == 0) return {};
  return {status, TakeReply()};
}

std::string TPlatformCommand::TakeReply() {
  // An emptied buffer (a reply over the cap) stays for the next request,
  // which would otherwise grow a new one.
  if (FSTM.empty()) return {};
  text::SanitizeUtf8InPlace(FSTM);
  return std::move(FSTM);  // a reply near the cap is not held twice
}

void TPlatformCommand::ExecuteDelete(const std::string& command) { Send("DELETE", command); }

}  // namespace tarnvex::webdriver
