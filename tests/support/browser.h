#pragma once
// The browser harness: a real Chromium, headless or with windows on a virtual
// display, on a port of its choosing with a fresh profile, and a loopback
// HTTP server for fixture pages.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scripted_server.h"
#include "tests/support/system.h"  // WaitUntil

namespace tarnvex::testing {

struct HttpReply {
  int status = 0;
  std::string body;
};

// One HTTP/1.0-style request over a fresh loopback connection (test-only
// plumbing, independent of the code under test).
HttpReply HttpRequest(int port, const std::string& method, const std::string& target, const std::string& body = "",
                      int timeout_ms = 10000);

// A page target of /json/list.
struct Target {
  std::string id;
  std::string url;
};

class Browser {
 public:
  // Starts /usr/bin/chromium on a port it chooses and waits until
  // /json/version answers and the first page is listed: headless, or, as
  // managers run it, with windows on the X display `display` (":N").
  explicit Browser(const std::string& display = "");
  ~Browser();
  int port() const { return port_; }
  pid_t pid() const { return process_->pid(); }
  // The parsed-enough view of /json/list: the raw body.
  std::string ListTargets() const;
  // The page targets, in the browser's order (none while it cannot answer).
  std::vector<Target> Pages() const;
  std::optional<Target> FirstPage() const;
  bool HasPage(const std::string& id) const;
  // Opens a new tab at `url` (PUT /json/new?url); returns the raw reply body.
  std::string NewTab(const std::string& url) const;
  // Kills the browser (for fault tests); the destructor then does nothing more.
  void Kill();

 private:
  TempDir profile_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

// Serves fixed pages on 127.0.0.1; counts the requests per path.
class FixtureServer {
 public:
  FixtureServer();
  int port() const { return server_.port(); }
  std::string Url(const std::string& path) const;
  void Add(const std::string& path, const std::string& body,
           const std::string& content_type = "text/html; charset=utf-8");
  int Hits(const std::string& path) const;

 private:
  void Answer(PeerConnection& connection);

  mutable std::mutex mutex_;
  std::map<std::string, std::pair<std::string, std::string>> pages_;
  std::map<std::string, int> hits_;
  // Last: its handler threads use the members above until it is destroyed.
  ScriptedServer server_;
};

}  // namespace tarnvex::testing
