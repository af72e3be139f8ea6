// TWebDriver: scripts, frames and cookies.
#include <memory>

#include "json/json_document.h"
#include "platform/text.h"
#include "webdriver/web_driver.h"

namespace tarnvex::webdriver {

using json::TJsonArray;
using json::TJsonBaseObject;
using json::TJsonObject;

// Builds {"script", "args"} (plus "sessionId" when asked), posts it under the current session and
// returns the envelope payload. `args` must be JSON array text, such as "[]" or "[1,\"a\"]",
// because it is parsed into the "args" member.
std::string TWebDriver::RunScript(const std::string& path, const std::string& script, const std::string& args,
                                  bool with_session) {
  TJsonObject body;
  body.SetString("script", script);
  // Raises for a malformed (or empty) arguments text before anything is sent.
  body.GetArray("args")->FromJSON(std::string_view(args));
  // ExecuteScriptByASync is the only caller that passes true here.
  if (with_session) body.SetString("sessionId", FSessionID);
  return ProcResponse(ExecuteCommand(cPost, SessionUrl(path), body.ToJSON(/*Compact=*/true)));
}

// Raises whatever RunScript or ProcResponse raise; nothing is caught here.
std::string TWebDriver::ExecuteScript(const std::string& script, const std::string& args) {
  return RunScript("/execute/sync", script, args, /*with_session=*/false);
}

// Sends the same request as ExecuteScript, so the attribute lookup is whatever the caller's script
// does.
std::string TWebDriver::getAttribute(const std::string& script, const std::string& args) {
  return RunScript("/execute/sync", script, args, /*with_session=*/false);
}

// The script's result is dropped, but the parse error and the missing-"value" Exception from
// ProcResponse still reach the caller.
void TWebDriver::ExecuteScriptByASync(const std::string& script, const std::string& args) {
  RunScript("/execute/async", script, args, /*with_session=*/true);
}

// Raises whatever ProcResponse raises; SwitchToFrame catches Exception around its uses.
void TWebDriver::PostFrame(const std::string& path, const std::string& body) {
  ProcResponse(ExecuteCommand(cPost, SessionUrl(path), body));
}

// The body is built by hand, so the session id goes in unescaped.
void TWebDriver::SwitchToParentFrame() { PostFrame("/frame/parent", R"({"sessionId":")" + FSessionID + R"("})"); }

// Every Exception from the searches or the post is swallowed, so a failed switch is seen only
// through ErrorMessage.
void TWebDriver::SwitchToFrame(const std::string& frame_id, bool is_id) {
  try {
    if (frame_id.empty()) {
      SwitchToParentFrame();
      return;
    }
    std::string element_id = frame_id;
    if (!is_id) {
      element_id.clear();
      // The strategies are tried in order id, tag name, name, xpath, and the first non-empty
      // result wins. FindElement swallows its own errors, so a failing strategy only yields an
      // empty element and the next one is tried.
      for (TWebElement (TWebDriver::*search)(const std::string&) :
           {&TWebDriver::FindElementByID, &TWebDriver::FindElementByTag, &TWebDriver::FindElementByName,
            &TWebDriver::FindElementByXPath}) {
        const TWebElement frame = (this->*search)(frame_id);
        if (!frame.IsEmpty()) {
          element_id = frame.ElementID();
          break;
        }
      }
      // When no strategy finds the frame, nothing is posted.
      if (element_id.empty()) return;
    }
    // Current servers want the W3C element identifier; older ones "ELEMENT".
    const char* key = FW3C ? "element-6066-11e4-a52e-4f735466cecf" : "ELEMENT";
    // For example, the older form with element id "abc" posts {"id": {"ELEMENT": "abc"}}.
    PostFrame("/frame", std::string(R"({"id": {")") + key + R"(": ")" + element_id + R"("}})");
  } catch (const Exception&) {
  }
}

std::string TWebDriver::GetAllCookieJsonArray() {
  const std::string reply = ExecuteCommand(cGet, SessionUrl("/cookie"));
  // An empty reply becomes an empty list. An error payload can still be empty text, which
  // ParseCookies turns into no document.
  if (reply.empty()) return "[]";
  return ProcResponse(reply);
}

namespace {

// The cookie list as an array; none for an empty text.
std::unique_ptr<TJsonBaseObject> ParseCookies(const std::string& list) {
  std::unique_ptr<TJsonBaseObject> document = TJsonBaseObject::Parse(std::string_view(list));
  // A payload that parses to anything but an array, such as an error object, raises EInvalidCast.
  if (document && !dynamic_cast<TJsonArray*>(document.get())) throw EInvalidCast("Invalid class typecast");
  return document;
}

}  // namespace

// Two cookies a=1 and b=2 give "a=1; b=2". Entries that are not objects are skipped.
std::string TWebDriver::GetAllCookie() {
  const auto document = ParseCookies(GetAllCookieJsonArray());
  if (!document) return {};
  const auto& cookies = static_cast<const TJsonArray&>(*document);
  std::string joined;
  for (int i = 0; i < cookies.Count(); ++i) {
    const TJsonObject* cookie = cookies.GetObject(i);
    if (!cookie) continue;
    if (!joined.empty()) joined += "; ";
    joined += cookie->GetString("name") + "=" + cookie->GetString("value");
  }
  return joined;
}

// The first cookie whose name matches exactly wins. A missing cookie and an empty value both give
// the empty text.
std::string TWebDriver::GetCookieByName(const std::string& cookie_name) {
  const auto document = ParseCookies(GetAllCookieJsonArray());
  if (!document) return {};
  const auto& cookies = static_cast<const TJsonArray&>(*document);
  for (int i = 0; i < cookies.Count(); ++i) {
    const TJsonObject* cookie = cookies.GetObject(i);
    if (cookie && cookie->GetString("name") == cookie_name) return cookie->GetString("value");
  }
  return {};
}

std::string TWebDriver::AddCookie(const std::string& cookie_name, const std::string& cookie_value) {
  TJsonObject body;
  // GetObject creates the "cookie" member, so the body becomes
  // {"cookie":{"name":...,"value":...}}.
  TJsonObject* cookie = body.GetObject("cookie");
  cookie->SetString("name", cookie_name);
  cookie->SetString("value", cookie_value);
  ProcResponse(ExecuteCommand(cPost, SessionUrl("/cookie"), body.ToJSON(/*Compact=*/true)));
  return {};
}

void TWebDriver::DeleteCookie(const std::string& cookie_name) {
  // DELETE reads no reply, so a refused delete is not recorded in ErrorMessage.
  ExecuteCommand(cDelete, SessionUrl("/cookie/" + text::EscapeForPath(cookie_name)));
}

void TWebDriver::DeleteAllCookie() { ExecuteCommand(cDelete, SessionUrl("/cookie")); }

}  // namespace tarnvex::webdriver
