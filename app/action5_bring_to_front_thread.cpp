#include "app/action5_bring_to_front_thread.h"

#include "app/devtools_socket.h"
#include "app/response_file.h"
#include "app/target_discovery.h"
#include "platform/text.h"
#include "platform/trace.h"

namespace tarnvex::app {
namespace {

constexpr int kReadTimeoutMs = 8000;
// How long the connection stays open for the command's reply, so that it is
// not closed before the browser has the command.
constexpr int kReplyWaitMs = 10;

}  // namespace

std::string TabAddress(const std::string& first_page_address, const std::string& id) {
  std::string host;
  std::string path;
  int port = 0;
  SplitWsUrl(first_page_address, host, path, port);
  // The id becomes one path segment of the handshake request: it can name
  // neither another path nor smuggle text into the request head.
  path = "/devtools/page/" + text::EscapeAsOneSegment(id);
  return "ws://" + host + ":" + std::to_string(port) + path;
}

void TbringToFrontChromeThread::Execute() {
  if (FprofileId.empty()) return;
  // "OK" only once the command has gone out on the tab's connection: until
  // then every way the run can end (no browser, no page, a refused or failed
  // connection, the time limit) leaves "ERROR".
  if (!ResponseLogFile.empty()) WriteStatusResponse(ResponseLogFile, "ERROR", FprofileId);
  if (remoteDebugPort <= 0) return;
  std::string address;
  FindFirstPageWsUrl(remoteDebugPort, address);
  if (address.empty()) return;
  if (!Fid.empty()) address = TabAddress(address, Fid);
  DevToolsSocket socket;
  try {
    socket.Open(address, kReadTimeoutMs);
    if (!socket.Connected()) {
      trace::Line("the tab's WebSocket did not connect; the status stays ERROR");
      return;
    }
    socket.Send(FisClose ? R"({"id":1,"method":"Page.close"})" : R"({"id":1,"method":"Page.bringToFront"})");
    socket.AwaitFirstReply(kReplyWaitMs);
    if (!ResponseLogFile.empty()) WriteStatusResponse(ResponseLogFile, "OK", FprofileId);
  } catch (...) {
    // A refused connection or a failed send leaves "ERROR"; so does a failed
    // "OK" write, the safe side.
    trace::Swallowed("tab command");
  }
}

}  // namespace tarnvex::app
