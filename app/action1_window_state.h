#pragma once
// Action 1 leaves the user's windows as it found them. Reading a page needs
// no window, but chromedriver's switch to a tab and its screenshot restore a
// minimized window and activate it, taking the keyboard from whatever the
// user works in. So the run switches only when the session is not on the
// first page already, and a window that was minimized before the function is
// minimized again after it, through the browser's window commands on the
// page's DevTools socket.
#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <string>

namespace tarnvex::webdriver {
class TWebDriver;
}

namespace tarnvex::app {

// Puts the session on page `page_id`. The switch is made only when the
// session is elsewhere or cannot tell where it is, or when `show` asks for
// the page in front (a function that acts like a user). Guarded: without a
// page the session stays on the tab the server chose.
void SelectPage(webdriver::TWebDriver& driver, const std::string& page_id, bool show);

// A page's browser window, as the browser reports it.
struct PageWindow {
  int64_t id = 0;
  bool minimized = false;
};

// Reads the window of page `page_id` on a thread of its own, so that the read
// runs while the server starts; nothing when the browser cannot tell by
// `deadline` (or within about a second).
std::future<std::optional<PageWindow>> ReadPageWindow(int browser_port, const std::string& page_id,
                                                      std::chrono::steady_clock::time_point deadline);

// Minimizes the window again when it was minimized before and no longer is.
// Guarded, bounded by `deadline` (and about a second); it leaves the focus to
// the window manager.
void KeepMinimized(int browser_port, const std::string& page_id, const std::optional<PageWindow>& before,
                   std::chrono::steady_clock::time_point deadline);

}  // namespace tarnvex::app
