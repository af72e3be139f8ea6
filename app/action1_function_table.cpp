#include "app/action1_function_table.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <string_view>
#include <utility>

#include "app/embedded_resources.h"
#include "app/url_default_scheme.h"
#include "platform/trace.h"
#include "webdriver/web_driver.h"
#include "webdriver/web_element.h"

namespace tarnvex::app {
namespace {

using webdriver::TWebDriver;
using webdriver::TWebElement;
using webdriver::TWebElements;

struct Context {
  TWebDriver& driver;
  FunctionCall& call;
  const TypingEnvironment& environment;
};

// The function's argument, taken out of the result: a function that fails
// gives "", never the request's own text.
std::string TakeArgument(Context& c) { return std::exchange(c.call.data, {}); }

// What a function read is its result only when the server took the command
// that read it: a cut-off reply or an error gives "".
void KeepResultIfTaken(Context& c, std::string result) {
  if (c.driver.CommandTaken()) c.call.data = std::move(result);
}

// Single element: its reference is the result; clicked on request.
void ClickSingle(Context& c, TWebElement element) {
  KeepResultIfTaken(c, element.ElementData);
  if (c.call.to_click) element.Click();
}

// An element found by tag name is entered as a frame before the click.
void ClickTag(Context& c, TWebElement element) {
  KeepResultIfTaken(c, element.ElementData);
  if (!c.call.to_click) return;
  if (!element.ElementData.empty()) c.driver.SwitchToFrame(element.ElementID(), /*is_id=*/true);
  element.Click();
}

// A list: all references are the result; one of them is clicked on request,
// the one at `index` or, for -1, one drawn at random.
void ClickListed(Context& c, const TWebElements& elements) {
  KeepResultIfTaken(c, elements.ElementsData);
  if (!c.call.to_click) return;
  const int index = c.call.index == -1 ? c.environment.draw(elements.Count()) : c.call.index;
  elements.Items(index).Click();
}

// The functions whose commands wait for the page's load.
constexpr std::string_view kNavigating[] = {"openurl", "click", "refresh"};
constexpr std::string_view kTyping[] = {"sendKeys", "paste"};
// A request cut off by the run's end returns at its time-out, which is the
// time left rounded down and may fire a little early: that close to the end,
// a navigation that failed was still waiting for its load.
constexpr auto kDeadlineSlack = std::chrono::milliseconds(200);

// Runs `command` on the row's argument; the argument stays the result only
// when the server took the command, as the reply's error shape tells (a
// script's result {message: ...} is no refusal). A navigation still waiting
// for its load when the run's time ran out was taken too. A failure raised
// by the command leaves the result empty.
void EchoIfAccepted(Context& c, const std::function<void(const std::string&)>& command) {
  const std::string argument = TakeArgument(c);
  command(argument);
  const bool waiting =
      WaitsForPageLoad(c.call.name) && std::chrono::steady_clock::now() + kDeadlineSlack >= c.call.deadline;
  if (c.driver.CommandTaken() || waiting) c.call.data = argument;
}

struct Row {
  std::string_view name;
  void (*run)(Context&);
  // The result is emptied afterwards whatever happened.
  bool empties_data = false;
};

// Compared in this order; the first equal name runs.
const Row kRows[] = {
    {"source",
     [](Context& c) {
       TakeArgument(c);
       KeepResultIfTaken(c, c.driver.GetDocument());
     }},
    {"refresh", [](Context& c) { EchoIfAccepted(c, [&](const std::string&) { c.driver.Refresh(""); }); }},
    {"openurl",
     [](Context& c) {
       c.call.data = WithDefaultScheme(c.call.data);
       EchoIfAccepted(c, [&](const std::string& url) { c.driver.GetURL(url, /*for_wait=*/false); });
     }},
    {"click",
     [](Context& c) { EchoIfAccepted(c, [&](const std::string& url) { c.driver.GetURL(url, /*for_wait=*/false); }); }},
    {"SwitchToFrame",
     [](Context& c) {
       EchoIfAccepted(c, [&](const std::string& frame) { c.driver.SwitchToFrame(frame, /*is_id=*/false); });
     }},
    {"sendKeys", [](Context& c) { c.driver.SendKeys(c.call.data, c.call.data2); }, /*empties_data=*/true},
    {"getAttribute",
     [](Context& c) {
       const std::string script = LoadResource("SCRIPT");
       const std::string arguments = TakeArgument(c);
       KeepResultIfTaken(c, c.driver.getAttribute(script, arguments));
     }},
    {"findElementByID", [](Context& c) { ClickSingle(c, c.driver.FindElementByID(TakeArgument(c))); }},
    {"findElementByTag", [](Context& c) { ClickTag(c, c.driver.FindElementByTag(TakeArgument(c))); }},
    {"findElementByClassName", [](Context& c) { ClickSingle(c, c.driver.FindElementByClassName(TakeArgument(c))); }},
    {"findElementByLinkText", [](Context& c) { ClickSingle(c, c.driver.FindElementByLinkText(TakeArgument(c))); }},
    {"findElementByXPath", [](Context& c) { ClickSingle(c, c.driver.FindElementByXPath(TakeArgument(c))); }},
    {"findElementsByID", [](Context& c) { ClickListed(c, c.driver.FindElementsByID(TakeArgument(c))); }},
    {"findElementsByTag", [](Context& c) { ClickListed(c, c.driver.FindElementsByTag(TakeArgument(c))); }},
    {"findElementsByClassName", [](Context& c) { ClickListed(c, c.driver.FindElementsByClassName(TakeArgument(c))); }},
    {"findElementsByLinkText", [](Context& c) { ClickListed(c, c.driver.FindElementsByLinkText(TakeArgument(c))); }},
    {"findElementsByXPath", [](Context& c) { ClickListed(c, c.driver.FindElementsByXPath(TakeArgument(c))); }},
    {"findElementByName", [](Context& c) { ClickSingle(c, c.driver.FindElementByName(TakeArgument(c))); }},
    {"ExecuteScript",
     [](Context& c) {
       if (!c.call.data.empty())
         EchoIfAccepted(c, [&](const std::string& script) { c.driver.ExecuteScript(script, "[]"); });
     }},
    {"ScreenShot",
     [](Context& c) {
       // The old file stays until the new image replaces it whole.
       if (!c.call.data.empty()) EchoIfAccepted(c, [&](const std::string& path) { c.driver.ScreenShot(path); });
     }},
    {"paste",
     [](Context& c) { TypeClipboardHumanLike(c.driver, c.call.profile_id, c.call.plugin_sleep, c.environment); }},
};

}  // namespace

bool WaitsForPageLoad(const std::string& name) {
  return std::find(std::begin(kNavigating), std::end(kNavigating), name) != std::end(kNavigating);
}

bool TypesText(const std::string& name) {
  return std::find(std::begin(kTyping), std::end(kTyping), name) != std::end(kTyping);
}

bool ActsLikeUser(const std::string& name, bool to_click) {
  return TypesText(name) || (to_click && name.starts_with("findElement"));
}

void RunFunction(TWebDriver& driver, FunctionCall& call, const TypingEnvironment& environment) {
  for (const Row& row : kRows) {
    if (row.name != call.name) continue;
    Context context{driver, call, environment};
    try {
      row.run(context);
    } catch (const EResNotFound&) {
      // A program built without its script cannot give a result; the caller
      // still stops the server.
      throw;
    } catch (...) {
      // Every other failure ends the function quietly.
      trace::Swallowed("function " + call.name);
    }
    if (row.empties_data) call.data.clear();
    return;
  }
}

}  // namespace tarnvex::app
