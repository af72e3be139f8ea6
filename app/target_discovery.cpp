#include "app/target_discovery.h"

#include <charconv>
#include <chrono>
#include <functional>

#include "json/json_document.h"
#include "net/http_client.h"
#include "platform/text.h"
#include "platform/trace.h"

namespace tarnvex::app {
namespace {

constexpr int kDiscoveryTimeoutMs = 8000;
// A browser with a thousand tabs lists them in well under 1 MiB; a longer
// answer is refused ("HTTP body is larger than 16777216 bytes.") before it
// can take the run's memory.
constexpr int64_t kDevToolsMaxBodyBytes = int64_t{16} << 20;

enum class Method { Get, Put };

// "GET http://127.0.0.1:9222/json/list: status 200, 1234 bytes in 2 ms"
void TraceRequest(Method method, const std::string& url, const net::THttpClient& client, const std::string& reply,
                  std::chrono::steady_clock::time_point started) {
  trace::Note([&] {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    return std::string(method == Method::Put ? "PUT " : "GET ") + url + ": status " +
           std::to_string(client.ResponseCode()) + ", " + std::to_string(reply.size()) + " bytes in " +
           std::to_string(ms) + " ms";
  });
}

using Clock = net::TIOHandlerStack::Clock;

// The fetch behind every discovery request. A failed attempt (refused,
// timed out, error status) raises both time-outs to `timeout` x attempt;
// nothing goes on past `deadline`.
bool RequestWithRetry(Method method, const std::string& url, std::string& replyText, int attempts,
                      const std::string& refererText, int timeout,
                      Clock::time_point deadline = net::TIOHandlerStack::kNoDeadline) {
  try {
    net::THttpClient client;
    client.SetDeadline(deadline);
    client.HandleRedirects = true;
    client.MaxBodySize = kDevToolsMaxBodyBytes;
    client.SetConnectTimeout(timeout);
    client.SetReadTimeout(timeout);
    if (!refererText.empty()) client.Request.Referer = refererText;
    client.Request.UserAgent = DiscoveryUserAgent;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
      replyText.clear();
      const auto started = std::chrono::steady_clock::now();
      try {
        replyText = method == Method::Put ? client.Put(url) : client.Get(url);
        TraceRequest(method, url, client, replyText, started);
      } catch (const std::exception&) {
        trace::Swallowed(url);
        client.SetConnectTimeout(timeout * attempt);
        client.SetReadTimeout(timeout * attempt);
        continue;
      }
      if (!replyText.empty()) return client.ResponseCode() == 200;
    }
  } catch (const std::exception&) {
    trace::Swallowed(url);
  }
  return false;
}

std::string EndpointUrl(int port, const char* endpoint) {
  return "http://127.0.0.1:" + std::to_string(port) + endpoint;
}

// Walks /json/list to the first page target with an id and hands it to
// `take`; a reply that is not a list of objects ends the walk silently.
void ScanFirstPage(int port, const std::function<void(const json::TJsonObject&)>& take,
                   int timeout_ms = kDiscoveryTimeoutMs,
                   Clock::time_point deadline = net::TIOHandlerStack::kNoDeadline) {
  std::string reply;
  if (!RequestWithRetry(Method::Get, EndpointUrl(port, "/json/list"), reply, 1, "", timeout_ms, deadline)) return;
  try {
    json::TJsonArray targets;
    if (!reply.empty()) targets.FromUtf8JSON(reply);
    for (int i = 0; i < targets.Count(); ++i) {
      const json::TJsonObject* target = targets.GetObject(i);
      if (target == nullptr) break;  // a null entry is no target either
      if (target->GetString("type") == "page" && !target->GetString("id").empty()) {
        trace::Note([&] { return "first page " + target->GetString("id") + " " + target->GetString("url"); });
        take(*target);
        return;
      }
    }
    trace::Line("no page target in /json/list");
  } catch (const std::exception&) {
    trace::Swallowed("/json/list");
  }
}

bool GetTargetEndpoint(int port, const char* endpoint, const std::string& id, int timeout_ms) {
  // The id stays one path segment, as in the tab's WebSocket address.
  std::string reply;
  return RequestWithRetry(Method::Get, EndpointUrl(port, endpoint) + text::EscapeAsOneSegment(id), reply, 1, "",
                          timeout_ms);
}

}  // namespace

std::optional<PageTarget> FindFirstPage(int port, int timeout_ms) {
  std::optional<PageTarget> found;
  ScanFirstPage(
      port,
      [&](const json::TJsonObject& target) {
        found = PageTarget{target.GetString("id"), target.GetString("url"), target.GetString("webSocketDebuggerUrl")};
      },
      timeout_ms, Clock::now() + std::chrono::milliseconds(timeout_ms));
  return found;
}

bool HttpGetWithRetry(const std::string& url, std::string& replyText, int attempts, const std::string& refererText,
                      int timeout) {
  return RequestWithRetry(Method::Get, url, replyText, attempts, refererText, timeout);
}

void FindFirstPageId(int port, std::string& id) {
  id.clear();
  ScanFirstPage(port, [&](const json::TJsonObject& target) { id = target.GetString("id"); });
}

void FindFirstPageWsUrl(int port, std::string& wsUrl) {
  wsUrl.clear();
  ScanFirstPage(port, [&](const json::TJsonObject& target) { wsUrl = target.GetString("webSocketDebuggerUrl"); });
}

void OpenNewTabWsUrl(int port, std::string& wsUrl) {
  wsUrl.clear();
  // Current browsers open a tab only for PUT; a GET is answered with 405.
  std::string reply;
  if (!RequestWithRetry(Method::Put, EndpointUrl(port, "/json/new"), reply, 1, "", kDiscoveryTimeoutMs)) return;
  try {
    json::TJsonObject target;
    if (!reply.empty()) target.FromUtf8JSON(reply);
    if (target.GetString("type") == "page" && !target.GetString("id").empty()) {
      wsUrl = target.GetString("webSocketDebuggerUrl");
    }
  } catch (const std::exception&) {
    trace::Swallowed("/json/new");
  }
}

bool CloseTarget(int port, const std::string& id, int timeout_ms) {
  return GetTargetEndpoint(port, "/json/close/", id, timeout_ms);
}

bool ActivateTarget(int port, const std::string& id, int timeout_ms) {
  return GetTargetEndpoint(port, "/json/activate/", id, timeout_ms);
}

std::optional<bool> TargetListed(int port, const std::string& id, int timeout_ms) {
  std::string reply;
  if (!RequestWithRetry(Method::Get, EndpointUrl(port, "/json/list"), reply, 1, "", timeout_ms)) return std::nullopt;
  try {
    json::TJsonArray targets;
    targets.FromUtf8JSON(reply);
    for (int i = 0; i < targets.Count(); ++i) {
      const json::TJsonObject* target = targets.GetObject(i);
      if (target && target->GetString("id") == id) return true;
    }
    return false;
  } catch (const std::exception&) {
    trace::Swallowed("/json/list");
    return std::nullopt;
  }
}

std::string PageWsUrl(int port, const std::string& page_id) {
  return "ws://127.0.0.1:" + std::to_string(port) + "/devtools/page/" + text::EscapeAsOneSegment(page_id);
}

void SplitWsUrl(const std::string& url, std::string& host, std::string& path, int& port) {
  if (url.empty()) return;
  std::string_view rest = url;
  for (const char* prefix : {"http://", "https://", "ws://", "wss://"}) {
    if (text::StartsWithNoCase(rest, prefix)) {
      rest.remove_prefix(std::string_view(prefix).size());
      break;
    }
  }
  host = rest;
  path = '/';
  port = 80;
  if (size_t slash = rest.find('/'); slash != std::string_view::npos) {
    host = rest.substr(0, slash);
    path = rest.substr(slash);
  }
  if (size_t colon = host.find(':'); colon != std::string::npos) {
    // Not net::ParsePort: this reads any integer, as the caller formats it
    // back into a "ws://host:port/..." address and the WebSocket client
    // judges the port there.
    const std::string_view digits = std::string_view(host).substr(colon + 1);
    int value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    port = error == std::errc() && end == digits.data() + digits.size() && !digits.empty() ? value : 80;
    host.erase(colon);
  }
}

}  // namespace tarnvex::app
