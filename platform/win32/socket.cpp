#include "platform/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// mstcpip.h needs winsock2.h first.
#include <mstcpip.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "platform/socket_system.h"
#include "platform/trace.h"
#include "platform/win32/wide.h"

namespace tarnvex::sockets {
namespace {

SOCKET Native(Handle socket) { return static_cast<SOCKET>(socket); }

// Sockets shut down while a thread may be waiting on them. A shutdown does
// not wake a WSAPoll already in progress, so waits run in short slices and
// look here between them.
struct ShutDownSockets {
  std::mutex mutex;
  std::set<Handle> handles;

  bool Contains(Handle socket) {
    std::lock_guard lock(mutex);
    return handles.count(socket) != 0;
  }
};

ShutDownSockets& ShutDown() {
  static ShutDownSockets sockets;
  return sockets;
}

constexpr int kWaitSliceMs = 50;

WaitResult PollOne(Handle socket, short events, int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  for (;;) {
    // A shut-down socket is "ready": the caller finds it closed.
    if (ShutDown().Contains(socket)) return WaitResult::kReady;
    int slice = kWaitSliceMs;
    if (timeout_ms >= 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
      slice = static_cast<int>(std::clamp<long long>(left, 0, kWaitSliceMs));
    }
    WSAPOLLFD entry{};
    entry.fd = Native(socket);
    entry.events = events;
    const int rc = WSAPoll(&entry, 1, slice);
    if (rc > 0) return WaitResult::kReady;
    if (rc < 0) return WaitResult::kFailed;
    if (timeout_ms >= 0 && slice < kWaitSliceMs) return WaitResult::kTimedOut;
  }
}

bool SetSynRetransmissions(SOCKET s, UCHAR count) {
  TCP_INITIAL_RTO_PARAMETERS parameters{TCP_INITIAL_RTO_UNSPECIFIED_RTT, count};
  DWORD returned = 0;
  return WSAIoctl(s, SIO_TCP_INITIAL_RTO, &parameters, sizeof parameters, nullptr, 0, &returned, nullptr, nullptr) == 0;
}

// Windows answers a refused loopback connect (the peer's reset) with SYN
// retransmissions for about 2 s; without them the refusal comes at once, as
// on Linux. Builds before Windows 10 1709 reject "none": one retransmission
// then, and the server's start bounds each probe's connect itself. wine
// rejects both and refuses at once anyway.
void FewSynRetransmissions(SOCKET s) {
  if (SetSynRetransmissions(s, TCP_INITIAL_RTO_NO_SYN_RETRANSMISSIONS)) return;
  const int rejected = WSAGetLastError();
  const bool fell_back = SetSynRetransmissions(s, 1);
  static std::once_flag noted;
  std::call_once(noted, [&] {
    trace::Note([&] {
      return "no SYN retransmissions rejected (" + std::to_string(rejected) + "); " +
             (fell_back ? "one instead" : "the system's own count");
    });
  });
}

}  // namespace

void StartUp() {
  static std::once_flag started;
  std::call_once(started, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);  // never shut down: the process end does it
  });
}

int LastError() { return WSAGetLastError(); }

int TimedOutError() { return WSAETIMEDOUT; }

int RefusedError() { return WSAECONNREFUSED; }

// A full backlog refuses at once here (no SYN retransmissions); room comes
// within milliseconds as the server accepts.
int RefusedLoopbackRetryMs() { return 100; }

// Winsock's own codes are the conditions' numbers.
int WinsockCode(int code) { return code; }

int LookUpHost(const std::string& host, Address& address) {
  StartUp();
  // GetAddrInfoW encodes international names itself.
  ADDRINFOW hints{};
  hints.ai_family = address.ipv6 ? AF_INET6 : AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOW* found = nullptr;
  const int rc = GetAddrInfoW(win32::Wide(host).c_str(), nullptr, &hints, &found);
  if (rc != 0) return rc;
  std::memcpy(address.bytes, found->ai_addr, found->ai_addrlen);
  address.length = static_cast<int>(found->ai_addrlen);
  FreeAddrInfoW(found);
  return 0;
}

Handle Open(bool ipv6) {
  StartUp();
  const SOCKET s = WSASocketW(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                              WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return kInvalidHandle;
  u_long non_blocking = 1;
  if (ioctlsocket(s, FIONBIO, &non_blocking) != 0) {
    const int error = WSAGetLastError();
    closesocket(s);
    WSASetLastError(error);
    return kInvalidHandle;
  }
  return static_cast<Handle>(s);
}

void SetNoDelay(Handle socket) {
  const BOOL on = TRUE;
  setsockopt(Native(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

int ConnectOnce(Handle socket, const Address& address, int timeout_ms) {
  const SOCKET s = Native(socket);
  if (IsLoopback(address)) FewSynRetransmissions(s);
  if (connect(s, reinterpret_cast<const sockaddr*>(address.bytes), address.length) == 0) return 0;
  const int started = WSAGetLastError();
  if (started != WSAEWOULDBLOCK) return started;
  // select, not WSAPoll: older Windows 10 builds never report a refused
  // connect through WSAPoll, which would wait for the whole time-out.
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(s, &writable);
  FD_SET(s, &failed);
  timeval limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  const int rc = select(0, nullptr, &writable, &failed, timeout_ms < 0 ? nullptr : &limit);
  if (rc == SOCKET_ERROR) return WSAGetLastError();
  if (rc == 0) return kConnectTimedOut;
  int error = 0;
  int length = sizeof error;
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
    return WSAGetLastError();
  }
  return error;
}

WaitResult WaitReadable(Handle socket, int timeout_ms) { return PollOne(socket, POLLRDNORM, timeout_ms); }

WaitResult WaitWritable(Handle socket, int timeout_ms) { return PollOne(socket, POLLWRNORM, timeout_ms); }

long Send(Handle socket, const void* bytes, size_t count) {
  const int chunk = static_cast<int>(std::min<size_t>(count, 1 << 30));
  const int n = send(Native(socket), static_cast<const char*>(bytes), chunk, 0);
  return n == SOCKET_ERROR ? -1 : n;
}

long Receive(Handle socket, void* buffer, size_t capacity, bool peek) {
  const int chunk = static_cast<int>(std::min<size_t>(capacity, 1 << 30));
  const int n = recv(Native(socket), static_cast<char*>(buffer), chunk, peek ? MSG_PEEK : 0);
  return n == SOCKET_ERROR ? -1 : n;
}

void Shutdown(Handle socket) {
  {
    std::lock_guard lock(ShutDown().mutex);
    ShutDown().handles.insert(socket);
  }
  shutdown(Native(socket), SD_BOTH);
}

void Close(Handle socket) {
  {
    // Forgotten before the handle value can be reused by a new socket.
    std::lock_guard lock(ShutDown().mutex);
    ShutDown().handles.erase(socket);
  }
  closesocket(Native(socket));
}

}  // namespace tarnvex::sockets
