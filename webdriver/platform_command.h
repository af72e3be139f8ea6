#pragma once
// The command transport over the program's own HTTP/1.1 client (net/), the
// same on both systems: one client per transport, so its connection to the
// server is kept between commands, and the headers set by PrepareRequest stay
// for later requests.
#include <cstddef>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "webdriver/driver_command.h"

namespace tarnvex::webdriver {

// Largest reply body held; a bigger one is a failed exchange (empty text), so
// a hostile server cannot exhaust memory. Screenshots of the largest image the
// decoder accepts stay well below it.
inline constexpr size_t kMaxReplyBytes = size_t{256} << 20;

class TPlatformCommand : public TDriverCommand {
 public:
  static constexpr int kConnectTimeoutMs = 60000;
  static constexpr int kSendTimeoutMs = 60000;
  static constexpr int kDefaultResponseTimeoutMs = 60000;

  // `max_reply_bytes`: the cap on one reply body.
  explicit TPlatformCommand(size_t max_reply_bytes = kMaxReplyBytes);

  void PrepareRequest() override;
  int Timeout() const override { return response_timeout_ms_; }
  void SetTimeout(int timeout_ms) override { response_timeout_ms_ = timeout_ms; }
  void SetExchangeLimit(int timeout_ms) override { exchange_limit_ms_ = timeout_ms; }
  void SetConnectLimit(int timeout_ms) override { connect_limit_ms_ = timeout_ms; }
  void ExecuteDelete(const std::string& command) override;
  TCommandReply ExecuteGet(const std::string& url) override;
  TCommandReply ExecutePost(const std::string& url, const std::string& data) override;

 private:
  // One exchange with the headers in force; the reply body lands in FSTM.
  // The reply's status; 0 when no whole reply came.
  int Send(const std::string& method, const std::string& url, std::string_view body = {});
  // Send, then the reply as valid UTF-8 with its status; nothing when no
  // whole reply came.
  TCommandReply Exchange(const std::string& method, const std::string& url, std::string_view body = {});
  // Gives the client the time-outs of the next exchange.
  void ApplyTimeouts();

  net::THttpClient Fhttp;
  int response_timeout_ms_ = kDefaultResponseTimeoutMs;
  int exchange_limit_ms_ = 0;
  int connect_limit_ms_ = 0;
};

}  // namespace tarnvex::webdriver
