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

#include "platform/host_lookup.h"
#include "platform/win32/wide.h"

namespace tarnvex::sockets {
namespace {

struct CodeText {
  int code;
  const char* text;
};

constexpr CodeText kErrorTexts[] = {
    {10004, "Interrupted system call."},
    {10009, "Bad file number."},
    {10013, "Access denied."},
    {10014, "Buffer fault."},
    {10022, "Invalid argument."},
    {10024, "Too many open files."},
    {10035, "Operation would block."},
    {10036, "Operation now in progress."},
    {10037, "Operation already in progress."},
    {10038, "Socket operation on non-socket."},
    {10039, "Destination address required."},
    {10040, "Message too long."},
    {10041, "Protocol wrong type for socket."},
    {10042, "Bad protocol option."},
    {10043, "Protocol not supported."},
    {10044, "Socket type not supported."},
    {10045, "Operation not supported on socket."},
    {10046, "Protocol family not supported."},
    {10047, "Address family not supported by protocol family."},
    {10048, "Address already in use."},
    {10049, "Cannot assign requested address."},
    {10050, "Network is down."},
    {10051, "Network is unreachable."},
    {10052, "Net dropped connection or reset."},
    {10053, "Software caused connection abort."},
    {10054, "Connection reset by peer."},
    {10055, "No buffer space available."},
    {10056, "Socket is already connected."},
    {10057, "Socket is not connected."},
    {10058, "Cannot send or receive after socket is closed."},
    {10059, "Too many references, cannot splice."},
    {10060, "Connection timed out."},
    {10061, "Connection refused."},
    {10062, "Too many levels of symbolic links."},
    {10063, "File name too long."},
    {10064, "Host is down."},
    {10065, "No route to host."},
    {10066, "Directory not empty"},
    {11001, "Host not found."},
};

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

bool IsLoopback(const Address& address) {
  if (address.ipv6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address.bytes);
    return IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr) != 0;
  }
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(address.bytes);
  return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
}

// Windows answers a refused loopback connect (the peer's reset) with SYN
// retransmissions for about 2 s; without them the refusal comes at once, as
// on Linux. Best effort: systems before Windows 10 1703 (and wine) lack it.
void NoSynRetransmissions(SOCKET s) {
  TCP_INITIAL_RTO_PARAMETERS parameters{TCP_INITIAL_RTO_UNSPECIFIED_RTT, TCP_INITIAL_RTO_NO_SYN_RETRANSMISSIONS};
  DWORD returned = 0;
  WSAIoctl(s, SIO_TCP_INITIAL_RTO, &parameters, sizeof parameters, nullptr, 0, &returned, nullptr, nullptr);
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

ErrorKind Classify(int code) {
  if (code == WSAEWOULDBLOCK || code == WSAEINTR) return ErrorKind::kRetry;
  if (code == WSAETIMEDOUT) return ErrorKind::kTimedOut;
  if (code == WSAECONNABORTED || code == WSAECONNRESET || code == WSAESHUTDOWN) return ErrorKind::kDisconnected;
  if (code == WSAENOTSOCK) return ErrorKind::kNotSocket;
  return ErrorKind::kOther;
}

int TimedOutError() { return WSAETIMEDOUT; }

std::string ErrorText(int code) {
  for (const CodeText& entry : kErrorTexts) {
    if (entry.code == code) return entry.text;
  }
  return {};
}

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

int Connect(Handle socket, const Address& address, int timeout_ms) {
  const SOCKET s = Native(socket);
  if (IsLoopback(address)) NoSynRetransmissions(s);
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
