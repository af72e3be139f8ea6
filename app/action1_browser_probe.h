#pragma once
// Action 1's look at the browser: chromedriver waits its whole time for a
// browser that is not there or has no page it can attach to, while the
// browser's own endpoints tell in a few milliseconds.
#include <future>
#include <string>

namespace tarnvex::app {

// Whether the renderer of the page `page_id` has crashed, asked on the page's
// DevTools socket on a thread of its own, so that the look runs while the
// server starts. Nothing in the target list tells (a crashed page keeps its
// entry), and the server's session request would wait on such a page. A look
// that fails says no crash; the answer comes within about a second.
std::future<bool> LookForCrash(int browser_port, const std::string& page_id);

}  // namespace tarnvex::app
