#pragma once
// The WebDriver client for chromedriver, attached to a Chrome that already
// runs with remote debugging.
#include <string>

#include "webdriver/web_driver.h"

namespace tarnvex::webdriver {

class TChromeDriver : public TWebDriver {
 public:
  static constexpr int kDefaultPort = 9515;

  TChromeDriver();

  // " --port=" and the port: the command line is the path directly followed
  // by it. While the run is traced, also the server's own log beside the
  // trace, unless the run types text (which that log would record).
  std::string GetDriverArgs() override;
  // For functions that type text: the server keeps no log.
  void KeepNoDriverLog() { keeps_log_ = false; }
  // As TWebDriver::StartDriver, with the arguments appended to the path
  // without a separator of their own.
  void StartDriver(const std::string& exe_name, const std::string& args) override;
  // `debugger_address` is a JSON member text such as
  // "debuggerAddress":"127.0.0.1:9222", put into both capability forms.
  std::string NewSession(const std::string& debugger_address) override;

  // The session's "pageLoadStrategy": "normal" (the default) makes the server
  // wait for a page's load event before each command, "eager" only for its
  // document to be parsed.
  const std::string& PageLoadStrategy() const { return page_load_strategy_; }
  void SetPageLoadStrategy(std::string strategy) { page_load_strategy_ = std::move(strategy); }

 private:
  std::string page_load_strategy_ = "normal";
  bool keeps_log_ = true;
};

}  // namespace tarnvex::webdriver
