#include "platform/socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include "platform/host_lookup.h"

namespace tarnvex::sockets {
namespace {

struct CodeText {
  int code;
  const char* text;
};

// The platform's codes with the texts of the equivalent Winsock errors.
constexpr CodeText kErrorTexts[] = {
    {EINTR, "Interrupted system call."},
    {EBADF, "Bad file number."},
    {EACCES, "Access denied."},
    {EFAULT, "Buffer fault."},
    {EINVAL, "Invalid argument."},
    {EMFILE, "Too many open files."},
    {EWOULDBLOCK, "Operation would block."},
    {EINPROGRESS, "Operation now in progress."},
    {EALREADY, "Operation already in progress."},
    {ENOTSOCK, "Socket operation on non-socket."},
    {EDESTADDRREQ, "Destination address required."},
    {EMSGSIZE, "Message too long."},
    {EPROTOTYPE, "Protocol wrong type for socket."},
    {ENOPROTOOPT, "Bad protocol option."},
    {EPROTONOSUPPORT, "Protocol not supported."},
    {ESOCKTNOSUPPORT, "Socket type not supported."},
    {EOPNOTSUPP, "Operation not supported on socket."},
    {EPFNOSUPPORT, "Protocol family not supported."},
    {EAFNOSUPPORT, "Address family not supported by protocol family."},
    {EADDRINUSE, "Address already in use."},
    {EADDRNOTAVAIL, "Cannot assign requested address."},
    {ENETDOWN, "Network is down."},
    {ENETUNREACH, "Network is unreachable."},
    {ENETRESET, "Net dropped connection or reset."},
    {ECONNABORTED, "Software caused connection abort."},
    {ECONNRESET, "Connection reset by peer."},
    {ENOBUFS, "No buffer space available."},
    {EISCONN, "Socket is already connected."},
    {ENOTCONN, "Socket is not connected."},
    {ESHUTDOWN, "Cannot send or receive after socket is closed."},
    // A send after the connection went down; Winsock reports it as 10058.
    {EPIPE, "Cannot send or receive after socket is closed."},
    {ETOOMANYREFS, "Too many references, cannot splice."},
    {ETIMEDOUT, "Connection timed out."},
    {ECONNREFUSED, "Connection refused."},
    {ELOOP, "Too many levels of symbolic links."},
    {ENAMETOOLONG, "File name too long."},
    {EHOSTDOWN, "Host is down."},
    {EHOSTUNREACH, "No route to host."},
    {ENOTEMPTY, "Directory not empty"},
    // getaddrinfo's codes (negative, so they never meet an errno value).
    {EAI_NONAME, "Host not found."},
    {EAI_NODATA, "Host not found."},
    {EAI_FAIL, "Host not found."},
    {EAI_ADDRFAMILY, "Host not found."},
};

// poll() on one socket, retried after signals for the time left.
WaitResult PollOne(Handle socket, short events, int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  int wait = timeout_ms;
  for (;;) {
    pollfd entry{static_cast<int>(socket), events, 0};
    const int rc = ::poll(&entry, 1, wait);
    if (rc > 0) return WaitResult::kReady;
    if (rc == 0) return WaitResult::kTimedOut;
    if (errno != EINTR) return WaitResult::kFailed;
    if (timeout_ms >= 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
      wait = static_cast<int>(std::max<long long>(left, 0));
    }
  }
}

}  // namespace

void StartUp() { std::signal(SIGPIPE, SIG_IGN); }

int LastError() { return errno; }

ErrorKind Classify(int code) {
  if (code == EAGAIN || code == EWOULDBLOCK || code == EINTR) return ErrorKind::kRetry;
  if (code == ETIMEDOUT) return ErrorKind::kTimedOut;
  // Winsock's 10053, 10054 and 10058, plus EPIPE, the form Linux gives a send
  // after the close.
  if (code == ECONNABORTED || code == ECONNRESET || code == ESHUTDOWN || code == EPIPE) {
    return ErrorKind::kDisconnected;
  }
  if (code == ENOTSOCK) return ErrorKind::kNotSocket;
  return ErrorKind::kOther;
}

int TimedOutError() { return ETIMEDOUT; }

std::string ErrorText(int code) {
  for (const CodeText& entry : kErrorTexts) {
    if (entry.code == code) return entry.text;
  }
  return {};
}

int LookUpHost(const std::string& host, Address& address) {
  addrinfo hints{};
  hints.ai_family = address.ipv6 ? AF_INET6 : AF_INET;
  hints.ai_socktype = SOCK_STREAM;
#ifdef AI_IDN
  hints.ai_flags = AI_IDN;
#endif
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0) return rc == EAI_SYSTEM ? errno : rc;
  std::memcpy(address.bytes, found->ai_addr, found->ai_addrlen);
  address.length = static_cast<int>(found->ai_addrlen);
  ::freeaddrinfo(found);
  return 0;
}

Handle Open(bool ipv6) {
  const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  return fd < 0 ? kInvalidHandle : fd;
}

void SetNoDelay(Handle socket) {
  const int on = 1;
  ::setsockopt(static_cast<int>(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int Connect(Handle socket, const Address& address, int timeout_ms) {
  const int fd = static_cast<int>(socket);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(address.bytes), static_cast<socklen_t>(address.length)) == 0) {
    return 0;
  }
  if (errno != EINPROGRESS && errno != EINTR) return errno;
  const WaitResult waited = PollOne(socket, POLLOUT, timeout_ms);
  if (waited == WaitResult::kFailed) return errno;
  if (waited == WaitResult::kTimedOut) return kConnectTimedOut;
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

WaitResult WaitReadable(Handle socket, int timeout_ms) { return PollOne(socket, POLLIN, timeout_ms); }

WaitResult WaitWritable(Handle socket, int timeout_ms) { return PollOne(socket, POLLOUT, timeout_ms); }

long Send(Handle socket, const void* bytes, size_t count) {
  return ::send(static_cast<int>(socket), bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
}

long Receive(Handle socket, void* buffer, size_t capacity, bool peek) {
  return ::recv(static_cast<int>(socket), buffer, capacity, MSG_DONTWAIT | (peek ? MSG_PEEK : 0));
}

void Shutdown(Handle socket) { ::shutdown(static_cast<int>(socket), SHUT_RDWR); }

void Close(Handle socket) { ::close(static_cast<int>(socket)); }

}  // namespace tarnvex::sockets
