// The parts of the socket layer both systems share: the error conditions
// with their texts and kinds, Resolve's address literals and ports, and the
// connect's own refusals (the same sockaddr structures, inet_pton and
// address queries on both systems).
#include "platform/socket.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <atomic>
#include <cstring>

#include "platform/socket_system.h"
#include "platform/text.h"

namespace tarnvex::sockets {
namespace {

// The conditions by their Winsock numbers, with Winsock's texts: each system
// maps its own codes onto these (WinsockCode), so a message reads the same
// on both.
struct Condition {
  // The key that WinsockCode maps each system's code onto.
  int winsock;
  const char* text;
  // Entries without a third value classify as kOther.
  ErrorKind kind = ErrorKind::kOther;
};
constexpr Condition kConditions[] = {
    {10004, "Interrupted system call.", ErrorKind::kRetry},
    {10009, "Bad file number."},
    {10013, "Access denied."},
    {10014, "Buffer fault."},
    {10022, "Invalid argument."},
    {10024, "Too many open files."},
    {10035, "Operation would block.", ErrorKind::kRetry},
    {10036, "Operation now in progress."},
    {10037, "Operation already in progress."},
    {10038, "Socket operation on non-socket.", ErrorKind::kNotSocket},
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
    {10053, "Software caused connection abort.", ErrorKind::kDisconnected},
    {10054, "Connection reset by peer.", ErrorKind::kDisconnected},
    {10055, "No buffer space available."},
    {10056, "Socket is already connected."},
    {10057, "Socket is not connected."},
    {10058, "Cannot send or receive after socket is closed.", ErrorKind::kDisconnected},
    {10059, "Too many references, cannot splice."},
    {10060, "Connection timed out.", ErrorKind::kTimedOut},
    {10061, "Connection refused.", ErrorKind::kRefused},
    {10062, "Too many levels of symbolic links."},
    {10063, "File name too long."},
    {10064, "Host is down."},
    {10065, "No route to host."},
    {10066, "Directory not empty"},
    {11001, "Host not found."},
};

// WinsockCode gives 0 for an unmapped code, and no entry has 0, so such a code finds nothing.
const Condition* ConditionOf(int code) {
  const int winsock = WinsockCode(code);
  for (const Condition& condition : kConditions) {
    if (condition.winsock == winsock) return &condition;
  }
  return nullptr;
}

// Parses only a numeric literal of the family address.ipv6 names, so an IPv4 literal asked for as
// IPv6 fails here and goes to the resolver. The port is not set; the other fields keep the zeros
// Resolve cleared.
bool FromLiteral(const std::string& host, Address& address) {
  if (address.ipv6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(address.bytes);
    if (inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr) != 1) return false;
    in6->sin6_family = AF_INET6;
    address.length = sizeof(sockaddr_in6);
  } else {
    auto* in4 = reinterpret_cast<sockaddr_in*>(address.bytes);
    if (inet_pton(AF_INET, host.c_str(), &in4->sin_addr) != 1) return false;
    in4->sin_family = AF_INET;
    address.length = sizeof(sockaddr_in);
  }
  return true;
}

#ifdef _WIN32
using Length = int;
SOCKET Native(Handle socket) { return static_cast<SOCKET>(socket); }
#else
using Length = socklen_t;
int Native(Handle socket) { return static_cast<int>(socket); }
#endif

// The same family, address and port.
bool SameEndpoint(const sockaddr_storage& a, const sockaddr_storage& b) {
  // The family is compared first, and any family other than IPv4 or IPv6 never matches; ports and
  // addresses are compared in network byte order as stored.
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET) {
    const auto& a4 = reinterpret_cast<const sockaddr_in&>(a);
    const auto& b4 = reinterpret_cast<const sockaddr_in&>(b);
    return a4.sin_port == b4.sin_port && a4.sin_addr.s_addr == b4.sin_addr.s_addr;
  }
  if (a.ss_family == AF_INET6) {
    const auto& a6 = reinterpret_cast<const sockaddr_in6&>(a);
    const auto& b6 = reinterpret_cast<const sockaddr_in6&>(b);
    return a6.sin6_port == b6.sin6_port && std::memcmp(&a6.sin6_addr, &b6.sin6_addr, sizeof a6.sin6_addr) == 0;
  }
  return false;
}

// When either query fails the socket counts as not connected to itself, and the connect's own
// result stands.
bool ConnectedToItself(Handle socket) {
  sockaddr_storage local{};
  sockaddr_storage peer{};
  Length local_length = sizeof local;
  Length peer_length = sizeof peer;
  return getsockname(Native(socket), reinterpret_cast<sockaddr*>(&local), &local_length) == 0 &&
         getpeername(Native(socket), reinterpret_cast<sockaddr*>(&peer), &peer_length) == 0 &&
         SameEndpoint(local, peer);
}

// A reset instead of a FIN at the close, so no TIME_WAIT keeps the port.
void ResetOnClose(Handle socket) {
  // Linger on with zero seconds: closing discards unsent data and sends a reset.
  const linger reset{1, 0};
  setsockopt(Native(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset), sizeof reset);
}

// How many more connects the test seam refuses; 0 outside tests.
std::atomic<int> refusals_to_give{0};

bool TakeRefusal() {
  int left = refusals_to_give.load(std::memory_order_relaxed);
  // On failure compare_exchange_weak reloads `left`, so racing callers never drive the count below
  // zero: with 2 left and three connects racing, two are refused and the third sees 0.
  while (left > 0 && !refusals_to_give.compare_exchange_weak(left, left - 1)) {
  }
  return left > 0;
}

// The port is stored in network byte order at the family's offset.
void SetPort(Address& address, uint16_t port) {
  if (address.ipv6) {
    reinterpret_cast<sockaddr_in6*>(address.bytes)->sin6_port = htons(port);
  } else {
    reinterpret_cast<sockaddr_in*>(address.bytes)->sin_port = htons(port);
  }
}

}  // namespace

ErrorKind Classify(int code) {
  const Condition* condition = ConditionOf(code);
  return condition ? condition->kind : ErrorKind::kOther;
}

std::string ErrorText(int code) {
  const Condition* condition = ConditionOf(code);
  return condition ? condition->text : "";
}

// The seam refuses before any system call. A socket connected to itself is set to reset on close
// and reported as refused, so callers take it as a port where nothing listens; the socket stays
// open for the caller to close.
int Connect(Handle socket, const Address& address, int timeout_ms) {
  if (TakeRefusal()) return RefusedError();
  const int result = ConnectOnce(socket, address, timeout_ms);
  if (result != 0 || !ConnectedToItself(socket)) return result;
  ResetOnClose(socket);
  return RefusedError();
}

// exchange sets the new count and returns what was left of the old one.
int RefuseNextConnects(int count) { return refusals_to_give.exchange(count); }

bool IsLoopback(const Address& address) {
  if (address.ipv6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address.bytes);
    return IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr) != 0;
  }
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(address.bytes);
  return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
}

int Resolve(const std::string& host_name, uint16_t port, bool ipv6, Address& address) {
  // Clearing the whole address keeps the sockaddr fields that are never set at zero.
  address = Address{};
  address.ipv6 = ipv6;
  std::string host = host_name;
  // "localhost" in any case becomes the family's literal and never reaches the resolver.
  if (text::EqualsNoCase(host, "localhost")) host = ipv6 ? "::1" : "127.0.0.1";
  if (!FromLiteral(host, address)) {
    // The lookup's error is returned as it is, before any port is set.
    if (const int error = LookUpHost(host, address)) return error;
  }
  // The port is set last, so the literal path and the lookup path both get it.
  SetPort(address, port);
  return 0;
}

}  // namespace tarnvex::sockets
