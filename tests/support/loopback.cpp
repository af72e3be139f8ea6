#include "tests/support/loopback.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <stdexcept>

namespace tarnvex::testing {
namespace loopback {
namespace {

#ifdef _WIN32
using Length = int;
constexpr int kShutWrite = SD_SEND;
constexpr int kShutBoth = SD_BOTH;
constexpr int kSendFlags = 0;
int PollOne(pollfd& p, int timeout_ms) { return WSAPoll(&p, 1, timeout_ms); }
void CloseRaw(Socket socket) { closesocket(static_cast<SOCKET>(socket)); }
bool MakeNonBlocking(Socket socket) {
  u_long on = 1;
  return ioctlsocket(static_cast<SOCKET>(socket), FIONBIO, &on) == 0;
}

// Winsock wants its start-up before the first socket.
Socket OpenStream() {
  // A static local runs WSAStartup once, even with several threads; a failure is remembered, so
  // every later call returns kNone.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return kNone;
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  return s == INVALID_SOCKET ? kNone : static_cast<Socket>(s);
}
#else
using Length = socklen_t;
constexpr int kShutWrite = SHUT_WR;
constexpr int kShutBoth = SHUT_RDWR;
// MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE, which
// would end the test process.
constexpr int kSendFlags = MSG_NOSIGNAL;
int PollOne(pollfd& p, int timeout_ms) { return ::poll(&p, 1, timeout_ms); }
void CloseRaw(Socket socket) { ::close(static_cast<int>(socket)); }
bool MakeNonBlocking(Socket socket) { return ::fcntl(static_cast<int>(socket), F_SETFL, O_NONBLOCK) == 0; }
// SOCK_CLOEXEC keeps the socket out of child processes the tests start.
Socket OpenStream() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
#endif

// A socket bound to 127.0.0.1 at a port the system chose.
Socket Bound(int& port) {
  const Socket s = OpenStream();
  // A socket that fails to bind is closed here, so the caller gets kNone and holds nothing.
  if (s != kNone && !BindLoopback(s, port)) {
    CloseRaw(s);
    return kNone;
  }
  return s;
}

}  // namespace

bool BindLoopback(Socket socket, int& port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still zero from the value-initialisation, so bind lets the system choose;
  // getsockname reads the chosen port back.
  Length length = sizeof address;
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return false;
  }
  port = ntohs(address.sin_port);
  return true;
}

Socket Listen(int& port) {
  const Socket s = Bound(port);
  if (s != kNone && ::listen(s, 64) != 0) {
    CloseRaw(s);
    return kNone;
  }
  return s;
}

Socket Accept(Socket listener) {
#ifdef _WIN32
  const SOCKET s = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  return s == INVALID_SOCKET ? kNone : static_cast<Socket>(s);
#else
  return ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
#endif
}

bool WaitReadable(Socket socket, int timeout_ms) {
  pollfd p{};
  p.fd = socket;
  p.events = POLLIN;
  // Both a time-out (0) and an error (-1) give false.
  return PollOne(p, timeout_ms) > 0;
}

long Receive(Socket socket, char* buffer, size_t capacity) {
  // The capacity is cast to int because Winsock takes an int length.
  return ::recv(socket, buffer, static_cast<int>(capacity), 0);
}

long Send(Socket socket, const char* bytes, size_t count) {
  return ::send(socket, bytes, static_cast<int>(count), kSendFlags);
}

void ShutdownWrite(Socket socket) { ::shutdown(socket, kShutWrite); }
void ShutdownBoth(Socket socket) { ::shutdown(socket, kShutBoth); }
void Close(Socket socket) { CloseRaw(socket); }

}  // namespace loopback

RefusingPort::RefusingPort() {
  socket_ = loopback::Bound(port_);
  if (socket_ == loopback::kNone) throw std::runtime_error("no port to hold");
}

RefusingPort::~RefusingPort() { loopback::Close(socket_); }

FullBacklogPort::FullBacklogPort() {
  using namespace loopback;
  listener_ = Bound(port_);
  // A backlog of 1 lets a handful of connections fill it.
  if (listener_ == kNone || ::listen(listener_, 1) != 0) throw std::runtime_error("no port to listen on");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port_));
  // Connections until one is left waiting: the backlog is full then.
  for (int i = 0; i < 64; ++i) {
    int unused = 0;
    const Socket s = Bound(unused);
    if (s == kNone || !MakeNonBlocking(s)) throw std::runtime_error("no socket");
    waiting_.push_back(s);
    ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    pollfd p{};
    p.fd = s;
    p.events = POLLOUT;
    // A socket still not writable after 300 ms is left pending, so the backlog is full; it stays
    // in waiting_ so the backlog stays full. After 64 tries without that, the constructor throws.
    if (PollOne(p, 300) == 0) return;
  }
  throw std::runtime_error("the backlog never filled");
}

FullBacklogPort::~FullBacklogPort() {
  // The filling connections are closed first, then the listener.
  for (const loopback::Socket s : waiting_) loopback::Close(s);
  loopback::Close(listener_);
}

}  // namespace tarnvex::testing
