#pragma once
// A browser that lists one page and then stalls: every other request (a
// WebDriver server's, the page's socket) is accepted and never answered, so
// a run meets its own limits.
#include <atomic>
#include <string>

#include "tests/support/scripted_server.h"

namespace tarnvex::testing {

class StallingBrowser {
 public:
  StallingBrowser()
      : server_([this](PeerConnection& peer) {
          if (!peer.ReadUntil("\r\n\r\n").starts_with("GET /json/list ")) {
            peer.WaitForPeerClose(30000);
            return;
          }
          ++listings_;
          const std::string body =
              R"([{"id":"P1","type":"page","url":"about:blank","webSocketDebuggerUrl":"ws://127.0.0.1:)" +
              std::to_string(server_.port()) + R"(/devtools/page/P1"}])";
          peer.Send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        }) {}
  int port() const { return server_.port(); }
  // Connections other than the target list: the run has reached the stall.
  int stalled_connections() const { return server_.connections() - listings_; }

 private:
  std::atomic<int> listings_{0};
  ScriptedServer server_;
};

}  // namespace tarnvex::testing
