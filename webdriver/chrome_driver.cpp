#include "webdriver/chrome_driver.h"

#include "platform/trace.h"

namespace tarnvex::webdriver {

TChromeDriver::TChromeDriver() {
  FPort = kDefaultPort;
  FPath.clear();
}

std::string TChromeDriver::GetDriverArgs() {
  std::string args = " --port=" + std::to_string(FPort);
  // While tracing, the driver keeps its own log beside the trace, so a refused
  // session can be read from its side too. The command line is split at
  // spaces, so a path with one gets no log.
  if (!keeps_log_ || !trace::On() || trace::Path().find(' ') != std::string::npos) return args;
  const std::string log = trace::SideLogPath(".chromedriver.log");
  if (!log.empty()) args += " --log-path=" + log + " --append-log";
  return args;
}

void TChromeDriver::StartDriver(const std::string& exe_name, const std::string& args) {
  StartDriverProcess(exe_name, args, "");
}

std::string TChromeDriver::NewSession(const std::string& debugger_address) {
  // The same Chrome options in the W3C form and in the older form; the member
  // text goes in unchanged.
  const std::string strategy = R"("pageLoadStrategy": ")" + page_load_strategy_ + R"(" ,)";
  const std::string body = R"({"capabilities": {"firstMatch": [{}], "alwaysMatch": {"browserName": "chrome", )"
                           R"("platformName": "any", )" +
                           strategy + R"("goog:chromeOptions": {)" + debugger_address + R"(}}},)" +
                           R"( "desiredCapabilities": {"browserName": "chrome", "version": "", "platform": "ANY" , )" +
                           strategy + R"( "goog:chromeOptions": {)" + debugger_address + R"(}}})";
  return PostNewSession(body);
}

}  // namespace tarnvex::webdriver
