#pragma once
// The command transport of the WebDriver client: one HTTP request to a
// complete URL, the reply's status and body back. It knows nothing of
// WebDriver; telling success from error is the driver's work (ProcResponse).
#include <string>

namespace tarnvex::webdriver {

// One reply: its HTTP status (0 when no whole reply came) and its body as
// text.
struct TCommandReply {
  int status = 0;
  std::string body;
};

class TDriverCommand {
 public:
  virtual ~TDriverCommand() = default;
  TDriverCommand(const TDriverCommand&) = delete;
  TDriverCommand& operator=(const TDriverCommand&) = delete;

  // Puts the standard headers on the client; they stay for later requests.
  virtual void PrepareRequest() = 0;
  // The response time-out in milliseconds; 0 and -1 mean no limit.
  virtual int Timeout() const = 0;
  virtual void SetTimeout(int timeout_ms) = 0;
  // A limit on the whole of each of the next requests (name resolution,
  // connect, send and every byte of the reply), in milliseconds; 0 and -1:
  // none. The transport's own limits of each step stay below it.
  virtual void SetExchangeLimit(int timeout_ms) = 0;
  // A limit on the connect of each of the next requests, in milliseconds;
  // 0 and -1: none but the exchange's.
  virtual void SetConnectLimit(int timeout_ms) = 0;
  // None of these raises: a failure gives status 0 and the empty body (a GET
  // gives what part of the body had arrived).
  virtual void ExecuteDelete(const std::string& command) = 0;
  virtual TCommandReply ExecuteGet(const std::string& url) = 0;
  virtual TCommandReply ExecutePost(const std::string& url, const std::string& data) = 0;

 protected:
  TDriverCommand() = default;

  // The raw bytes of the most recent reply body.
  std::string FSTM;
};

}  // namespace tarnvex::webdriver
