/*
 * Reads the first page's base URI, ready state and title over its DevTools socket and writes them
 * as one JSON response. Execute writes a failure placeholder, finds the first page's socket, sends
 * three evaluate commands with ids 1 to 3 and waits. OnMessage runs on the socket's reader task
 * and files each reply into a field by its id. Reply 3 writes the success text, with any field
 * whose reply has not come left as it stands, and sets FReadSuccess, which ends the wait.
 */
#include "app/action3_page_state_thread.h"

#include "app/devtools_socket.h"
#include "app/response_file.h"
#include "app/target_discovery.h"
#include "json/lenient_value.h"
#include "platform/debug_output.h"
#include "platform/text.h"
#include "platform/trace.h"

namespace tarnvex::app {
namespace {

// The reply poll's limit: 501 pauses of 10 ms.
constexpr int kReplyWaitMs = 5010;
constexpr int kReadTimeoutMs = 15000;
// Must equal the id of the last entry in kCommands: both the final write and the end of the wait
// key on it.
constexpr int kLastCommandId = 3;

constexpr const char* kCommands[] = {
    R"({"id":1,"method":"Runtime.evaluate","params":{"expression":"document.baseURI;"}})",
    R"({"id":2,"method":"Runtime.evaluate","params":{"expression":"document.readyState;"}})",
    R"({"id":3,"method":"Runtime.evaluate","params":{"expression":"document.title;"}})",
};

}  // namespace

std::string PageStateText(bool success, const std::string& title, const std::string& base_uri,
                          const std::string& ready_state) {
  const json::ILenientValue state = json::TLenientValue::ParseString("{}");
  state->PutB("success", success);
  state->PutS("title", title);
  state->PutS("baseURI", base_uri);
  state->PutS("ReadyState", ready_state);
  return state->AsJson(/*indent=*/false, /*escape=*/true);
}

void TPageStateThread::Execute() {
  FReadyState.clear();
  FbaseURI.clear();
  if (FprofileId.empty()) return;
  if (!ResponseLogFile.empty()) {
    // A run that ends early (no port, no page, no reply) still leaves a readable answer with
    // success false and empty fields.
    WriteValueResponse(ResponseLogFile, PageStateText(/*success=*/false, "", "", ""), 0);
  }
  if (remoteDebugPort <= 0) return;
  std::string address;
  FindFirstPageWsUrl(remoteDebugPort, address);
  if (address.empty()) return;
  DevToolsSocket socket;
  try {
    socket.Open(address, kReadTimeoutMs, [this](const std::string& message) { OnMessage(message); });
    // The commands go out back to back, without waiting for replies; once the connection drops,
    // the rest are skipped.
    for (const char* command : kCommands) {
      if (socket.Connected()) socket.Send(command);
    }
    socket.AwaitAnswer(FReadSuccess, kReplyWaitMs);
  } catch (...) {
    // A refused connection or a failed send leaves the placeholder.
    trace::Swallowed("page state");
  }
}

void TPageStateThread::OnMessage(const std::string& message) {
  const json::ILenientValue reply = json::TLenientValue::ParseString(text::TrimControl(message));
  if (!reply) return;
  const json::ILenientValue id_value = reply->GetO("id");
  if (!id_value) return;
  const int64_t id = id_value->AsInteger();
  // Events carry no id and are dropped above; any id outside 1 to 3 is ignored here.
  std::string* const field = id == 1 ? &FbaseURI : id == 2 ? &FReadyState : id == 3 ? &Ftitle : nullptr;
  if (!field) return;
  const json::ILenientValue result = reply->GetO("result");
  const json::ILenientValue evaluation = result ? result->GetO("result") : nullptr;
  // A non-string value, such as a number or undefined, stores the whole raw reply. A DevTools
  // error reply has no evaluation, so the field keeps its value, yet reply 3 still ends the wait.
  if (evaluation) {
    const json::ILenientValue value = evaluation->GetO("value");
    *field = value && value->IsType(json::stString) ? value->AsString() : message;
    if (id == kLastCommandId && !ResponseLogFile.empty()) {
      try {
        const std::string saved =
            WriteValueResponse(ResponseLogFile, PageStateText(/*success=*/true, Ftitle, FbaseURI, FReadyState), 0);
        DebugOutput("API SAVE=" + saved);
      } catch (...) {
        // The placeholder stays; the wait still ends below.
        trace::Swallowed("result write");
      }
    }
  }
  // Only the last answer ends the wait: stopping at an earlier one would close
  // the connection before the final write.
  if (id == kLastCommandId) FReadSuccess.Set();
}

}  // namespace tarnvex::app
