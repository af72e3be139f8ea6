#include "app/action2_doc_ready_state_thread.h"

#include <optional>
#include <utility>

#include "app/devtools_socket.h"
#include "app/response_file.h"
#include "app/target_discovery.h"
#include "json/lenient_value.h"
#include "platform/text.h"
#include "platform/trace.h"

namespace tarnvex::app {
namespace {

// The reply poll's limit: 601 pauses of 10 ms.
constexpr int kReplyWaitMs = 6010;
constexpr int kReadTimeoutMs = 25000;

// The answer a reply to command 1 carries: its value as text, or, without a
// value (undefined, a thrown error), the whole reply. None for any other
// message, or a DevTools error reply (no answer yet).
std::optional<std::string> AnswerTo1(std::string message) {
  const json::ILenientValue reply = json::TLenientValue::ParseString(text::TrimControl(message));
  if (!reply) return std::nullopt;
  const json::ILenientValue id = reply->GetO("id");
  if (!id || id->AsInteger() != 1) return std::nullopt;
  const json::ILenientValue result = reply->GetO("result");
  const json::ILenientValue evaluation = result ? result->GetO("result") : nullptr;
  if (!evaluation) return std::nullopt;
  const json::ILenientValue value = evaluation->GetO("value");
  return value ? value->TakeString() : std::move(message);
}

}  // namespace

void TDocReadyStateThread::Execute() {
  FReadyState.clear();
  if (FprofileId.empty()) return;
  // An empty path means the manager wants no file; the expression still runs.
  if (!ResponseLogFile.empty()) WriteValueResponse(ResponseLogFile, "", 0);
  if (remoteDebugPort <= 0) return;
  std::string address;
  FindFirstPageWsUrl(remoteDebugPort, address);
  if (address.empty()) return;
  DevToolsSocket socket;
  try {
    socket.Open(address, kReadTimeoutMs, [this](std::string message) { OnMessage(std::move(message)); });
    if (socket.Connected()) socket.Send(DevToolsCommand(1, "Runtime.evaluate", "expression", FJSStr));
    socket.AwaitAnswer(FReadSuccess, kReplyWaitMs);
  } catch (...) {
    // A refused connection or a failed send leaves the placeholder.
    trace::Swallowed("evaluate");
  }
}

void TDocReadyStateThread::OnMessage(std::string message) {
  std::optional<std::string> answer = AnswerTo1(std::move(message));
  if (!answer) return;
  // The message and its parse are gone: a large answer is held once while
  // the response is written.
  FReadyState = std::move(*answer);
  try {
    if (!ResponseLogFile.empty()) WriteValueResponse(ResponseLogFile, FReadyState, 0);
  } catch (...) {
    // An unwritable file still ends the wait.
    trace::Swallowed("result write");
  }
  FReadSuccess.Set();
}

}  // namespace tarnvex::app
