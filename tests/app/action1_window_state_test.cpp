// Action 1 brings its session onto the first page without a switch when it is
// there already: a switch restores and activates a minimized window.
#include "app/action1_window_state.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tarnvex::app
