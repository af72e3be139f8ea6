#include "platform/http_request.h"

#include <windows.h>
#include <winhttp.h>

#include "platform/text.h"
#include "platform/win32/wide.h"

namespace tarnvex::http {
namespace {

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

// 0 and -1 mean no limit, which WinHTTP spells 0.
int Limit(int timeout_ms) { return timeout_ms > 0 ? timeout_ms : 0; }

std::string Failure(const char* step) {
  const DWORD error = GetLastError();
  return std::string(step) + " failed: " + win32::ErrorMessage(error) + " (" + std::to_string(error) + ")";
}

struct Target {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;  // path and query
  bool secure = false;
};

bool Crack(const std::string& url, Target& target) {
  const std::wstring wide = win32::Wide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) return false;
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.port = parts.nPort;
  target.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.path.empty()) target.path = L"/";
  target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  return true;
}

}  // namespace

// One WinHTTP session per client: it keeps the connections to the server
// alive between exchanges. No proxy (the server is on the loopback address),
// no user agent of its own, no redirects followed.
struct Client::State {
  Handle session{WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0)};
};

Client::Client() : state_(std::make_unique<State>()) {}

Client::~Client() = default;

Reply Client::Exchange(const Request& request, std::string& body) {
  Reply reply;
  body.clear();
  Target target;
  if (!state_->session) {
    reply.error = "WinHTTP could not be opened";
    return reply;
  }
  if (!Crack(request.url, target)) {
    reply.error = Failure("reading the URL");
    return reply;
  }
  const Handle connection(WinHttpConnect(state_->session.get(), target.host.c_str(), target.port, 0));
  const Handle exchange(connection ? WinHttpOpenRequest(connection.get(), win32::Wide(request.method).c_str(),
                                                        target.path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                                        WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                        target.secure ? WINHTTP_FLAG_SECURE : 0)
                                   : nullptr);
  if (!exchange) {
    reply.error = Failure("opening the request");
    return reply;
  }
  // The send and receive time-outs of WinHTTP are per operation: inactivity
  // limits, as the interface promises.
  WinHttpSetTimeouts(exchange.get(), 0, Limit(request.connect_timeout_ms), Limit(request.send_timeout_ms),
                     Limit(request.response_timeout_ms));
  DWORD response_limit = static_cast<DWORD>(Limit(request.response_timeout_ms));
  WinHttpSetOption(exchange.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_limit, sizeof response_limit);
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(exchange.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);

  std::wstring headers;
  for (const auto& [name, value] : request.headers) headers += win32::Wide(name + ": " + value + "\r\n");
  const bool has_body = request.method == "POST";
  if (!WinHttpSendRequest(exchange.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                          static_cast<DWORD>(headers.size()),
                          has_body ? const_cast<char*>(request.body.data()) : WINHTTP_NO_REQUEST_DATA,
                          has_body ? static_cast<DWORD>(request.body.size()) : 0,
                          has_body ? static_cast<DWORD>(request.body.size()) : 0, 0)) {
    reply.error = Failure("sending the request");
    return reply;
  }
  if (!WinHttpReceiveResponse(exchange.get(), nullptr)) {
    reply.error = Failure("receiving the reply");
    return reply;
  }
  DWORD status = 0;
  DWORD size = sizeof status;
  WinHttpQueryHeaders(exchange.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    if (!WinHttpReadData(exchange.get(), buffer, sizeof buffer, &read)) {
      reply.error = Failure("reading the reply body");
      return reply;
    }
    if (read == 0) break;
    if (body.size() + read > request.max_reply_bytes) {
      body.clear();
      reply.error = "the reply body is over the limit";
      return reply;
    }
    text::AppendWithinCap(body, std::string_view(buffer, read), request.max_reply_bytes);
  }
  reply.ok = true;
  reply.status = static_cast<int>(status);
  return reply;
}

}  // namespace tarnvex::http
