#pragma once
// The command transport of a run with a fixed end: no request (name
// resolution, connect, send, every byte of the reply) may take longer than
// the time the run has left, and none is sent once it is over, so a server
// that stalls (chromedriver waits 60 s for a browser that is not there) or
// trickles its reply, or a port that takes no connection (on Linux a full
// backlog drops the SYN, and the connect waits for room) cannot keep the run
// from stopping its server and reporting.
#include <chrono>
#include <memory>

#include "webdriver/driver_command.h"

namespace tarnvex::app {

class DeadlineCommand : public webdriver::TDriverCommand {
 public:
  using Clock = std::chrono::steady_clock;

  DeadlineCommand(std::unique_ptr<webdriver::TDriverCommand> inner, Clock::time_point deadline);

  void PrepareRequest() override { inner_->PrepareRequest(); }
  // The configured time-out; each request uses the smaller of it and the
  // time left.
  int Timeout() const override { return timeout_ms_; }
  void SetTimeout(int timeout_ms) override { timeout_ms_ = timeout_ms; }
  void SetExchangeLimit(int timeout_ms) override { exchange_limit_ms_ = timeout_ms; }
  // Within the exchange, which the deadline already bounds.
  void SetConnectLimit(int timeout_ms) override { inner_->SetConnectLimit(timeout_ms); }
  // After the deadline: nothing is sent and the reply is empty, as from an
  // unreachable server.
  void ExecuteDelete(const std::string& command) override;
  webdriver::TCommandReply ExecuteGet(const std::string& url) override;
  webdriver::TCommandReply ExecutePost(const std::string& url, const std::string& data) override;

 private:
  // Gives the inner transport the time-out of the next request; false when
  // the deadline has passed.
  bool Arm();

  std::unique_ptr<webdriver::TDriverCommand> inner_;
  Clock::time_point deadline_;
  int timeout_ms_;
  int exchange_limit_ms_ = 0;
};

}  // namespace tarnvex::app
