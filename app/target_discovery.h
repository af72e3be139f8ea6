#pragma once
// DevTools target discovery: the browser's /json/list and /json/new endpoints
// on 127.0.0.1 give a page's target id and its WebSocket address. Everything
// here is synchronous and never raises; an empty result means "no target".
#include <optional>
#include <string>

namespace tarnvex::app {

// The user agent every discovery request sends.
inline constexpr const char* DiscoveryUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/103.0.0.0 "
    "Safari/537.36";

// GETs `url` up to `attempts` times (time-outs in ms growing after failed
// attempts); true when a non-empty reply arrived with status 200.
bool HttpGetWithRetry(const std::string& url, std::string& replyText, int attempts, const std::string& refererText,
                      int timeout);

// The first page target of /json/list: the one the actions use.
struct PageTarget {
  std::string id;
  std::string url;
  std::string ws_url;  // webSocketDebuggerUrl; empty when it has none
};
// `timeout_ms` bounds the whole exchange: connect, request and every byte of
// the reply.
std::optional<PageTarget> FindFirstPage(int port, int timeout_ms);

// The id of the first page target in /json/list, or empty.
void FindFirstPageId(int port, std::string& id);
// The webSocketDebuggerUrl of the first page target in /json/list, or empty
// (also when that first page has none).
void FindFirstPageWsUrl(int port, std::string& wsUrl);
// Opens a new tab through /json/new and yields its webSocketDebuggerUrl, or
// empty.
void OpenNewTabWsUrl(int port, std::string& wsUrl);

// The browser's own ways to close or activate target `id`,
// /json/close/<id> and /json/activate/<id>, for a page that refuses the
// command on its WebSocket. True when the browser answered 200.
bool CloseTarget(int port, const std::string& id, int timeout_ms);
bool ActivateTarget(int port, const std::string& id, int timeout_ms);
// Whether /json/list names target `id`; nothing when the list cannot be had.
std::optional<bool> TargetListed(int port, const std::string& id, int timeout_ms);

// The WebSocket address of page `page_id` of the browser on `port`.
std::string PageWsUrl(int port, const std::string& page_id);

// Splits a ws/wss/http/https address into host, path (with its leading "/")
// and port (80 unless given); an empty url leaves the outputs unchanged.
void SplitWsUrl(const std::string& url, std::string& host, std::string& path, int& port);

}  // namespace tarnvex::app
