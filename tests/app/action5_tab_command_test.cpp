// Action 5 against a scripted browser whose tab refuses, ignores or takes its
// command, and whose /json/activate and /json/close answer as scripted:
// "OK" only when the browser carried the command out.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/run_program.h"
#include "tests/support/scripted_server.h"
#include "tests/support/websocket_peer.h"

namespace tarnvex::testing {
namespace {

constexpr const char* kTaken = R"({"id":1,"result":{}})";
constexpr const char* kRefused = R"({"id":1,"error":{"code":-32000,"message":"Not attached to an active page"}})";
constexpr const char* kSilent = "";  // no reply at all

struct TabScript {
  // The tab's answer to its n-th command; the last one repeats.
  std::vector<std::string> replies;
  int endpoint_status = 200;    // /json/activate/P1 and /json/close/P1
  bool result_closes = true;    // a Page.close answered with a result closes the tab
  bool endpoint_closes = true;  // a 200 from /json/close closes the tab
};

// One page "P1": listed by /json/list until it is closed, reached on its
// WebSocket, closed or activated through the endpoints.
class TabBrowser {
 public:
  explicit TabBrowser(TabScript script)
      : script_(std::move(script)), server_([this](PeerConnection& peer) { Serve(peer); }) {}

  int port() const { return server_.port(); }
  std::vector<std::string> Commands() {
    std::lock_guard lock(mutex_);
    return commands_;
  }
  std::vector<std::string> Endpoints() {
    std::lock_guard lock(mutex_);
    return endpoints_;
  }

 private:
  void Serve(PeerConnection& peer) {
    const std::string head = peer.ReadUntil("\r\n\r\n");
    const std::string target = head.substr(4, head.find(' ', 4) - 4);
    if (target == "/json/list") {
      std::lock_guard lock(mutex_);
      peer.Send(closed_ ? Answer(200, "[]") : PageListAnswer(port()));
    } else if (target.rfind("/json/", 0) == 0) {
      std::lock_guard lock(mutex_);
      endpoints_.push_back(target);
      if (script_.endpoint_status == 200 && script_.endpoint_closes && target == "/json/close/P1") closed_ = true;
      peer.Send(
          Answer(script_.endpoint_status, script_.endpoint_status == 200 ? "Target is closing" : "No such target"));
    } else {
      peer.Send(UpgradeAnswer(head));
      const ClientFrame frame = ReadClientFrame(peer);
      if (!frame.complete) return;
      std::string reply;
      {
        std::lock_guard lock(mutex_);
        commands_.push_back(frame.payload);
        reply = script_.replies[std::min(commands_.size(), script_.replies.size()) - 1];
        if (reply == kTaken && script_.result_closes && frame.payload.find("Page.close") != std::string::npos) {
          closed_ = true;
        }
      }
      if (!reply.empty()) peer.Send(ServerFrame(0x81, reply));
    }
    peer.WaitForPeerClose(5000);
  }

  static std::string Answer(int status, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
           "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  const TabScript script_;
  std::mutex mutex_;
  bool closed_ = false;
  std::vector<std::string> commands_;
  std::vector<std::string> endpoints_;
  ScriptedServer server_;
};

struct TabCase {
  std::string name;
  bool close;
  TabScript script;
  std::string status;
  // The endpoint requests made; not looked at when the tries run into the
  // deadline, where the last reply may be cut short and the endpoint asked.
  std::optional<std::vector<std::string>> endpoints;
  bool sent_again;  // the tab got its command more than once
};

class TabCommand : public ::testing::TestWithParam<TabCase> {};

TEST_P(TabCommand, IsOkOnlyWhenTheBrowserCarriedItOut) {
  const TabCase& c = GetParam();
  TabBrowser browser(c.script);
  TempDir dir;
  const ProgramRun run = RunRequest(dir, Request(5, browser.port(), c.close ? R"(,"click":true)" : ""));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.response, R"({"status":")" + c.status + R"(","value":"p"})");
  if (c.endpoints) {
    EXPECT_EQ(browser.Endpoints(), *c.endpoints);
  }
  const std::vector<std::string> commands = browser.Commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.front(),
            c.close ? R"({"id":1,"method":"Page.close"})" : R"({"id":1,"method":"Page.bringToFront"})");
  EXPECT_EQ(commands.size() > 1, c.sent_again) << commands.size();
}

const std::vector<std::string> kNoEndpoint;
const std::vector<std::string> kActivate = {"/json/activate/P1"};
const std::vector<std::string> kCloseEndpoint = {"/json/close/P1"};

INSTANTIATE_TEST_SUITE_P(
    Action5, TabCommand,
    ::testing::Values(
        TabCase{"FrontTaken", false, {{kTaken}}, "OK", kNoEndpoint, false},
        TabCase{"FrontRefusedActivated", false, {{kRefused}}, "OK", kActivate, false},
        TabCase{"FrontUnansweredActivated", false, {{kSilent}}, "OK", kActivate, false},
        TabCase{"FrontRefusedEverywhere", false, {{kRefused}, 404}, "ERROR", kActivate, false},
        TabCase{"CloseTaken", true, {{kTaken}}, "OK", kNoEndpoint, false},
        TabCase{"CloseRefusedClosedByTheBrowser", true, {{kRefused}}, "OK", kCloseEndpoint, false},
        // /json/close answers "Target is closing" but the tab stays: the
        // next Page.close, taken, closes it.
        TabCase{"CloseRefusedThenTaken", true, {{kRefused, kTaken}, 200, true, false}, "OK", kCloseEndpoint, true},
        // Every way says yes and the tab stays listed.
        TabCase{"CloseNeverCarriedOut", true, {{kTaken}, 200, false, false}, "ERROR", std::nullopt, true}),
    CaseName());

}  // namespace
}  // namespace tarnvex::testing
