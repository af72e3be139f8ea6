#include "webdriver/web_driver.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "json/json_document.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "platform/trace.h"
#include "webdriver/platform_command.h"

namespace tarnvex::webdriver {

using json::TJsonObject;

TWebDriver::TWebDriver() : FCmd(std::make_unique<TPlatformCommand>()) {}

TWebDriver::~TWebDriver() { TerminateWebDriver(); }

void TWebDriver::Assign(const TWebDriver& source) {
  FAddress = source.FAddress;
  FPort = source.FPort;
  FPath = source.FPath;
  SetTimeout(source.Timeout());
}

std::string TWebDriver::GetHost() const { return "http://" + FAddress + ":" + std::to_string(FPort) + FPath; }

std::string TWebDriver::SessionUrl(const std::string& path, const std::string& session_id) const {
  return GetHost() + "/session/" + text::EscapeForPath(session_id.empty() ? FSessionID : session_id) + path;
}

namespace {

const char* MethodName(TCommandType command_type) {
  switch (command_type) {
    case cGet: return "GET";
    case cPost: return "POST";
    case cDelete: return "DELETE";
  }
  return "?";
}

// A request as the trace shows it. The keys typed into an element are
// counted, never shown: "paste" types the clipboard, which may hold a password.
std::string TracedRequest(TCommandType command_type, const std::string& url, const std::string& body) {
  std::string step = std::string("webdriver ") + MethodName(command_type) + " " + url;
  if (body.empty()) return step;
  if (url.ends_with("/value")) return step + " (" + std::to_string(body.size()) + " bytes of keys, not traced)";
  return step + " " + trace::Payload(body);
}

}  // namespace

std::string TWebDriver::ExecuteCommand(TCommandType command_type, const std::string& command,
                                       const std::string& param) {
  trace::Note([&] { return TracedRequest(command_type, command, param); });
  FErrorMessage.clear();
  TCommandReply reply;
  try {
    switch (command_type) {
      case cGet: reply = FCmd->ExecuteGet(command); break;
      case cPost: reply = FCmd->ExecutePost(command, param); break;
      case cDelete: FCmd->ExecuteDelete(command); break;
    }
  } catch (...) {
    // A transport never raises; a replaced one is held to the same rule.
    trace::Swallowed("webdriver request");
  }
  reply_status_ = reply.status;
  command_taken_ = !reply.body.empty();
  std::string result = std::move(reply.body);
  trace::Note([&] { return "webdriver reply " + (result.empty() ? "(none)" : trace::Payload(result)); });
  if (FOnResponse) FOnResponse(result);
  return result;
}

namespace {

// The WebDriver error shape of a reply: an HTTP error status with
// "value.error" (W3C), or a non-zero "status" (the older protocol).
bool IsErrorReply(int http_status, TJsonObject& reply) {
  if (http_status >= 400 && reply.GetType("value") == json::jdtObject) {
    const TJsonObject* value = reply.GetObject("value");
    if (value && value->Contains("error")) return true;
  }
  switch (reply.GetType("status")) {
    case json::jdtInt:
    case json::jdtLong:
    case json::jdtULong:
    case json::jdtFloat: return reply.GetFloat("status") != 0;
    default: return false;
  }
}

}  // namespace

std::string TWebDriver::ErrorText(const TJsonObject& holder, const std::string& resp) {
  try {
    std::string message = holder.GetString("message");
    if (!message.empty()) return message;
  } catch (const Exception&) {
  }
  return resp;
}

std::string TWebDriver::ProcResponse(std::string resp) {
  FErrorMessage.clear();
  command_taken_ = false;  // until the reply has been read
  if (resp.empty()) {
    FErrorMessage = "http request error";
    trace::Line("webdriver error: no reply");
    return {};
  }
  TJsonObject reply;
  reply.FromJSON(std::string_view(resp));
  command_taken_ = !IsErrorReply(reply_status_, reply);
  if (!reply.Contains("value")) {
    FErrorMessage = ErrorText(reply, resp);
    trace::Note([&] { return "webdriver error: " + trace::Payload(FErrorMessage); });
    if (FPopup_Error) throw Exception(FErrorMessage);
    return {};
  }
  switch (reply.GetType("value")) {
    case json::jdtArray: return reply.GetArray("value")->ToJSON(/*Compact=*/true);
    case json::jdtObject: {
      const TJsonObject* value = reply.GetObject("value");
      if (!value) return {};  // null
      if (value->Contains("message")) {
        FErrorMessage = ErrorText(*value, resp);
        trace::Note([&] { return "webdriver error: " + trace::Payload(FErrorMessage); });
        return {};
      }
      return value->ToJSON(/*Compact=*/true);
    }
    case json::jdtNone: return {};
    default:
      // The reply's text is done with: a page source is held once, moved
      // out of the parsed reply.
      std::string().swap(resp);
      return reply.TakeString("value");
  }
}

std::string TWebDriver::GetDriverArgs() { return {}; }

void TWebDriver::StartDriver(const std::string& exe_name, const std::string& args) {
  StartDriverProcess(exe_name, args, " ");
}

void TWebDriver::StartDriverProcess(const std::string& exe_name, const std::string& args,
                                    const std::string& separator) {
  if (!files::FileExists(exe_name)) throw Exception("driver file not exists." + exe_name);
  FDriverName = exe_name;
  if (DriverIsRunning()) return;
  FProcessInfo = {};
  const std::string arguments = args.empty() ? GetDriverArgs() : args;
  // A process that cannot be created leaves the record zero; nothing raises.
  const std::string command_line = exe_name + separator + arguments;
  FProcessInfo.dwProcessId = process::StartHidden(command_line);
  trace::Note(
      [&] { return "chromedriver " + command_line + " started, pid " + std::to_string(FProcessInfo.dwProcessId); });
}

void TWebDriver::TerminateWebDriver() {
  process::Terminate(FProcessInfo.dwProcessId);
  FProcessInfo = {};
}

bool TWebDriver::WaitForServer(int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  const int saved_timeout = Timeout();
  // One probe must not outlast the whole wait on a server that accepts but
  // does not answer yet, or trickles its answer; only a whole reply counts.
  SetTimeout(std::max(timeout_ms, 1));
  const auto probe = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    FCmd->SetExchangeLimit(static_cast<int>(std::max<long long>(left, 1)));
    ExecuteCommand(cGet, GetHost() + "/status");
    return reply_status_ != 0;
  };
  // A refused connect on the loopback costs microseconds (on Windows too:
  // the socket layer asks for no SYN retransmissions), so the server is
  // asked every millisecond and its first answer is not waited for long.
  // Where Windows keeps one retransmission (before 10 1709), and where a full
  // backlog holds the SYN, the connect's own limit keeps a probe that short.
  FCmd->SetConnectLimit(kProbeConnectLimitMs);
  const FineTimer fine_timer;
  const auto start = Clock::now();
  bool answered = probe();  // traced: the first refusal tells why
  int probes = 1;
  {
    // The same lines every millisecond would bury the rest of the trace.
    const trace::Muted muted;
    // A server that has already exited (not executable, refused its
    // arguments) will never answer.
    while (!answered && Clock::now() < deadline && !process::HasEnded(FProcessInfo.dwProcessId)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      answered = probe();
      ++probes;
    }
  }
  FCmd->SetExchangeLimit(0);
  FCmd->SetConnectLimit(0);
  SetTimeout(saved_timeout);
  trace::Note([&] {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return (answered ? "chromedriver answered /status" : "chromedriver did not answer /status") +
           std::string(" after ") + std::to_string(probes) + " probes in " + std::to_string(ms) + " ms (limit " +
           std::to_string(timeout_ms) + " ms)";
  });
  return answered;
}

}  // namespace tarnvex::webdriver
