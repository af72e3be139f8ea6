/*
 * Maps one command-line argument to the text it asks to be printed: the version line or the usage
 * text, both joined at compile time from string literals and the TARNVEX_VERSION macro.
 * OptionOutput compares the argument exactly, and anything it does not match yields nullopt, which
 * the caller then treats as "--check" or as a request path. The usage text describes the request
 * keys and the two response shapes, so it has to change whenever those change.
 */
#include "app/program_options.h"

#include "version.h"

namespace tarnvex::app {
namespace {

// Ends in a newline because the caller writes it with fwrite as it stands and adds none of its
// own.
constexpr std::string_view kVersionLine = "TarnvexApi " TARNVEX_VERSION "\n";

// One text for every build and platform.
constexpr std::string_view kUsage =
    R"(TarnvexApi )" TARNVEX_VERSION R"( - a one-shot bridge between a browser-profile manager and a
Chrome/Chromium that runs with remote debugging on 127.0.0.1.

Usage:
  TarnvexApi <request-file>   run the request in the file, then end (exit code 0)
  TarnvexApi --version        print the version
  TarnvexApi --help | -h      print this text
  TarnvexApi --check <port> [<chrome path>]
                              check the set-up: the browser's DevTools endpoint
                              on 127.0.0.1:<port>, its first page, and with a
                              chrome path the chromedriver action 1 would start
                              and a session through it; one "ok", "warn" or
                              "FAIL" line per check, exit code 1 on a FAIL

Diagnostics: set the environment variable TARNVEX_TRACE to a file path and
every run appends one line per step to it (the request, each request to the
browser and to chromedriver, each error a run would otherwise keep silent);
chromedriver then logs to <that path>.chromedriver.log. Clipboard text and
typed keys are never written.

The manager writes a JSON request file, runs TarnvexApi with its path as the
only argument, and reads the response file that the request's "logfile" names
once the process has ended. The request file is deleted. Standard output stays
empty unless the request cannot be used: then it holds one line
"TypeName: message".

Request keys (one JSON object; a missing key reads as "", 0 or false):
  api        integer  1 WebDriver function, 2 evaluate a script, 3 page state,
                      4 open a URL, 5 bring a tab to the front or close it
  profileId  string   the profile; must not be empty; action 5 echoes it
  function   string   action 1: the WebDriver function to run
  args       string   1: the function's data, 2: the expression, 4: the URL,
                      5: the tab's target id
  args2      string   action 1: the function's second value
  click      boolean  1: click what was found, 4: open a new tab, 5: close the tab
  index      integer  action 1: which of several found elements to click
  port       integer  the browser's remote-debugging port on 127.0.0.1
  chrome     string   action 1: the browser's path; chromedriver is taken from
                      the same folder
  sleep      integer  action 1: base pause in ms between typed characters
  logfile    string   path of the response file

Responses (compact UTF-8 JSON, replaced whole on every write):
  actions 1-4  {"value":"<result>","drv_pid":<chromedriver pid, 0 for 2-4>}
  action 5     {"status":"OK","value":"<profileId>"}  ("ERROR" on failure)

Documentation: README.md in the source tree and next to TarnvexApi.exe in the
Windows zip; the Debian package installs it as
/usr/share/doc/tarnvexapi/README.md.
)";

}  // namespace

std::optional<std::string> OptionOutput(std::string_view argument) {
  // An exact, case-sensitive match: "--Version" or "--version=1" does not match, so it falls
  // through to nullopt and is read as a request path.
  if (argument == "--version") return std::string(kVersionLine);
  // Both spellings give the same text, built as a new string from the constant for the caller to
  // print.
  if (argument == "--help" || argument == "-h") return std::string(kUsage);
  // The caller next tests for "--check" and otherwise strips blanks and quotes from the argument
  // and reads it as the request file.
  return std::nullopt;
}

}  // namespace tarnvex::app
