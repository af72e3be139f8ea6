// Peak resident memory of the readers that accept large bodies, each fed by a
// loopback peer up to (or past) its cap: the DevTools list, an HTTP body, a
// WebSocket message (one frame or many) and a WebDriver reply. Every reader
// runs in a fresh process (this program, re-run with the case's name), so the
// peak that wait4 reports is the reader's own. Usage: reader_memory_bench.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/target_discovery.h"
#include "net/http_client.h"
#include "tests/support/process.h"
#include "tests/support/scripted_server.h"
#include "tests/support/websocket_peer.h"
#include "webdriver/platform_command.h"
#include "websocket/websocket_client.h"

namespace {

using tarnvex::testing::PeerConnection;

constexpr size_t kMiB = size_t{1} << 20;
constexpr size_t kBodyCap = 256 * kMiB;  // HTTP body, WebSocket message, WebDriver reply
constexpr size_t kListCap = 16 * kMiB;   // DevTools /json/list and /json/new
// Odd-sized pieces, so no buffer grows along powers of two by chance.
constexpr size_t kPiece = 65521;

// Sends `total` bytes of `fill` in pieces (everything when `total` is 0 means
// "until the reader closes").
void SendFill(PeerConnection& peer, size_t total, char fill) {
  const std::string piece(kPiece, fill);
  for (size_t sent = 0; total == 0 || sent < total; sent += kPiece) {
    const size_t n = total == 0 ? kPiece : std::min(kPiece, total - sent);
    if (!peer.Send(std::string_view(piece).substr(0, n))) return;
  }
}

void HttpHead(PeerConnection& peer, const std::string& length_header) {
  peer.ReadUntil("\r\n\r\n");
  peer.Send("HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=UTF-8\r\n" + length_header + "\r\n");
}

struct Case {
  const char* name;
  size_t cap;
  std::function<void(PeerConnection&)> serve;
  std::function<void(int port)> read;
};

void ReadHttp(int port) {
  tarnvex::net::THttpClient client;
  client.SetReadTimeout(30000);
  try {
    client.Get("http://127.0.0.1:" + std::to_string(port) + "/");
  } catch (const std::exception&) {
  }
}

void ReadWebDriver(int port) {
  tarnvex::webdriver::TPlatformCommand command;
  command.ExecuteGet("http://127.0.0.1:" + std::to_string(port) + "/session/s/source");
}

void ReadWebSocket(int port) {
  auto client =
      tarnvex::websocket::TWebSocketClient::New("ws://127.0.0.1:" + std::to_string(port) + "/devtools/page/P");
  client->SetReadTimeout(30000);
  std::atomic<bool> received{false};
  client->AddEventListener(tarnvex::websocket::TEventType::MESSAGE,
                           tarnvex::websocket::TEventListener([&](const std::string&) { received = true; }));
  client->Connect();
  for (int i = 0; i < 6000 && !received && client->Connected(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A message of `total` bytes: one frame, or a 1-byte first frame and
// continuation frames of kPiece bytes.
void ServeMessage(PeerConnection& peer, size_t total, bool fragmented) {
  tarnvex::testing::AcceptHandshake(peer);
  auto head = [](uint8_t first, uint64_t length) {
    std::string frame{static_cast<char>(first), static_cast<char>(127)};
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>(length >> shift & 0xff);
    return frame;
  };
  if (!fragmented) {
    peer.Send(head(0x81, total));
    SendFill(peer, total, 'm');
  } else {
    peer.Send(tarnvex::testing::ServerFrame(0x01, "m"));
    for (size_t sent = 1; sent < total; sent += kPiece) {
      const size_t n = std::min(kPiece, total - sent);
      if (!peer.Send(head(sent + n == total ? 0x80 : 0x00, n)) || !peer.Send(std::string(n, 'm'))) return;
    }
  }
  peer.WaitForPeerClose(60000);
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"devtools_list_floods", kListCap,
       [](PeerConnection& peer) {
         HttpHead(peer, "");
         SendFill(peer, 0, ' ');
       },
       [](int port) {
         std::string id;
         tarnvex::app::FindFirstPageId(port, id);
       }},
      {"http_body_at_cap", kBodyCap,
       [](PeerConnection& peer) {
         HttpHead(peer, "Content-Length: " + std::to_string(kBodyCap) + "\r\n");
         SendFill(peer, kBodyCap, 'h');
       },
       ReadHttp},
      {"http_body_until_close_at_cap", kBodyCap,
       [](PeerConnection& peer) {
         HttpHead(peer, "");
         SendFill(peer, kBodyCap, 'h');
       },
       ReadHttp},
      {"websocket_frame_at_cap", kBodyCap,
       [](PeerConnection& peer) { ServeMessage(peer, kBodyCap, /*fragmented=*/false); }, ReadWebSocket},
      {"websocket_fragments_at_cap", kBodyCap,
       [](PeerConnection& peer) { ServeMessage(peer, kBodyCap, /*fragmented=*/true); }, ReadWebSocket},
      {"webdriver_reply_at_cap", kBodyCap,
       [](PeerConnection& peer) {
         HttpHead(peer, "Content-Length: " + std::to_string(kBodyCap) + "\r\n");
         SendFill(peer, kBodyCap, 'w');
       },
       ReadWebDriver},
      {"webdriver_reply_past_cap", kBodyCap,
       [](PeerConnection& peer) {
         HttpHead(peer, "");
         SendFill(peer, 0, 'w');
       },
       ReadWebDriver},
  };
  return cases;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3) {
    for (const Case& c : Cases()) {
      if (c.name == std::string(argv[1])) c.read(std::atoi(argv[2]));
    }
    return 0;
  }
  std::printf("%-30s %8s %10s %10s\n", "reader", "cap MiB", "peak MB", "peak/cap");
  for (const Case& c : Cases()) {
    tarnvex::testing::ScriptedServer peer(c.serve);
    tarnvex::testing::ChildProcess reader({"/proc/self/exe", c.name, std::to_string(peer.port())});
    rusage usage{};
    reader.Wait(&usage);
    const double peak = static_cast<double>(usage.ru_maxrss) * 1024;
    std::printf("%-30s %8zu %10.1f %10.2f\n", c.name, c.cap / kMiB, peak / 1e6, peak / static_cast<double>(c.cap));
    std::fflush(stdout);
  }
  return 0;
}
