#pragma once
// A small blocking HTTP/1.1 client, the WebDriver command transport's link to
// the operating system: libcurl on Linux (loaded when the first client is
// made), WinHTTP on Windows. A client keeps its connection to the server
// between exchanges. Nothing here raises: a failed exchange is a Reply that is
// not ok.
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarnvex::http {

struct Request {
  std::string method = "GET";  // GET, POST or DELETE
  std::string url;             // http://host:port/path
  // Exactly the headers sent besides Host and Content-Length.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent with POST
  // Milliseconds; 0 and -1 mean no limit. The connect limit covers the name
  // lookup too. The send and response limits are inactivity limits: a large
  // body may take long as long as bytes keep moving.
  int connect_timeout_ms = 0;
  int send_timeout_ms = 0;
  int response_timeout_ms = 0;
  // A limit on the whole exchange, every step and every byte of the reply, so
  // that a server trickling its answer cannot stretch it.
  int exchange_timeout_ms = 0;
  // A longer reply body fails the exchange, so a hostile server cannot
  // exhaust memory.
  size_t max_reply_bytes = std::numeric_limits<size_t>::max();
};

struct Reply {
  bool ok = false;  // a whole reply arrived, whatever its status
  int status = 0;
  std::string error;  // why the exchange failed
};

class Client {
 public:
  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // `body` is emptied and receives the reply body (on failure the part that
  // had arrived; nothing when it went over the cap). Its capacity is kept, so
  // a caller that passes the same buffer each time never holds two of them.
  Reply Exchange(const Request& request, std::string& body);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tarnvex::http
