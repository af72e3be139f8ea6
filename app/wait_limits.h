#pragma once
// How long the program body waits for a worker before it ends the process:
// the one place of these limits, read by the body and by the workers that
// plan their own work inside them.
namespace tarnvex::app {

// Actions 1 to 3 (WebDriver function, evaluate, page state).
inline constexpr int kLongWaitLimitMs = 15000;
// Actions 4 and 5 (open a URL, bring a tab to the front or close it).
inline constexpr int kShortWaitLimitMs = 5000;

inline constexpr int WaitLimitMs(int api) { return api <= 3 ? kLongWaitLimitMs : kShortWaitLimitMs; }

}  // namespace tarnvex::app
