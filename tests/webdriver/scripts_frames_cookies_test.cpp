/*
 * Checks script execution, frame switching and cookie commands against the fixture's fake server,
 * comparing the exact paths and JSON bodies the driver sends and how it reads the replies. Script
 * arguments are parsed as JSON before anything is sent. Frame switching either uses an element id
 * directly or first runs up to four element searches. Error replies are recorded as error messages
 * rather than raised.
 */
#include <gtest/gtest.h>

#include "json/json_document.h"
#include "tests/support/process.h"
#include "tests/webdriver/driver_fixture.h"

namespace tarnvex::webdriver {
namespace {

TEST_F(DriverTest, ExecuteScriptPostsTheScriptBody) {
  Attach(true);
  server.Reply("POST", "/session/s1/execute/sync", R"({"value":2})");
  // A numeric value comes back as its JSON text.
  EXPECT_EQ(driver->ExecuteScript("return 1+1", "[]"), "2");
  auto request = Sent();
  EXPECT_EQ(request.path, "/session/s1/execute/sync");
  // The argument text is embedded in the body as a JSON array, not as a string.
  EXPECT_EQ(request.body, R"({"script":"return 1+1","args":[]})");

  server.Reply("POST", "/session/s1/execute/sync", R"({"value":{"a":[1,"x"]}})");
  // getAttribute posts to the same endpoint; the arguments are re-serialised compactly, so the
  // space in [1, "a"] is dropped, while the escaped quotes and non-ASCII text pass through
  // unchanged and an object result comes back as compact JSON.
  EXPECT_EQ(driver->getAttribute("return \"é\"/1", R"([1, "a"])"), R"({"a":[1,"x"]})");
  EXPECT_EQ(Sent().body, R"({"script":"return \"é\"/1","args":[1,"a"]})");

  driver->ExecuteScriptByASync("done()", "[]");
  request = Sent();
  EXPECT_EQ(request.path, "/session/s1/execute/async");
  // Only the async body carries an extra sessionId member.
  EXPECT_EQ(request.body, R"json({"script":"done()","args":[],"sessionId":"s1"})json");
}

TEST_F(DriverTest, MalformedScriptArgumentsRaiseBeforeAnythingIsSent) {
  Attach(true);
  // Empty text, an object instead of an array, and a truncated array all fail to parse.
  EXPECT_THROW(driver->ExecuteScript("return 1", ""), json::EJsonParserException);
  EXPECT_THROW(driver->ExecuteScript("return 1", "{}"), json::EJsonParserException);
  EXPECT_THROW(driver->ExecuteScriptByASync("x", "[1,"), json::EJsonParserException);
  EXPECT_TRUE(server.Requests().empty());
  // A script error comes back as an error reply: recorded, not raised.
  server.Reply("POST", "/session/s1/execute/sync", R"({"value":{"error":"javascript error","message":"boom"}})", 500);
  // The 500 reply gives an empty result, and the reply's message becomes the error text.
  EXPECT_EQ(driver->ExecuteScript("throw 1", "[]"), "");
  EXPECT_EQ(driver->ErrorMessage(), "boom");
}

TEST_F(DriverTest, FrameBodiesInBothForms) {
  struct Case {
    bool w3c;
    std::string frame;
    std::string path;
    std::string body;
  };
  // With true, a non-empty frame id goes in the W3C element key or, in legacy form, under
  // "ELEMENT"; an empty id goes to frame/parent instead.
  const Case cases[] = {
      {true, "X", "/session/s1/frame", R"({"id": {"element-6066-11e4-a52e-4f735466cecf": "X"}})"},
      {false, "X", "/session/s1/frame", R"({"id": {"ELEMENT": "X"}})"},
      {true, "", "/session/s1/frame/parent", R"({"sessionId":"s1"})"},
  };
  for (const Case& c : cases) {
    Attach(c.w3c);
    driver->SwitchToFrame(c.frame, true);
    const auto request = Sent();
    EXPECT_EQ(request.path, c.path);
    EXPECT_EQ(request.body, c.body);
  }
  // SwitchToParentFrame sends the same body as the empty-frame case.
  driver->SwitchToParentFrame();
  EXPECT_EQ(Sent().body, R"({"sessionId":"s1"})");
}

TEST_F(DriverTest, FrameByLocatorTriesFourSearchesInOrder) {
  Attach(true);
  const std::string not_found = R"({"value":{"error":"no such element","message":"none"}})";
  server.Reply("POST", "/session/s1/element", not_found, 404);
  // With false, the name is searched for rather than used as an element id: an id attribute
  // selector (built with a space before its closing bracket), the raw text as CSS, a name
  // attribute selector, then XPath. All four replies are 404s, so the last reply's message is
  // kept.
  driver->SwitchToFrame("f1", false);
  std::vector<std::string> bodies;
  for (const auto& request : server.Requests()) bodies.push_back(request.body);
  EXPECT_EQ(bodies,
            (std::vector<std::string>{
                R"({"using":"css selector","value":"[id=\"f1\" ]"})", R"({"using":"css selector","value":"f1"})",
                R"({"using":"css selector","value":"[name=\"f1\"]"})", R"({"using":"xpath","value":"f1"})"}));
  EXPECT_EQ(driver->ErrorMessage(), "none");

  // Only the XPath search finds it: four searches, then the frame request.
  server.ClearRequests();
  // Three one-shot not-found replies, then the default reply finds F: four searches plus the frame
  // request make 5.
  for (int i = 0; i < 3; ++i) server.ReplyOnce("POST", "/session/s1/element", not_found, 404);
  server.Reply("POST", "/session/s1/element", R"({"value":{"element-6066-11e4-a52e-4f735466cecf":"F"}})");
  driver->SwitchToFrame("//iframe", false);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[4].path, "/session/s1/frame");
  EXPECT_EQ(requests[4].body, R"({"id": {"element-6066-11e4-a52e-4f735466cecf": "F"}})");
}

TEST_F(DriverTest, SwitchToFrameNeverRaises) {
  Attach(true);
  driver->SetPopup_Error(true);
  server.Reply("POST", "/session/s1/frame", "{}");  // no value: ProcResponse raises
  // Even with Popup_Error on, the raise is caught, and the whole reply text "{}" becomes the error
  // message.
  EXPECT_NO_THROW(driver->SwitchToFrame("X", true));
  EXPECT_EQ(driver->ErrorMessage(), "{}");
}

TEST_F(DriverTest, CookiesAreListedJoinedFoundAddedAndDeleted) {
  Attach(true);
  server.Reply("GET", "/session/s1/cookie",
               R"({"value":[{"name":"a","value":"1","path":"/"},{"name":"b","value":"2"}]})");
  EXPECT_EQ(driver->GetAllCookieJsonArray(), R"([{"name":"a","value":"1","path":"/"},{"name":"b","value":"2"}])");
  // Names and values are joined as name=value with "; " between entries; other members such as
  // path are left out.
  EXPECT_EQ(driver->GetAllCookie(), "a=1; b=2");
  EXPECT_EQ(driver->GetCookieByName("b"), "2");
  // The name lookup is case-sensitive: "A" does not match "a".
  EXPECT_EQ(driver->GetCookieByName("A"), "");

  server.Reply("GET", "/session/s1/cookie", R"({"value":[]})");
  EXPECT_EQ(driver->GetAllCookie(), "");
  server.Reply("GET", "/session/s1/cookie", R"({"value":{"k":1}})");
  // A value that is an object rather than an array raises EInvalidCast.
  EXPECT_THROW(driver->GetAllCookie(), EInvalidCast);

  server.ClearRequests();
  EXPECT_EQ(driver->AddCookie("n", "v é"), "");
  driver->DeleteCookie("n");
  driver->DeleteAllCookie();
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].path, "/session/s1/cookie");
  // Adding posts the name and value as a cookie object; deleting uses DELETE, with the name in the
  // path for one cookie and without it for all cookies.
  EXPECT_EQ(requests[0].body, R"({"cookie":{"name":"n","value":"v é"}})");
  EXPECT_EQ(requests[1].method + " " + requests[1].path, "DELETE /session/s1/cookie/n");
  EXPECT_EQ(requests[2].method + " " + requests[2].path, "DELETE /session/s1/cookie");
}

TEST(Cookies, NoServerMeansAnEmptyList) {
  // No server listens on the port, and each cookie read gives an empty list or empty text instead
  // of raising.
  const tarnvex::testing::RefusingPort nobody;
  TChromeDriver driver;
  driver.SetPort(nobody.port());
  EXPECT_EQ(driver.GetAllCookieJsonArray(), "[]");
  EXPECT_EQ(driver.GetAllCookie(), "");
  EXPECT_EQ(driver.GetCookieByName("a"), "");
}

}  // namespace
}  // namespace tarnvex::webdriver
