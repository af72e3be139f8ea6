// Action 1 leaves the user's windows as it found them: no switch when the
// session is on the first page already (a switch restores and activates a
// minimized window), and a window minimized before the function minimized
// again after it, through the browser's own window commands.
#include "app/action1_window_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

#include "tests/support/scripted_server.h"
#include "tests/support/websocket_peer.h"
#include "tests/webdriver/driver_fixture.h"

namespace tarnvex::app {
namespace {

class SelectPageTest : public webdriver::DriverTest {};

TEST_F(SelectPageTest, SwitchesOnlyWhenTheSessionIsElsewhere) {
  const struct {
    const char* name;
    int status;
    std::string handle_reply;
    bool show;
    bool switched;
  } cases[] = {
      {"on the page", 200, R"({"value":"P1"})", false, false},
      {"on the page, older naming", 200, R"({"value":"CDwindow-P1"})", false, false},
      {"on another tab", 200, R"({"value":"P2"})", false, true},
      {"a longer id", 200, R"({"value":"P10"})", false, true},
      {"no current window", 404, R"({"value":{"error":"no such window","message":"m"}})", false, true},
      {"the page asked in front", 200, R"({"value":"P1"})", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Attach(/*w3c=*/true);
    server.Reply("GET", "/session/s1/window", c.handle_reply, c.status);
    SelectPage(*driver, "P1", c.show);
    const auto switches = server.Requests("POST", "/session/s1/window");
    EXPECT_EQ(server.Requests("GET", "/session/s1/window").size(), c.show ? 0u : 1u);
    ASSERT_EQ(switches.size(), c.switched ? 1u : 0u);
    if (c.switched) {
      EXPECT_EQ(switches[0].body, R"({"handle": "P1"})");
    }
  }
}

using Clock = std::chrono::steady_clock;

// The page's own DevTools socket, where the browser's window commands go;
// the paths asked for and the commands are recorded; `answer` gives the
// members that follow the id of the reply ("result":... or "error":...), or
// nothing for no reply.
class FakePageEndpoint {
 public:
  using Answerer = std::function<std::string(const std::string& command)>;
  explicit FakePageEndpoint(Answerer answer)
      : answer_(std::move(answer)), server_([this](testing::PeerConnection& peer) { Serve(peer); }) {}

  int port() const { return server_.port(); }
  int connections() const { return server_.connections(); }
  std::vector<std::string> Commands() {
    const std::lock_guard lock(mutex_);
    return commands_;
  }
  std::vector<std::string> Paths() {
    const std::lock_guard lock(mutex_);
    return paths_;
  }

 private:
  void Serve(testing::PeerConnection& peer) {
    const std::string head = peer.ReadUntil("\r\n\r\n");
    {
      const std::lock_guard lock(mutex_);
      paths_.push_back(head.substr(0, head.find("\r\n")));
    }
    peer.Send(testing::UpgradeAnswer(head));
    for (;;) {
      const testing::ClientFrame frame = testing::ReadClientFrame(peer, 10000);
      if (!frame.complete || (frame.first & 0x0f) == 8) return;
      {
        const std::lock_guard lock(mutex_);
        commands_.push_back(frame.payload);
      }
      const std::string members = answer_(frame.payload);
      if (members.empty()) continue;
      const size_t id = frame.payload.find("\"id\":") + 5;
      const std::string id_text = frame.payload.substr(id, frame.payload.find(',', id) - id);
      peer.Send(testing::ServerFrame(0x81, "{\"id\":" + id_text + "," + members + "}"));
    }
  }

  Answerer answer_;
  std::mutex mutex_;
  std::vector<std::string> commands_;
  std::vector<std::string> paths_;
  testing::ScriptedServer server_;  // last: its threads use the members above
};

// The window's bounds in a reply, in the given state.
std::string WindowResult(const std::string& state, bool with_id) {
  return std::string(R"("result":{)") + (with_id ? R"("windowId":7,)" : "") +
         R"("bounds":{"left":0,"top":0,"width":800,"height":600,"windowState":")" + state + R"("}})";
}

TEST(ReadPageWindowTest, AsksTheBrowserForThePagesWindow) {
  const struct {
    const char* name;
    std::string reply;
    std::optional<PageWindow> read;
  } cases[] = {
      {"minimized", WindowResult("minimized", true), PageWindow{7, true}},
      {"shown", WindowResult("normal", true), PageWindow{7, false}},
      {"refused", R"("error":{"code":-32000,"message":"No target with given id found"})", std::nullopt},
      {"no window id", WindowResult("minimized", false), std::nullopt},
      {"no reply", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePageEndpoint browser([&](const std::string&) { return c.reply; });
    const Clock::time_point start = Clock::now();
    const std::optional<PageWindow> read = ReadPageWindow(browser.port(), "P1", start + std::chrono::seconds(10)).get();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));  // each step waits a second at most
    ASSERT_EQ(read.has_value(), c.read.has_value());
    if (read) {
      EXPECT_EQ(read->id, c.read->id);
      EXPECT_EQ(read->minimized, c.read->minimized);
    }
    // One connection, to the page's socket: a client of the browser's own
    // endpoint would hold up the session that follows on a large page.
    EXPECT_EQ(browser.Paths(), std::vector<std::string>{"GET /devtools/page/P1 HTTP/1.1"});
    ASSERT_EQ(browser.Commands().size(), 1u);
    EXPECT_NE(browser.Commands()[0].find(R"("method":"Browser.getWindowForTarget","params":{"targetId":"P1"})"),
              std::string::npos)
        << browser.Commands()[0];
  }
}

TEST(KeepMinimizedTest, MinimizesAgainOnlyAWindowTheRunRestored) {
  const std::string get = R"("method":"Browser.getWindowBounds","params":{"windowId":7})";
  const std::string set =
      R"("method":"Browser.setWindowBounds","params":{"windowId":7,"bounds":{"windowState":"minimized"}})";
  const Clock::time_point later = Clock::now() + std::chrono::hours(1);
  const struct {
    const char* name;
    std::optional<PageWindow> before;
    std::string state_after;
    Clock::time_point deadline;
    std::vector<std::string> sent;
    bool may_connect = true;
  } cases[] = {
      {"restored", PageWindow{7, true}, "normal", later, {get, set}},
      {"maximized", PageWindow{7, true}, "maximized", later, {get, set}},
      {"still minimized", PageWindow{7, true}, "minimized", later, {get}},
      {"shown before", PageWindow{7, false}, "normal", later, {}, false},
      {"not known", std::nullopt, "normal", later, {}, false},
      {"no time left", PageWindow{7, true}, "normal", Clock::now(), {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePageEndpoint browser([&](const std::string& command) {
      return command.find("getWindowBounds") != std::string::npos ? WindowResult(c.state_after, false)
                                                                  : R"("result":{})";
    });
    KeepMinimized(browser.port(), "P1", c.before, c.deadline);
    const std::vector<std::string> commands = browser.Commands();
    if (!commands.empty()) {
      EXPECT_EQ(browser.Paths(), std::vector<std::string>{"GET /devtools/page/P1 HTTP/1.1"});
    }
    ASSERT_EQ(commands.size(), c.sent.size());
    for (size_t i = 0; i < commands.size(); ++i)
      EXPECT_NE(commands[i].find(c.sent[i]), std::string::npos) << commands[i];
    if (!c.may_connect) {
      EXPECT_EQ(browser.connections(), 0);
    }
  }
}

}  // namespace
}  // namespace tarnvex::app
