#pragma once
// The functions of action 1, chosen by name: read the source, navigate, find
// elements and click one, enter a frame, type, run a script, read an
// attribute, save a screenshot or type the clipboard text.
#include <chrono>
#include <string>

#include "app/action1_human_typing.h"

namespace tarnvex::webdriver {
class TWebDriver;
}

namespace tarnvex::app {

// The worker's fields one function works with.
struct FunctionCall {
  std::string name;        // `function`, compared exactly and case-sensitively
  std::string data;        // `args`: the function's input and afterwards its result
  std::string data2;       // `args2`
  bool to_click = false;   // `click`
  int index = 0;           // `index`; -1 picks a found element at random
  std::string profile_id;  // sets the typing rhythm
  int plugin_sleep = 0;    // `sleep`: base pause between typed keys, ms
  // The end of the run's time: a navigation still waiting for its load then
  // was accepted all the same.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

// Runs the function `call.name` on `driver`; a name in no row runs nothing.
// A failure inside a function ends it silently. Only a missing embedded
// resource (EResNotFound) passes.
// The functions that read something ("source", "getAttribute", the finds)
// give their result only when the server took the command that read it, and
// those that echo their argument ("openurl", "click", "refresh",
// "SwitchToFrame", "ExecuteScript", "ScreenShot") echo it only when the
// server took the command (and the screenshot file was written); otherwise
// `call.data` is empty, never the request's own text.
// `environment` gives the random draws (the index -1 pick), the pauses and
// the clipboard of "paste".
void RunFunction(webdriver::TWebDriver& driver, FunctionCall& call, const TypingEnvironment& environment);

// Whether the function navigates, so that its command waits for the page's
// load ("openurl", "click", "refresh"); the others work on a page that is
// still loading.
bool WaitsForPageLoad(const std::string& name);

// Whether the function types text into the page ("sendKeys" its `args2`,
// "paste" the clipboard), which may be a password: no log may hold it.
bool TypesText(const std::string& name);

// Whether the function acts on the page as a user does (types, or clicks a
// found element): it has the page brought to the front, shown and focused.
bool ActsLikeUser(const std::string& name, bool to_click);

}  // namespace tarnvex::app
