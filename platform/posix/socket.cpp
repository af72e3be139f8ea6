/*
 * Wraps POSIX TCP sockets: they are opened nonblocking and close-on-exec, connects wait with poll
 * for a bounded time, and sends and receives never block or raise SIGPIPE. Errors come back as
 * errno values or getaddrinfo codes, and WinsockCode maps them to Winsock numbers. PollOne keeps
 * each wait's total time across signal interruptions.
 */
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

#include "platform/socket_system.h"

namespace tarnvex::sockets {
namespace {

// This system's codes (errno, and getaddrinfo's for a failed lookup) by the
// Winsock error each stands for.
struct Translation {
  int native;
  int winsock;
};
// Searched in order and the first match wins; every failed-lookup code maps to 11001.
constexpr Translation kTranslations[] = {
    {EINTR, 10004},
    {EBADF, 10009},
    {EACCES, 10013},
    {EFAULT, 10014},
    {EINVAL, 10022},
    {EMFILE, 10024},
    {EWOULDBLOCK, 10035},
    {EINPROGRESS, 10036},
    {EALREADY, 10037},
    {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},
    {ENETUNREACH, 10051},
    {ENETRESET, 10052},
    {ECONNABORTED, 10053},
    {ECONNRESET, 10054},
    {ENOBUFS, 10055},
    {EISCONN, 10056},
    {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},
    // A send after the connection went down; Winsock reports it as 10058.
    {EPIPE, 10058},
    {ETOOMANYREFS, 10059},
    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061},
    {ELOOP, 10062},
    {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
    {ENOTEMPTY, 10066},
    // getaddrinfo's codes (negative, so they never meet an errno value).
    {EAI_NONAME, 11001},
    {EAI_NODATA, 11001},
    {EAI_FAIL, 11001},
    {EAI_ADDRFAMILY, 11001},
};

// poll() on one socket, retried after signals for the time left.
WaitResult PollOne(Handle socket, short events, int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  // A negative timeout waits forever, so its deadline is clamped to now and never read.
  const auto end = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  int wait = timeout_ms;
  for (;;) {
    pollfd entry{static_cast<int>(socket), events, 0};
    const int rc = ::poll(&entry, 1, wait);
    if (rc > 0) return WaitResult::kReady;
    if (rc == 0) return WaitResult::kTimedOut;
    if (errno != EINTR) return WaitResult::kFailed;
    // Only a limited wait recomputes what is left, rounded up so a remainder under 1 ms still
    // waits; e.g. 100 ms asked and interrupted after 30 waits 70 more.
    if (timeout_ms >= 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
      wait = static_cast<int>(std::max<long long>(left, 0));
    }
  }
}

}  // namespace

// Without this, a write to a closed peer would end the process; Send passes MSG_NOSIGNAL too.
void StartUp() { std::signal(SIGPIPE, SIG_IGN); }

int LastError() { return errno; }

int TimedOutError() { return ETIMEDOUT; }

int RefusedError() { return ECONNREFUSED; }

// Linux drops a SYN that finds the backlog full and sends it again: nothing
// to retry.
int RefusedLoopbackRetryMs() { return 0; }

// Gives 0 for a code not in the table.
int WinsockCode(int code) {
  for (const Translation& entry : kTranslations) {
    if (entry.native == code) return entry.winsock;
  }
  return 0;
}

// Copies the first result, in the family address.ipv6 asks for, into address.bytes; returns 0,
// errno for EAI_SYSTEM, or else getaddrinfo's code.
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

// Gives 0 when connected, an errno value, or kConnectTimedOut; writable alone is no success, so
// SO_ERROR gives the connect's own outcome, e.g. ECONNREFUSED.
int ConnectOnce(Handle socket, const Address& address, int timeout_ms) {
  const int fd = static_cast<int>(socket);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(address.bytes), static_cast<socklen_t>(address.length)) == 0) {
    return 0;
  }
  // EINTR is handled like EINPROGRESS: the connect goes on, and poll waits for its end.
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

// May send fewer bytes than asked, or return -1 with EWOULDBLOCK when the buffer is full.
long Send(Handle socket, const void* bytes, size_t count) {
  return ::send(static_cast<int>(socket), bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
}

long Receive(Handle socket, void* buffer, size_t capacity, bool peek) {
  return ::recv(static_cast<int>(socket), buffer, capacity, MSG_DONTWAIT | (peek ? MSG_PEEK : 0));
}

void Shutdown(Handle socket) { ::shutdown(static_cast<int>(socket), SHUT_RDWR); }

void Close(Handle socket) { ::close(static_cast<int>(socket)); }

}  // namespace tarnvex::sockets
