#pragma once
// "TarnvexApi --check <port> [<chrome path>]": a check of the whole set-up
// that a user runs when support asks. One line per check, each starting with
// "ok", "warn" or "FAIL", then a verdict. It never changes the browser's pages
// and ends within 15 s whatever the browser does.
#include <string>
#include <vector>

namespace tarnvex::app {

// Runs the checks for `arguments` (those after "--check") and prints them;
// returns the exit code: 0 when every check passed, 1 otherwise (also for
// arguments it cannot use). Warnings do not count.
int RunSetupCheck(const std::vector<std::string>& arguments);

}  // namespace tarnvex::app
