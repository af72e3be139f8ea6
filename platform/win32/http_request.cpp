#include "platform/http_request.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

#include "platform/text.h"
#include "platform/win32/wide.h"

namespace tarnvex::http {
namespace {

using Clock = std::chrono::steady_clock;

// WinHTTP reads 0 and -1 alike as "no limit"; -1 says so plainly.
int WinHttpTimeout(int timeout_ms) { return timeout_ms > 0 ? timeout_ms : -1; }

// The end of an exchange whose whole is limited; Clock::time_point::max()
// without a limit.
Clock::time_point ExchangeEnd(const Request& request) {
  return request.exchange_timeout_ms > 0 ? Clock::now() + std::chrono::milliseconds(request.exchange_timeout_ms)
                                         : Clock::time_point::max();
}

// A WinHTTP time-out cut at the exchange's end: WinHTTP's limits hold per
// call (and per read within one), so each blocking call gets what is left.
int WithinEnd(int timeout_ms, Clock::time_point end) {
  if (end == Clock::time_point::max()) return WinHttpTimeout(timeout_ms);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  const int left_ms = static_cast<int>(std::clamp<long long>(left, 1, 1LL << 30));
  return timeout_ms > 0 ? std::min(timeout_ms, left_ms) : left_ms;
}

// libcurl's limit on a reply head, so that both clients refuse the same heads.
constexpr DWORD kMaxHeadBytes = 300 * 1024;

// Closes a WinHTTP handle when it goes out of scope.
class Handle {
 public:
  explicit Handle(HINTERNET handle = nullptr) : handle_(handle) {}
  ~Handle() {
    if (handle_) WinHttpCloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_;
};

// WinHTTP's own codes (12002 is a time-out, 12029 a refused connection) have
// no system text.
std::string Failure(const char* step) { return std::string(step) + " failed, error " + std::to_string(GetLastError()); }

bool SetOption(HINTERNET handle, DWORD option, DWORD value) {
  return WinHttpSetOption(handle, option, &value, sizeof value) != 0;
}

// The parts of an absolute URL that WinHTTP wants separately.
struct Target {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;  // with the query
  bool secure = false;
};

bool Split(const std::wstring& url, Target& target) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return false;
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.port = parts.nPort;
  target.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.path.empty()) target.path = L"/";
  target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  return true;
}

// "Name: value" lines, each ended by CR LF.
std::wstring HeaderLines(const Request& request) {
  std::wstring lines;
  for (const auto& [name, value] : request.headers) lines += win32::Wide(name + ": " + value + "\r\n");
  return lines;
}

// Reads the reply body into `body`, never holding more than the cap: a body
// announced or found longer fails the exchange. `arm` sets the time-outs of
// each read; false ends the exchange.
template <typename Arm>
bool ReadBody(HINTERNET request, size_t cap, std::string& body, Reply& reply, const Arm& arm) {
  wchar_t length_text[32] = {};
  DWORD length_size = sizeof length_text;
  if (WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length_text,
                          &length_size, WINHTTP_NO_HEADER_INDEX)) {
    const unsigned long long length = wcstoull(length_text, nullptr, 10);
    if (length > cap) {
      reply.error = "the reply body is over the limit";
      return false;
    }
  }
  char chunk[64 * 1024];
  for (;;) {
    // Asking what has arrived first keeps what came before a stall.
    DWORD available = 0;
    DWORD got = 0;
    if (!arm()) return false;
    if (!WinHttpQueryDataAvailable(request, &available) ||
        (available && !WinHttpReadData(request, chunk, std::min<DWORD>(available, sizeof chunk), &got))) {
      reply.error = Failure("reading the reply");
      return false;
    }
    if (got == 0) return true;
    if (got > cap - body.size()) {
      body.clear();
      reply.error = "the reply body is over the limit";
      return false;
    }
    text::AppendWithinCap(body, std::string_view(chunk, got), cap);
  }
}

}  // namespace

// One WinHTTP session per client: it keeps the connection to the server
// between exchanges.
struct Client::State {
  // No agent name (so no User-Agent header unless the request has one) and
  // no proxy: the server is on the loopback address.
  Handle session{WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)};
  // Why the session is unusable; empty when it is fine.
  std::string broken;

  State() {
    if (!session) {
      broken = Failure("opening WinHTTP");
    } else if (!SetOption(session.get(), WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER)) {
      // As libcurl does by default: no redirects followed.
      broken = Failure("setting the redirect policy");
    }
  }

  // As libcurl does by default: no cookies kept; and its limit on a reply
  // head. Windows takes both on a request handle only (a session rejects
  // them): an exchange whose options did not take is not made. The
  // time-outs of the next call, cut at the exchange's `end`; false once that
  // has passed.
  static bool SetRequestOptions(HINTERNET exchange, const Request& request, Clock::time_point end, Reply& reply) {
    if (Clock::now() >= end) {
      reply.error = "timed out";
      return false;
    }
    const int response_timeout = WithinEnd(request.response_timeout_ms, end);
    const int connect_timeout = WithinEnd(request.connect_timeout_ms, end);
    const struct {
      bool set;
      const char* what;
    } steps[] = {
        {SetOption(exchange, WINHTTP_OPTION_DISABLE_FEATURE, WINHTTP_DISABLE_COOKIES), "disabling cookies"},
        {SetOption(exchange, WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, kMaxHeadBytes), "capping the reply head"},
        // Name resolution has the connect limit (a name may be slow to
        // resolve even for a loopback server). The response time-out covers
        // each read and, separately set, the wait for the reply head (wine
        // waits for the head by that one alone).
        {WinHttpSetTimeouts(exchange, connect_timeout, connect_timeout, WithinEnd(request.send_timeout_ms, end),
                            response_timeout) != 0,
         "setting the time-outs"},
        {SetOption(exchange, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, static_cast<DWORD>(response_timeout)),
         "setting the reply time-out"},
    };
    for (const auto& step : steps) {
      if (!step.set) {
        reply.error = Failure(step.what);
        return false;
      }
    }
    return true;
  }

  void Perform(const Request& request, std::string& body, Reply& reply) {
    if (!broken.empty()) {
      reply.error = broken;
      return;
    }
    Target target;
    if (!Split(win32::Wide(request.url), target)) {
      reply.error = Failure("the URL");
      return;
    }
    Handle connection(WinHttpConnect(session.get(), target.host.c_str(), target.port, 0));
    if (!connection) {
      reply.error = Failure("connecting");
      return;
    }
    const std::wstring method = win32::Wide(request.method);
    Handle exchange(WinHttpOpenRequest(connection.get(), method.c_str(), target.path.c_str(), nullptr,
                                       WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                       target.secure ? WINHTTP_FLAG_SECURE : 0));
    if (!exchange) {
      reply.error = Failure("opening the request");
      return;
    }
    const Clock::time_point end = ExchangeEnd(request);
    const auto arm = [&] { return SetRequestOptions(exchange.get(), request, end, reply); };
    if (!arm()) return;
    const std::wstring headers = HeaderLines(request);
    const bool with_body = request.method == "POST";
    const auto sent_size = static_cast<DWORD>(with_body ? request.body.size() : 0);
    void* sent = with_body && sent_size ? const_cast<char*>(request.body.data()) : WINHTTP_NO_REQUEST_DATA;
    if (!WinHttpSendRequest(exchange.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                            static_cast<DWORD>(headers.size()), sent, sent_size, sent_size, 0)) {
      reply.error = Failure("sending the request");
      return;
    }
    if (!arm()) return;
    if (!WinHttpReceiveResponse(exchange.get(), nullptr)) {
      reply.error = Failure("receiving the reply");
      return;
    }
    DWORD status = 0;
    DWORD status_size = sizeof status;
    if (!WinHttpQueryHeaders(exchange.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX)) {
      reply.error = Failure("reading the status");
      return;
    }
    if (!ReadBody(exchange.get(), request.max_reply_bytes, body, reply, arm)) return;
    reply.status = static_cast<int>(status);
    reply.ok = true;
  }
};

Client::Client() : state_(std::make_unique<State>()) {}

Client::~Client() = default;

Reply Client::Exchange(const Request& request, std::string& body) {
  Reply reply;
  body.clear();
  try {
    state_->Perform(request, body, reply);
  } catch (const std::exception& error) {  // out of memory: a failed exchange like any other
    reply = Reply{};
    body.clear();
    reply.error = error.what();
  }
  return reply;
}

}  // namespace tarnvex::http
