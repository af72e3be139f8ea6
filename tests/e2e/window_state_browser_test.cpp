// Action 1 on a browser with windows, as managers run it: on a virtual display
// under a window manager, the profile's window minimized and the user at work
// in another program. A run that reads the page leaves the window minimized
// and the keyboard where it was; a screenshot, which needs the page shown,
// minimizes the window again.
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "json/json_document.h"
#include "tests/support/browser.h"
#include "tests/support/ci.h"
#include "tests/support/run_program.h"
#include "tests/support/xvfb.h"
#include "websocket/websocket_client.h"

namespace tarnvex::testing {
namespace {

constexpr const char* kOpenbox = "/usr/bin/openbox";
constexpr const char* kXdotool = "/usr/bin/xdotool";
constexpr const char* kXmessage = "/usr/bin/xmessage";

// Commands on the browser's own DevTools endpoint, one at a time.
class BrowserEndpoint {
 public:
  explicit BrowserEndpoint(int port) {
    json::TJsonObject version;
    version.FromUtf8JSON(HttpRequest(port, "GET", "/json/version").body);
    socket_ = websocket::TWebSocketClient::New(version.GetString("webSocketDebuggerUrl"));
    socket_->AddEventListener(websocket::TEventType::MESSAGE, websocket::TEventListener([this](const std::string& m) {
                                const std::lock_guard lock(mutex_);
                                replies_.push_back(m);
                                arrived_.notify_all();
                              }));
    socket_->Connect();
  }
  ~BrowserEndpoint() { socket_->Disconnect(); }

  // The reply to `method` with `params` (a JSON object text).
  std::string Call(const std::string& method, const std::string& params) {
    const std::string id = std::to_string(++last_id_);
    socket_->Send("{\"id\":" + id + ",\"method\":\"" + method + "\",\"params\":" + params + "}");
    std::unique_lock lock(mutex_);
    std::string found;
    arrived_.wait_for(lock, std::chrono::seconds(5), [&] {
      for (const std::string& reply : replies_) {
        if (reply.starts_with("{\"id\":" + id + ",")) found = reply;
      }
      return !found.empty();
    });
    return found;
  }

 private:
  int last_id_ = 0;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> replies_;
  std::unique_ptr<websocket::TWebSocketClient> socket_;  // last: its reader uses the above
};

class WindowsAsFound : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {kOpenbox, kXdotool, kXmessage}) {
      if (::access(tool, X_OK) != 0) TARNVEX_CANNOT_RUN(std::string("no ") + tool + " (scripts/setup.sh installs it)");
    }
    display_ = std::make_unique<VirtualDisplay>();
    if (!display_->available()) TARNVEX_CANNOT_RUN(display_->problem());
    window_manager_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/env", "DISPLAY=" + display_->name(), kOpenbox});
    other_program_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/env", "DISPLAY=" + display_->name(), kXmessage, "-geometry", "300x80+700+500", "the user's program"});
    ASSERT_TRUE(WaitUntil([&] { return !(other_ = Xdotool({"search", "--class", "xmessage"})).empty(); }));
    other_ = other_.substr(0, other_.find('\n'));
    browser_ = std::make_unique<Browser>(display_->name());
    page_ = browser_->FirstPage()->id;
    endpoint_ = std::make_unique<BrowserEndpoint>(browser_->port());
    json::TJsonObject reply;
    reply.FromUtf8JSON(endpoint_->Call("Browser.getWindowForTarget", R"({"targetId":")" + page_ + R"("})"));
    window_ = std::to_string(reply.GetObject("result")->GetLong("windowId"));
  }

  // xdotool's output, without the line end; empty when it failed.
  std::string Xdotool(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {"/usr/bin/env", "DISPLAY=" + display_->name(), kXdotool});
    const std::string out = scratch_.File("xdotool.out");
    if (ChildProcess(arguments, out).Wait() != 0) return "";
    std::string text = ReadFile(out);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  std::string WindowState() {
    json::TJsonObject reply;
    reply.FromUtf8JSON(endpoint_->Call("Browser.getWindowBounds", R"({"windowId":)" + window_ + "}"));
    return reply.GetObject("result")->GetObject("bounds")->GetString("windowState");
  }
  // As a user leaves it: the browser minimized, the other program focused.
  void MinimizeAndWorkElsewhere() {
    endpoint_->Call("Browser.setWindowBounds",
                    R"({"windowId":)" + window_ + R"(,"bounds":{"windowState":"minimized"}})");
    Xdotool({"windowactivate", "--sync", other_});
    ASSERT_TRUE(WaitUntil([&] { return WindowState() == "minimized" && Xdotool({"getactivewindow"}) == other_; }));
  }
  std::string Value(const std::string& function, const std::string& args) {
    std::remove(dir_.File("response.json").c_str());
    const ProgramRun run =
        RunRequest(dir_, Request(1, browser_->port(),
                                 ",\"function\":" + JsonQuote(function) + ",\"args\":" + JsonQuote(args) +
                                     ",\"chrome\":\"/usr/bin/chromium\"",
                                 "@LOG@", "p1"));
    EXPECT_EQ(run.exit_code, 0);
    if (!run.response) return "no response";
    json::TJsonObject response;
    response.FromUtf8JSON(*run.response);
    return response.GetString("value");
  }

  TempDir scratch_;
  TempDir dir_;
  std::unique_ptr<VirtualDisplay> display_;
  std::unique_ptr<ChildProcess> window_manager_;
  std::unique_ptr<ChildProcess> other_program_;
  std::string other_;  // its X window
  std::unique_ptr<Browser> browser_;
  std::string page_;
  std::unique_ptr<BrowserEndpoint> endpoint_;
  std::string window_;  // the page's browser window
};

TEST_F(WindowsAsFound, RunsThatReadLeaveTheWindowMinimizedAndTheFocusAlone) {
  const std::string shot = dir_.File("shot.png");
  const struct {
    std::string function;
    std::string args;
    std::function<bool(const std::string&)> answered;
    bool focus_kept;  // a screenshot activates the window to render it
  } cases[] = {
      {"source", "", [](const std::string& value) { return value.find("<body>") != std::string::npos; }, true},
      {"findElementByTag", "body", [](const std::string& value) { return value.find("element-") != std::string::npos; },
       true},
      {"ScreenShot", shot,
       [&](const std::string& value) { return value == shot && ReadFile(shot).starts_with("\x89PNG"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    MinimizeAndWorkElsewhere();
    EXPECT_TRUE(c.answered(Value(c.function, c.args)));
    // A window the run restored would show within this.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(WindowState(), "minimized");
    if (c.focus_kept) {
      EXPECT_EQ(Xdotool({"getactivewindow"}), other_);
    }
  }
}

}  // namespace
}  // namespace tarnvex::testing
