#pragma once
// Action 1's look at the browser before it starts a server: chromedriver
// waits its whole time for a browser that is not there or has no page it can
// attach to, while the browser's own endpoints tell in a few milliseconds.
#include <string>

namespace tarnvex::app {

// The DevTools target id of the browser's first page, or empty when nothing
// answers on `browser_port`, the answer is not a DevTools target list, the
// list has no page, or that page's renderer has crashed.
std::string FirstLivePageId(int browser_port);

}  // namespace tarnvex::app
