/*
 * Checks how the WebDriver client's element lookups and element actions turn into HTTP commands
 * against a scripted server, in both the W3C and the legacy protocol forms. Each fixture test uses
 * Attach to pick the form, Reply to set a canned answer for a method and path, and Sent or
 * Requests to read back what went out. The lookup tests check locator rewriting, the body layouts,
 * and how error replies leave an empty element with the server's message recorded. The Reference
 * helper builds elements directly, so the action tests can check paths, bodies and
 * percent-encoding without a lookup first.
 */
#include "webdriver/web_element.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/webdriver/driver_fixture.h"

namespace tarnvex::webdriver {
namespace {

// A reply value in the W3C element form; ElementID reads "E" from it only when the element is in
// W3C mode, as the id cases below show.
constexpr const char* kW3CRef = R"({"element-6066-11e4-a52e-4f735466cecf":"E"})";

// One lookup: the protocol form, the strategy and key the caller passes, and the exact JSON body
// expected on the wire.
struct FindCase {
  bool w3c;
  std::string using_name;
  std::string key;
  std::string sent;  // the body of the search
};

TEST_F(DriverTest, FindElementRewritesLocatorsInTheW3CForm) {
  // In W3C form, id in any letter case, tag name, class name and name become CSS selectors: "btn"
  // by class name is sent as ".btn", and "main" by id as [id="main" ] with its trailing space.
  // Link text, xpath and css selector pass through, and the legacy form sends these strategies
  // unchanged.
  const FindCase cases[] = {
      {true, "id", "main", R"({"using":"css selector","value":"[id=\"main\" ]"})"},
      {true, "ID", "main", R"({"using":"css selector","value":"[id=\"main\" ]"})"},
      {true, "Id", "main", R"({"using":"css selector","value":"[id=\"main\" ]"})"},
      {true, "tag name", "div", R"({"using":"css selector","value":"div"})"},
      {true, "class name", "btn", R"({"using":"css selector","value":".btn"})"},
      {true, "name", "q", R"({"using":"css selector","value":"[name=\"q\"]"})"},
      {true, "link text", "Next", R"({"using":"link text","value":"Next"})"},
      {true, "xpath", "//a[@x=\"1\"]", R"({"using":"xpath","value":"//a[@x=\"1\"]"})"},
      {true, "css selector", "a > b", R"({"using":"css selector","value":"a > b"})"},
      {false, "id", "main", R"({"using":"id","value":"main"})"},
      {false, "tag name", "div", R"({"using":"tag name","value":"div"})"},
      {false, "class name", "btn", R"({"using":"class name","value":"btn"})"},
      {false, "name", "q", R"({"using":"name","value":"q"})"},
  };
  // One canned reply serves every round, so each lookup yields the same reference whatever the
  // form.
  server.Reply("POST", "/session/s1/element", std::string(R"({"value":)") + kW3CRef + "}");
  for (const FindCase& c : cases) {
    Attach(c.w3c);
    const TWebElement element = driver->FindElement(c.using_name, c.key);
    // Sent returns the request the lookup just made.
    const auto request = Sent();
    EXPECT_EQ(request.path, "/session/s1/element");
    EXPECT_EQ(request.body, c.sent) << c.using_name;
    // The element keeps the driver it came from, the form in use and the raw reply value as its
    // reference data.
    EXPECT_EQ(element.FWebDriver, driver.get());
    EXPECT_EQ(element.W3C, c.w3c);
    EXPECT_EQ(element.ElementData, kW3CRef);
    // FUsingName records the strategy actually sent, the rewritten one in W3C form, here compared
    // with the body's first member.
    EXPECT_EQ("{\"using\":\"" + element.FUsingName + "\"", c.sent.substr(0, c.sent.find(',')));
  }
}

TEST_F(DriverTest, TheWrappersUseTheirStrategies) {
  // Each wrapper is a lookup with a fixed strategy; in legacy form the strategy names reach the
  // wire as written.
  Attach(false);
  driver->FindElementByID("a");
  driver->FindElementByName("b");
  driver->FindElementByTag("c");
  driver->FindElementByClassName("d");
  driver->FindElementByLinkText("e");
  driver->FindElementByXPath("f");
  std::vector<std::string> bodies;
  for (const auto& request : server.Requests()) bodies.push_back(request.body);
  EXPECT_EQ(bodies,
            (std::vector<std::string>{R"({"using":"id","value":"a"})", R"({"using":"name","value":"b"})",
                                      R"({"using":"tag name","value":"c"})", R"({"using":"class name","value":"d"})",
                                      R"({"using":"link text","value":"e"})", R"({"using":"xpath","value":"f"})"}));
}

TEST_F(DriverTest, ANotFoundElementIsEmptyAndRecordsTheError) {
  Attach(true);
  // A 404 carrying an error object yields an empty element rather than an exception, and its
  // message becomes the driver's ErrorMessage.
  server.Reply("POST", "/session/s1/element", R"({"value":{"error":"no such element","message":"m"}})", 404);
  const TWebElement element = driver->FindElementByID("x");
  EXPECT_TRUE(element.IsEmpty());
  EXPECT_EQ(driver->ErrorMessage(), "m");
  // Even the empty element keeps its driver.
  EXPECT_EQ(element.FWebDriver, driver.get());

  // A body that is not JSON cannot be parsed, yet the lookup still returns an empty element
  // without raising.
  server.Reply("POST", "/session/s1/element", "<html>proxy error</html>", 502);
  EXPECT_TRUE(driver->FindElementByID("x").IsEmpty());  // parse error dropped
}

TEST_F(DriverTest, FindElementsSendsAnIndentedBody) {
  Attach(false);
  driver->FindElementsByID("main");
  // The list lookup sends a tab-indented body ending in a newline, with members in the order
  // value, sessionid, using; the session id travels in the body as well as in the path.
  EXPECT_EQ(Sent().body, "{\n\t\"value\": \"main\",\n\t\"sessionid\": \"s1\",\n\t\"using\": \"id\"\n}\n");

  Attach(true);
  server.Reply(
      "POST", "/session/s1/elements",
      R"({"value":[{"element-6066-11e4-a52e-4f735466cecf":"A"},{"element-6066-11e4-a52e-4f735466cecf":"B"}]})");
  const TWebElements elements = driver->FindElementsByID("main");
  EXPECT_EQ(Sent().body,
            "{\n\t\"value\": \"[id=\\\"main\\\" ]\",\n\t\"sessionid\": \"s1\",\n\t\"using\": \"css selector\"\n}\n");
  // The list remembers the rewritten strategy and key, so each item built from it carries them
  // too.
  EXPECT_EQ(elements.FUsingName, "css selector");
  EXPECT_EQ(elements.FKeyName, "[id=\"main\" ]");
  ASSERT_EQ(elements.Count(), 2);
  // Items builds the element at that index from the stored array; index 1 is the second reference,
  // B.
  const TWebElement second = elements.Items(1);
  EXPECT_EQ(second.ElementData, R"({"element-6066-11e4-a52e-4f735466cecf":"B"})");
  EXPECT_EQ(second.ElementID(), "B");
  EXPECT_EQ(second.FWebDriver, driver.get());
  EXPECT_EQ(second.FUsingName, "css selector");
  EXPECT_TRUE(second.W3C);
  // Indexes past the end or below zero give an empty element, not an exception.
  EXPECT_TRUE(elements.Items(2).IsEmpty());
  EXPECT_TRUE(elements.Items(-1).IsEmpty());

  // A failed list lookup leaves no array text, so Count is zero, and the server's message is
  // recorded.
  server.Reply("POST", "/session/s1/elements", R"({"value":{"error":"e","message":"m"}})", 400);
  const TWebElements failed = driver->FindElementsByTag("a");
  EXPECT_EQ(failed.ElementsData, "");
  EXPECT_EQ(failed.Count(), 0);
  EXPECT_EQ(driver->ErrorMessage(), "m");
}

TEST_F(DriverTest, TheListWrappersUseTheirStrategies) {
  // The expected strategy per call in each form: in W3C, tag name and class name become CSS
  // selectors while link text and xpath stay as they are.
  const std::pair<bool, std::vector<std::string>> forms[] = {
      {true, {"css selector", "css selector", "link text", "xpath"}},
      {false, {"tag name", "class name", "link text", "xpath"}},
  };
  // The expectation of four strategies per form relies on each Attach starting the round with no
  // recorded requests.
  for (const auto& [w3c, expected] : forms) {
    Attach(w3c);
    driver->FindElementsByTag("a");
    driver->FindElementsByClassName("b");
    driver->FindElementsByLinkText("c");
    driver->FindElementsByXPath("d");
    std::vector<std::string> strategies;
    for (const auto& request : server.Requests()) {
      const std::string& body = request.body;
      // 10 is the length of the searched text "using": " with its quotes, colon and space, so at
      // points at the first letter of the strategy name.
      const size_t at = body.find("\"using\": \"") + 10;
      strategies.push_back(body.substr(at, body.find('"', at) - at));
    }
    EXPECT_EQ(strategies, expected);
  }
}

TEST(WebElements, CountAndItemsOfOddLists) {
  // A default list has no array text: Count is 0 and index 0 gives an empty element.
  TWebElements empty;
  EXPECT_EQ(empty.Count(), 0);
  EXPECT_TRUE(empty.Items(0).IsEmpty());
  TWebElements broken;
  // Text that is JSON but not an array makes Count raise.
  broken.ElementsData = "{}";
  EXPECT_THROW(broken.Count(), tarnvex::Exception);
  TWebElements with_null;
  // Count only measures the array; a null entry counts but cannot be made into an element, so
  // Items raises.
  with_null.ElementsData = "[null]";
  EXPECT_EQ(with_null.Count(), 1);
  EXPECT_THROW(with_null.Items(0), tarnvex::Exception);
}

TEST_F(DriverTest, ActiveElement) {
  Attach(true);
  server.Reply("GET", "/session/s1/element/active", std::string(R"({"value":)") + kW3CRef + "}");
  // The active element is fetched with GET and no locator, so its FUsingName stays empty.
  const TWebElement element = driver->SwitchToActive_element();
  EXPECT_EQ(Sent().method, "GET");
  EXPECT_EQ(element.ElementID(), "E");
  EXPECT_EQ(element.FUsingName, "");
  // An empty reply body gives an empty element.
  server.Reply("GET", "/session/s1/element/active", "");
  EXPECT_TRUE(driver->SwitchToActive_element().IsEmpty());
}

// ElementID input: the form, the stored reference text, and the id expected from it.
struct IdCase {
  bool w3c;
  std::string data;
  std::string id;
};

TEST(WebElement, ElementIdReadsTheReference) {
  // W3C form takes the value of the first member whatever its name (X wins over Y) and writes a
  // number as its text. Legacy form reads only the ELEMENT member, so a W3C reference yields
  // nothing there. Empty, non-JSON, object-valued and array input all give an empty id.
  const IdCase cases[] = {
      {true, kW3CRef, "E"},
      {true, R"({"any-name":"X","ELEMENT":"Y"})", "X"},
      {true, R"({"n":7})", "7"},
      {false, R"({"ELEMENT":"7"})", "7"},
      {false, kW3CRef, ""},
      {true, "", ""},
      {true, "{}", ""},
      {true, "not json", ""},
      {true, R"({"n":{"deep":1}})", ""},
      {true, "[1]", ""},
  };
  for (const IdCase& c : cases) {
    TWebElement element;
    element.W3C = c.w3c;
    element.ElementData = c.data;
    EXPECT_EQ(element.ElementID(), c.id) << c.data;
  }
}

// Builds an element directly with a fixed CSS lookup, so action tests need no find request first;
// they pass a null driver or empty data to see what each action then sends.
TWebElement Reference(TWebDriver* driver, bool w3c, const std::string& data) {
  TWebElement element;
  element.FWebDriver = driver;
  element.W3C = w3c;
  element.ElementData = data;
  element.FUsingName = "css selector";
  element.FKeyName = "[id=\"main\" ]";
  return element;
}

TEST_F(DriverTest, ClickAndClearPostTheActionBody) {
  Attach(true);
  TWebElement element = Reference(driver.get(), true, kW3CRef);
  element.Click();
  auto request = Sent();
  // The id from the reference fills the path segment, and the tab-indented body repeats the
  // element's strategy and key before the id.
  EXPECT_EQ(request.path, "/session/s1/element/E/click");
  EXPECT_EQ(request.body,
            "{\n\t\"using\": \"css selector\",\n\t\"value\": \"[id=\\\"main\\\" ]\",\n\t\"id\": \"E\"\n}\n");
  element.Clear();
  EXPECT_EQ(Sent().path, "/session/s1/element/E/clear");

  // Nothing is sent for an empty reference or one without a driver; the
  // server's error reply is recorded, not raised.
  Reference(driver.get(), true, "").Click();
  Reference(nullptr, true, kW3CRef).Click();
  // The earlier Sent calls took their requests off the record, so an empty record shows neither
  // call above sent anything.
  EXPECT_TRUE(server.Requests().empty());
  server.Reply("POST", "/session/s1/element/E/click", R"({"value":{"error":"stale","message":"stale"}})");
  EXPECT_NO_THROW(element.Click());
  EXPECT_EQ(driver->ErrorMessage(), "stale");
}

TEST_F(DriverTest, AttributesPropertiesLocationAndSize) {
  Attach(true);
  server.Reply("GET", "/session/s1/element/E/attribute/href", R"({"value":"/x"})");
  // One rectangle reply answers both Location and Size in W3C form, which both use the rect
  // command; Location returns the reply's value object as JSON text.
  server.Reply("GET", "/session/s1/element/E/rect", R"({"value":{"height":2,"width":1,"x":3,"y":4}})");
  TWebElement w3c = Reference(driver.get(), true, kW3CRef);
  EXPECT_EQ(w3c.AttributeValue("href"), "/x");
  w3c.PropertyValue("value");
  EXPECT_EQ(w3c.Location(), R"({"height":2,"width":1,"x":3,"y":4})");
  w3c.Size();
  // Legacy form asks the separate location and size commands instead.
  TWebElement legacy = Reference(driver.get(), false, R"({"ELEMENT":"L"})");
  legacy.Location();
  legacy.Size();
  // An empty id still asks for attributes (empty path segment), not for the
  // rectangle.
  TWebElement empty = Reference(driver.get(), true, "");
  empty.AttributeValue("a");
  EXPECT_EQ(empty.Location(), "");
  // Without a driver nothing is sent and the attribute comes back as empty text.
  EXPECT_EQ(Reference(nullptr, true, kW3CRef).AttributeValue("a"), "");
  std::vector<std::string> paths;
  for (const auto& request : server.Requests()) paths.push_back(request.method + " " + request.path);
  EXPECT_EQ(paths,
            (std::vector<std::string>{"GET /session/s1/element/E/attribute/href",
                                      "GET /session/s1/element/E/property/value", "GET /session/s1/element/E/rect",
                                      "GET /session/s1/element/E/rect", "GET /session/s1/element/L/location",
                                      "GET /session/s1/element/L/size", "GET /session/s1/element//attribute/a"}));
}

// Ids and names reach the server as the text the caller gave: every byte
// that cannot stand in a path segment is percent-encoded (UTF-8); plain ones
// go out unchanged.
TEST_F(DriverTest, IdsAndNamesArePercentEncodedInCommandPaths) {
  Attach(true);
  struct Case {
    std::function<void(TWebDriver&)> send;
    std::string sent;  // "METHOD path"
  };
  // Control bytes, space, and characters that would end or alter a path segment; each becomes %XX
  // in upper-case hex, e.g. the space as %20 and the percent sign itself as %25.
  const std::string awkward = "\x01 \"#%?<>\\^`{|}\x7f";
  const std::string awkward_sent = "%01%20%22%23%25%3F%3C%3E%5C%5E%60%7B%7C%7D%7F";
  // Unreserved characters, sub-delimiters, colon and at-sign may stand in a path segment, so they
  // go out unchanged.
  const std::string plain = "f.3A4B-_~.d.E.12:@!$&'()*+,;=";
  // Wraps an id in a W3C reference so that ElementID returns it exactly as written.
  auto element = [](TWebDriver& d, const std::string& id) {
    return Reference(&d, true, R"({"element-6066-11e4-a52e-4f735466cecf":")" + id + "\"}");
  };
  // Cookie names, element ids, attribute and property names, and the session ids given to
  // CloseWindow and DeleteSession are encoded. The two UTF-8 bytes of é become %C3%A9, and
  // DeleteSession sends "s%2" as s%252, not taking "%2" as an escape.
  const Case cases[] = {
      {[](TWebDriver& d) { d.DeleteCookie("a#b"); }, "DELETE /session/s1/cookie/a%23b"},
      {[](TWebDriver& d) { d.DeleteCookie("n"); }, "DELETE /session/s1/cookie/n"},
      {[&](TWebDriver& d) { d.DeleteCookie(awkward); }, "DELETE /session/s1/cookie/" + awkward_sent},
      {[&](TWebDriver& d) { element(d, "E 1\t").Click(); }, "POST /session/s1/element/E%201%09/click"},
      {[&](TWebDriver& d) { element(d, plain).Click(); }, "POST /session/s1/element/" + plain + "/click"},
      {[&](TWebDriver& d) { element(d, "E").AttributeValue("data x"); },
       "GET /session/s1/element/E/attribute/data%20x"},
      {[&](TWebDriver& d) { element(d, "E").PropertyValue("\xc3\xa9"); }, "GET /session/s1/element/E/property/%C3%A9"},
      {[&](TWebDriver& d) { element(d, "a?b").Location(); }, "GET /session/s1/element/a%3Fb/rect"},
      {[](TWebDriver& d) { d.SendKeys("id#1", "k"); }, "POST /session/s1/element/id%231/value"},
      {[](TWebDriver& d) { d.CloseWindow("s 2"); }, "DELETE /session/s%202/window"},
      {[](TWebDriver& d) { d.DeleteSession("s%2"); }, "DELETE /session/s%252"},
  };
  for (const Case& c : cases) {
    // Clearing before each case lets each case see exactly its own one request.
    server.ClearRequests();
    c.send(*driver);
    std::vector<std::string> sent;
    for (const auto& request : server.Requests()) sent.push_back(request.method + " " + request.path);
    EXPECT_EQ(sent, std::vector<std::string>{c.sent});
  }
}

}  // namespace
}  // namespace tarnvex::webdriver
