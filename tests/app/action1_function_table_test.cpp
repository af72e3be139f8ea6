// The function table of action 1 against a fake WebDriver server: what each
// name sends, what it leaves as the result, and the click rules.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>

#include "app/action1_function_table.h"
#include "app/embedded_resources.h"
#include "json/json_document.h"
#include "tests/webdriver/driver_fixture.h"

namespace tarnvex::app {
namespace {

using tarnvex::testing::RecordedRequest;

constexpr const char* kRefKey = "element-6066-11e4-a52e-4f735466cecf";

// A call of `name` with `data`; the other fields as the request gives them.
FunctionCall Call(const std::string& name, const std::string& data, bool to_click = false, int index = 0,
                  const std::string& data2 = "") {
  FunctionCall call;
  call.name = name;
  call.data = data;
  call.data2 = data2;
  call.to_click = to_click;
  call.index = index;
  return call;
}

std::string Ref(const std::string& id) { return std::string("{\"") + kRefKey + "\":\"" + id + "\"}"; }

class FunctionTableTest : public webdriver::DriverTest {
 protected:
  FunctionTableTest() { Attach(true); }

  // Runs one function; `draws` answer the random draws in turn.
  FunctionCall Run(FunctionCall call, std::deque<int> draws = {}) {
    const TypingEnvironment environment{
        [this, draws](int n) mutable {
          draw_ranges.push_back(n);
          const int value = draws.empty() ? 0 : draws.front();
          if (!draws.empty()) draws.pop_front();
          return value;
        },
        [](int) {},
        [] { return std::string(); },
        [](const std::string&) { return clipboard::EmptyOutcome::kEmptied; },
        [] { return 1'000'000LL; },
    };
    RunFunction(*driver, call, environment);
    return call;
  }

  // "METHOD path" of every request, in order.
  std::vector<std::string> Sent() const {
    std::vector<std::string> sent;
    for (const RecordedRequest& request : server.Requests()) sent.push_back(request.method + " " + request.path);
    return sent;
  }

  std::vector<int> draw_ranges;
};

struct RowCase {
  std::string name;
  std::string data;
  std::vector<std::string> sent;
  std::string result;
};

TEST_F(FunctionTableTest, EachNameSendsItsCommandAndLeavesItsResult) {
  server.Reply("GET", "/session/s1/source", R"({"value":"<html>é</html>"})");
  server.Reply("POST", "/session/s1/execute/sync", R"({"value":42})");
  const RowCase cases[] = {
      {"source", "x", {"GET /session/s1/source"}, "<html>é</html>"},
      {"refresh", "x", {"POST /session/s1/refresh"}, "x"},
      {"openurl", "127.0.0.1:8/p", {"POST /session/s1/url"}, "http://127.0.0.1:8/p"},
      {"openurl", "https://a.test/", {"POST /session/s1/url"}, "https://a.test/"},
      {"click", "127.0.0.1:8/p", {"POST /session/s1/url"}, "127.0.0.1:8/p"},
      {"sendKeys", "E", {"POST /session/s1/element/E/value"}, ""},
      {"ExecuteScript", "document.title='t'", {"POST /session/s1/execute/sync"}, "document.title='t'"},
      {"ExecuteScript", "", {}, ""},
      {"getAttribute", R"(["#a","href"])", {"POST /session/s1/execute/sync"}, "42"},
      {"getAttribute", "not an array", {}, ""},
      {"ScreenShot", "", {}, ""},
      {"OpenUrl", "127.0.0.1:8/p", {}, "127.0.0.1:8/p"},
      {"", "x", {}, "x"},
  };
  for (const RowCase& c : cases) {
    server.ClearRequests();
    const FunctionCall call = Run(Call(c.name, c.data));
    EXPECT_EQ(Sent(), c.sent) << c.name << " " << c.data;
    EXPECT_EQ(call.data, c.result) << c.name << " " << c.data;
  }
}

// The functions that echo their argument echo it only when the server took
// the command; a navigation still waiting for its load when the run's time is
// up was taken.
TEST_F(FunctionTableTest, EchoesOnlyWhatTheServerTook) {
  const std::string refused = R"({"value":{"error":"session not created","message":"session not created: x"}})";
  for (const char* path : {"/session/s1/url", "/session/s1/refresh", "/session/s1/execute/sync"}) {
    server.Reply("POST", path, refused, 500);
  }
  server.Reply("GET", "/session/s1/screenshot", refused, 500);
  const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  const struct {
    std::string name;
    std::string data;
    bool out_of_time;
    std::string result;
  } cases[] = {
      {"openurl", "a.test", false, ""},
      {"click", "http://a.test/", false, ""},
      {"refresh", "x", false, ""},
      {"ExecuteScript", "return 1", false, ""},
      {"ScreenShot", "/nonexistent/s.png", false, ""},
      {"openurl", "a.test", true, "http://a.test"},  // still waiting for the load
      {"refresh", "x", true, "x"},
      {"ExecuteScript", "return 1", true, ""},
  };
  for (const auto& c : cases) {
    FunctionCall call = Call(c.name, c.data);
    if (c.out_of_time) call.deadline = past;
    EXPECT_EQ(Run(call).data, c.result) << c.name << " " << c.out_of_time;
  }
}

// Whether a command was taken is told by the reply's error shape, not by the
// members of a result: a script that returns {message: ...} ran.
TEST_F(FunctionTableTest, AResultWithErrorLikeMembersIsStillEchoed) {
  const struct {
    const char* name;
    int status;
    std::string reply;
    bool echoed;
  } cases[] = {
      {"ExecuteScript", 200, R"({"value":{"message":"saved","ok":true}})", true},
      {"ExecuteScript", 200, R"({"value":{"error":"e","message":"m","stacktrace":"s"}})", true},
      {"ExecuteScript", 200, R"({"sessionId":"s1","status":0,"value":{"message":"saved"}})", true},
      {"ExecuteScript", 500, R"({"value":{"error":"javascript error","message":"boom","stacktrace":""}})", false},
      {"ExecuteScript", 200, R"({"sessionId":"s1","status":17,"value":{"message":"boom"}})", false},
      {"refresh", 200, R"({"value":{"message":"m"}})", true},
      {"refresh", 404, R"({"value":{"error":"invalid session id","message":"m"}})", false},
  };
  for (const auto& c : cases) {
    server.Reply("POST", c.name == std::string("refresh") ? "/session/s1/refresh" : "/session/s1/execute/sync", c.reply,
                 c.status);
    EXPECT_EQ(Run(Call(c.name, "x")).data, c.echoed ? "x" : "") << c.name << " " << c.reply;
  }
}

// A function that reads something gives "" when its command failed, never
// its own argument: a reply that is no JSON, JSON cut short, or a WebDriver
// error. "SwitchToFrame" echoes its argument only when the frame was entered.
TEST_F(FunctionTableTest, AFailedCommandGivesNothingNeverTheArgument) {
  const struct {
    const char* body;
    int status;
  } replies[] = {
      {"<html><body>Bad gateway</body></html>", 200},
      {R"({"value":"<html><bo)", 200},
      {R"({"value":{"error":"no such window","message":"no such window: target window already closed"}})", 404},
  };
  const struct {
    const char* name;
    const char* method;
    const char* path;
    const char* data;
  } rows[] = {
      {"source", "GET", "/session/s1/source", "ARGS-ECHO"},
      {"getAttribute", "POST", "/session/s1/execute/sync", R"(["//h1","textContent"])"},
      {"findElementByXPath", "POST", "/session/s1/element", "//h1"},
      {"findElementByTag", "POST", "/session/s1/element", "h1"},
      {"findElementsByXPath", "POST", "/session/s1/elements", "//h1"},
      {"SwitchToFrame", "POST", "/session/s1/element", "frame1"},
      {"SwitchToFrame", "POST", "/session/s1/frame", "frame1"},  // found, but not entered
  };
  for (const auto& reply : replies) {
    for (const auto& row : rows) {
      server.Reply("POST", "/session/s1/element", "{\"value\":" + Ref("F") + "}");
      server.Reply(row.method, row.path, reply.body, reply.status);
      EXPECT_EQ(Run(Call(row.name, row.data)).data, "") << row.name << " " << row.path << " " << reply.body;
    }
  }
  server.Reply("POST", "/session/s1/frame", R"({"value":null})");
  EXPECT_EQ(Run(Call("SwitchToFrame", "frame1")).data, "frame1");
}

TEST_F(FunctionTableTest, NavigationSendsTheUrlAsTheResultShowsIt) {
  Run(Call("openurl", "host:1/a"));
  Run(Call("click", "host:1/a"));
  const auto posts = server.Requests("POST", "/session/s1/url");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].body, R"({"url":"http://host:1/a","sessionid":"s1"})");
  EXPECT_EQ(posts[1].body, R"({"url":"host:1/a","sessionid":"s1"})");
}

TEST_F(FunctionTableTest, GetAttributeRunsTheEmbeddedScriptWithTheArguments) {
  server.Reply("POST", "/session/s1/execute/sync", R"({"value":"https://a.test/"})");
  EXPECT_EQ(Run(Call("getAttribute", R"(["//a[1]","href"])")).data, "https://a.test/");
  json::TJsonObject body;
  body.FromJSON(server.Only().body);
  EXPECT_EQ(body.GetString("script"), LoadResource("SCRIPT"));
  EXPECT_EQ(body.GetArray("args")->ToJSON(), R"(["//a[1]","href"])");
}

TEST_F(FunctionTableTest, SendKeysEmptiesTheResultEvenWhenTheServerFails) {
  server.Reply("POST", "/session/s1/element/E/value", "not json");
  EXPECT_EQ(Run(Call("sendKeys", "E", false, 0, "ab")).data, "");
}

struct SingleCase {
  std::string name;
  bool click;
  std::vector<std::string> sent;
};

TEST_F(FunctionTableTest, SingleFindsGiveTheReferenceAndClickOnRequest) {
  server.Reply("POST", "/session/s1/element", "{\"value\":" + Ref("E") + "}");
  const SingleCase cases[] = {
      {"findElementByID", true, {"POST /session/s1/element", "POST /session/s1/element/E/click"}},
      {"findElementByClassName", true, {"POST /session/s1/element", "POST /session/s1/element/E/click"}},
      {"findElementByLinkText", true, {"POST /session/s1/element", "POST /session/s1/element/E/click"}},
      {"findElementByXPath", true, {"POST /session/s1/element", "POST /session/s1/element/E/click"}},
      {"findElementByName", true, {"POST /session/s1/element", "POST /session/s1/element/E/click"}},
      {"findElementByID", false, {"POST /session/s1/element"}},
      // A tag is entered as a frame before the click.
      {"findElementByTag",
       true,
       {"POST /session/s1/element", "POST /session/s1/frame", "POST /session/s1/element/E/click"}},
      {"findElementByTag", false, {"POST /session/s1/element"}},
  };
  for (const SingleCase& c : cases) {
    server.ClearRequests();
    EXPECT_EQ(Run(Call(c.name, "v", c.click)).data, Ref("E")) << c.name;
    EXPECT_EQ(Sent(), c.sent) << c.name << " click " << c.click;
  }
}

TEST_F(FunctionTableTest, ANotFoundElementIsNeitherEnteredNorClicked) {
  server.Reply("POST", "/session/s1/element", R"({"value":{"error":"no such element","message":"m"}})", 404);
  for (const std::string name : {"findElementByTag", "findElementByID"}) {
    server.ClearRequests();
    EXPECT_EQ(Run(Call(name, "iframe", true)).data, "");
    EXPECT_EQ(Sent(), std::vector<std::string>{"POST /session/s1/element"}) << name;
  }
}

struct ListCase {
  int index;
  std::deque<int> draws;
  std::vector<std::string> sent;
  std::vector<int> draw_ranges;
};

TEST_F(FunctionTableTest, ListFindsClickTheIndexedOrADrawnElement) {
  const std::string list = '[' + Ref("A") + "," + Ref("B") + "," + Ref("C") + "]";
  server.Reply("POST", "/session/s1/elements", "{\"value\":" + list + "}");
  const ListCase cases[] = {
      {1, {}, {"POST /session/s1/elements", "POST /session/s1/element/B/click"}, {}},
      {-1, {2}, {"POST /session/s1/elements", "POST /session/s1/element/C/click"}, {3}},
      {7, {}, {"POST /session/s1/elements"}, {}},
      {-2, {}, {"POST /session/s1/elements"}, {}},
  };
  for (const ListCase& c : cases) {
    for (const std::string name : {"findElementsByID", "findElementsByTag", "findElementsByClassName",
                                   "findElementsByLinkText", "findElementsByXPath"}) {
      server.ClearRequests();
      draw_ranges.clear();
      EXPECT_EQ(Run(Call(name, "a", true, c.index), c.draws).data, list);
      EXPECT_EQ(Sent(), c.sent) << name << " index " << c.index;
      EXPECT_EQ(draw_ranges, c.draw_ranges) << name << " index " << c.index;
    }
  }
}

TEST_F(FunctionTableTest, ARandomPickOverAnEmptyListClicksNothing) {
  server.Reply("POST", "/session/s1/elements", R"({"value":[]})");
  EXPECT_EQ(Run(Call("findElementsByTag", "a", true, -1)).data, "[]");
  EXPECT_EQ(Sent(), std::vector<std::string>{"POST /session/s1/elements"});
}

}  // namespace
}  // namespace tarnvex::app
