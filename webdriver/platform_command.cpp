#include "webdriver/platform_command.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/exception.h"
#include "platform/text.h"
#include "platform/trace.h"

namespace tarnvex::webdriver {

TPlatformCommand::TPlatformCommand(size_t max_reply_bytes) {
  // Before PrepareRequest a request carries none of the standard headers.
  Fhttp.Request.Accept.clear();
  // A WebDriver error status is a reply like any other; a redirect is the
  // reply too, and a cookie is never sent back.
  Fhttp.RaiseProtocolErrors = false;
  Fhttp.AllowCookies = false;
  Fhttp.MaxBodySize = static_cast<int64_t>(std::min<size_t>(max_reply_bytes, INT64_MAX));
  // Request heads and bodies go out in one write each; the reply must not
  // wait for an acknowledgement either.
  Fhttp.SetUseNagle(false);
  // The server's start polls /status itself, every millisecond.
  Fhttp.SetRefusedRetryMs(0);
}

void TPlatformCommand::PrepareRequest() {
  Fhttp.Request.UserAgent = "TX http Client";
  Fhttp.Request.CustomHeaders.SetValue("Content-Type", "application/json");
  Fhttp.Request.Accept = "*/*";
}

void TPlatformCommand::ApplyTimeouts() {
  int connect_ms = std::min(kConnectTimeoutMs, exchange_limit_ms_ > 0 ? exchange_limit_ms_ : kConnectTimeoutMs);
  if (connect_limit_ms_ > 0) connect_ms = std::min(connect_ms, connect_limit_ms_);
  Fhttp.SetConnectTimeout(connect_ms);
  // Every wait of the exchange after the connect, for room to send as for
  // bytes of the reply, is bounded by the read time-out.
  Fhttp.SetReadTimeout(response_timeout_ms_);
  // The exchange limit bounds the whole: connect, send and every byte of the
  // reply, so a server that trickles cannot stretch it.
  Fhttp.SetDeadline(exchange_limit_ms_ > 0
                        ? net::TIOHandlerStack::Clock::now() + std::chrono::milliseconds(exchange_limit_ms_)
                        : net::TIOHandlerStack::kNoDeadline);
}

int TPlatformCommand::Send(const std::string& method, const std::string& url, std::string_view body) {
  ApplyTimeouts();
  std::string error;
  try {
    Fhttp.Perform(method, url, body, FSTM);
  } catch (const Exception& e) {
    error = e.TypeName() + ": " + e.what();
  } catch (const std::exception& e) {
    error = e.what();
  }
  const int status = error.empty() ? std::max(Fhttp.ResponseCode(), 0) : 0;
  trace::Note([&] {
    return "webdriver transport " + method + " " + url + ": " +
           (error.empty() ? "status " + std::to_string(status) : "failed: " + error);
  });
  return status;
}

TCommandReply TPlatformCommand::ExecuteGet(const std::string& url) {
  PrepareRequest();
  return Exchange("GET", url);
}

TCommandReply TPlatformCommand::ExecutePost(const std::string& url, const std::string& data) {
  PrepareRequest();
  return Exchange("POST", url, text::SanitizeUtf8(data));
}

TCommandReply TPlatformCommand::Exchange(const std::string& method, const std::string& url, std::string_view body) {
  const int status = Send(method, url, body);
  if (status == 0) {
    // What arrived of a reply that did not come whole is no reply: a
    // cut-off JSON text could pass for a result.
    FSTM.clear();
    return {};
  }
  text::SanitizeUtf8InPlace(FSTM);
  return {status, std::exchange(FSTM, {})};
}

void TPlatformCommand::ExecuteDelete(const std::string& command) { Send("DELETE", command); }

}  // namespace tarnvex::webdriver
