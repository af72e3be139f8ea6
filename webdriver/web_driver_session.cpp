// TWebDriver: sessions, navigation, page source, windows, time-outs and the
// DevTools lookups.
#include <chrono>
#include <thread>

#include "json/json_document.h"
#include "platform/files.h"
#include "platform/text.h"
#include "webdriver/web_driver.h"

namespace tarnvex::webdriver {

using json::TJsonArray;
using json::TJsonObject;

// The reply's shape sets FW3C: no top-level "status" means the W3C form. The session id sits at
// the top level in the older form and inside "value" in the W3C form.
std::string TWebDriver::PostNewSession(const std::string& body) {
  const std::string reply = ExecuteCommand(cPost, GetHost() + "/session", body);
  // An empty reply means none came, and "time out" is recorded as the error.
  if (reply.empty()) {
    FErrorMessage = "time out";
    return {};
  }
  TJsonObject document;
  document.FromJSON(std::string_view(reply));
  FW3C = !document.Contains("status");
  const TJsonObject* holder = &document;
  if (!document.Contains("sessionId")) {
    holder = document.GetObject("value");  // created empty when missing
    if (!holder) holder = &document;       // "value": null holds nothing either
  }
  FSessionID = holder->GetString("sessionId");
  if (!FSessionID.empty()) {
    FErrorMessage.clear();
    return FSessionID;
  }
  // With no session id, the holder's "message" becomes the error, or the whole reply when that
  // message is empty or not text.
  FErrorMessage = ErrorText(*holder, reply);
  return {};
}

std::string TWebDriver::NewMobileSession(const std::string& chrome_param) { return PostNewSession(chrome_param); }

// Returns the payload of GET /sessions, or the empty text when no reply came.
std::string TWebDriver::GetAllSession() {
  const std::string reply = ExecuteCommand(cGet, GetHost() + "/sessions");
  if (reply.empty()) return {};
  return ProcResponse(reply);
}

// Adopts the first listed session with a non-empty id as the current one. A payload that is not an
// array raises the JSON model's parse error.
std::string TWebDriver::GetSession() {
  const std::string list = GetAllSession();
  if (list.empty()) return {};
  TJsonArray sessions;
  sessions.FromJSON(std::string_view(list));
  for (int i = 0; i < sessions.Count(); ++i) {
    const TJsonObject* item = sessions.GetObject(i);
    const std::string id = item ? item->GetString("id") : std::string();
    if (!id.empty()) {
      FSessionID = id;
      return id;
    }
  }
  return {};
}

std::string TWebDriver::GetCurUrl() { return ProcResponse(ExecuteCommand(cGet, SessionUrl("/url"))); }

std::string TWebDriver::GetCurrentWindowHandle() {
  // A W3C session refuses the older path ("Cannot call non W3C standard
  // command while in W3C mode").
  return ProcResponse(ExecuteCommand(cGet, SessionUrl(FW3C ? "/window" : "/window_handle")));
}

// An empty `param_session_id` closes the current session's window, because SessionUrl falls back
// to FSessionID.
void TWebDriver::CloseWindow(const std::string& param_session_id) {
  ExecuteCommand(cDelete, SessionUrl("/window", param_session_id));
}

void TWebDriver::DeleteSession(const std::string& param_session_id) {
  // The empty path gives host + "/session/<id>", which DELETE ends.
  ExecuteCommand(cDelete, SessionUrl("", param_session_id));
}

void TWebDriver::Quit() {
  if (FSessionID.empty()) return;
  DeleteSession(FSessionID);
  // The id is dropped whatever the server did, because DELETE reads no reply.
  FSessionID.clear();
}

void TWebDriver::Clear() {
  const std::string list = GetAllSession();
  if (list.empty()) return;
  TJsonArray sessions;
  sessions.FromJSON(std::string_view(list));
  for (int i = 0; i < sessions.Count(); ++i) {
    const TJsonObject* item = sessions.GetObject(i);
    // An item without an "id" gives the empty text here, which SessionUrl maps to the current
    // session.
    const std::string id = item ? item->GetString("id") : std::string();
    CloseWindow(id);
    DeleteSession(id);
  }
}

// Uses the W3C body {"pageLoad": ms} and never reads the reply, so errors are not recorded.
void TWebDriver::SetTimeOutEx(int time_out) {
  TJsonObject body;
  body.SetInt("pageLoad", time_out);
  ExecuteCommand(cPost, SessionUrl("/timeouts"), body.ToJSON(/*Compact=*/true));
}

// Uses the older body form {"name": "pageLoad", "value": ms} and reads the reply.
void TWebDriver::PageLoadTimeout(int timeout) {
  TJsonObject body;
  body.SetString("name", "pageLoad");
  body.SetInt("value", timeout);
  ProcResponse(ExecuteCommand(cPost, SessionUrl("/timeouts"), body.ToJSON(/*Compact=*/false)));
}

// The W3C form posts {"implicit": wait} to /timeouts. The older form posts {"ms": wait, "session":
// id} to /timeouts/implicit_wait.
void TWebDriver::Implicitly_Wait(double wait_time) {
  TJsonObject body;
  std::string path = "/timeouts";
  if (FW3C) {
    body.SetFloat("implicit", wait_time);
  } else {
    path = "/timeouts/implicit_wait";
    body.SetFloat("ms", wait_time);
    body.SetString("session", FSessionID);
  }
  ProcResponse(ExecuteCommand(cPost, SessionUrl(path), body.ToJSON(/*Compact=*/true)));
}

void TWebDriver::Set_Window_Size(int width, int height, const std::string& window_handle) {
  TJsonObject body;
  body.SetInt("width", width);
  body.SetInt("height", height);
  std::string path = "/window/rect";
  if (FW3C) {
    body.SetString("windowHandle", window_handle);
  } else {
    // The older form puts the handle in the path, so handle "w1" posts to "/window/w1/size".
    path = "/window/" + text::EscapeForPath(window_handle) + "/size";
  }
  ProcResponse(ExecuteCommand(cPost, SessionUrl(path), body.ToJSON(/*Compact=*/true)));
}

void TWebDriver::SwitchToTab(const std::string& tmp_session_id) {
  if (tmp_session_id.empty()) return;
  // Current servers name a tab by its bare DevTools target id; older ones by
  // "CDwindow-" and the id, tried only when the bare id is refused.
  const std::string url = SessionUrl("/window");
  ProcResponse(ExecuteCommand(cPost, url, R"({"handle": ")" + tmp_session_id + R"("})"));
  if (!HasError()) return;
  // The second try replaces the first try's error with its own result.
  ProcResponse(ExecuteCommand(cPost, url, R"({"handle": "CDwindow-)" + tmp_session_id + R"("})"));
}

void TWebDriver::GetURL(const std::string& url, bool for_wait) {
  TJsonObject body;
  body.SetString("url", url);
  body.SetString("sessionid", FSessionID);
  ProcResponse(ExecuteCommand(cPost, SessionUrl("/url"), body.ToJSON(/*Compact=*/true)));
  // The page-load wait runs only after a navigation the server accepted.
  if (!HasError() && for_wait) WaitForLoaded();
}

void TWebDriver::Refresh(const std::string& param_session_id) {
  TJsonObject body;
  body.SetString("sessionid", FSessionID);
  ProcResponse(ExecuteCommand(cPost, SessionUrl("/refresh", param_session_id), body.ToJSON(/*Compact=*/true)));
}

std::string TWebDriver::GetDocument() {
  // Without a session no request is sent, so an empty source is returned.
  if (FSessionID.empty()) return {};
  return ProcResponse(ExecuteCommand(cGet, SessionUrl("/source")));
}

namespace {

// The page source as a string list writes it: every line, the last one
// included, ended by CR LF; CR, LF and CR LF all end a line.
std::string WithCrLfLines(const std::string& text) {
  std::string out;
  // The extra reserve, about one thirty-second of the text, leaves room for CRs added to bare LF
  // line ends.
  out.reserve(text.size() + text.size() / 32);
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      out.append(text, start, std::string::npos).append("\r\n");
      break;
    }
    out.append(text, start, end - start).append("\r\n");
    // A CR directly followed by LF counts as one line end. For example, "a\r\nb\nc" becomes
    // "a\r\nb\r\nc\r\n", "a\n" becomes "a\r\n" and the empty text stays empty.
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return out;
}

}  // namespace

void TWebDriver::SaveCurDocToFile(const std::string& file_name) {
  files::WriteFileAtomic(file_name, WithCrLfLines(GetDocument()));
}

void TWebDriver::WaitForLoaded() {
  // The limit counts rounds of one second of pauses; the script requests are
  // not counted.
  for (int elapsed = 0; Timeout() > elapsed;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    elapsed += 1000;
    if (ExecuteScript("return document.readyState", "[]") == "complete") return;
  }
}

// Reads the DevTools target list from this driver's own host and takes the first target of `type`
// with a non-empty id. With adopt_id it makes that id the session id and returns the target's
// webSocketDebuggerUrl; without it, it returns the id.
std::string TWebDriver::FindDevToolsTarget(const std::string& type, bool adopt_id) {
  try {
    const std::string reply = ExecuteCommand(cGet, GetHost() + "/json/list");
    if (reply.empty()) return {};
    TJsonArray targets;
    targets.FromJSON(std::string_view(reply));
    for (int i = 0; i < targets.Count(); ++i) {
      const TJsonObject* target = targets.GetObject(i);
      if (!target || target->GetString("type") != type) continue;
      const std::string id = target->GetString("id");
      if (id.empty()) continue;
      if (!adopt_id) return id;
      FSessionID = id;
      return target->GetString("webSocketDebuggerUrl");
    }
  } catch (const Exception&) {
    // A reply that does not parse is dropped.
  }
  return {};
}

std::string TWebDriver::GetJsonDebuggerUrl() { return FindDevToolsTarget("page", /*adopt_id=*/true); }

std::string TWebDriver::GetBackgroundDebuggerUrl() { return FindDevToolsTarget("background_page", /*adopt_id=*/true); }

std::string TWebDriver::GetJsonSessionID() { return FindDevToolsTarget("page", /*adopt_id=*/false); }

// Opens a tab through /json/new and adopts its id only when the reply is a "page" target with an
// id. It returns the tab's webSocketDebuggerUrl.
std::string TWebDriver::GetNewTabDebuggerUrl() {
  try {
    const std::string reply = ExecuteCommand(cGet, GetHost() + "/json/new");
    if (reply.empty()) return {};
    TJsonObject target;
    target.FromJSON(std::string_view(reply));
    const std::string id = target.GetString("id");
    if (target.GetString("type") != "page" || id.empty()) return {};
    FSessionID = id;
    return target.GetString("webSocketDebuggerUrl");
  } catch (const Exception&) {
    return {};
  }
}

}  // namespace tarnvex::webdriver
