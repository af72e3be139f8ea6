#pragma once
// TCP sockets: POSIX sockets and poll on Linux, Winsock 2 and WSAPoll on
// Windows. Sockets are non-blocking and not inherited by child processes;
// every wait takes a time-out in milliseconds (-1: none). Failing calls
// report the platform's error code (errno, or WSAGetLastError on Windows),
// read with LastError() right after the call.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tarnvex::sockets {

// SOCKET on Windows, a descriptor on Linux.
using Handle = intptr_t;
inline constexpr Handle kInvalidHandle = -1;

// Starts the socket layer once per process, before the first socket: Winsock's
// start-up on Windows; on Linux a write to a connection the peer has closed
// then fails instead of ending the process with SIGPIPE.
void StartUp();

// The platform's last socket error code of this thread.
int LastError();

// What a code means to a caller deciding what to do next.
enum class ErrorKind {
  kRetry,         // would block, or interrupted by a signal: wait and try again
  kTimedOut,      // the platform's own time-out
  kDisconnected,  // the connection is gone for good (aborted, reset, shut down)
  kNotSocket,     // the handle is not a socket
  kRefused,       // nothing listens there (on Windows also: the listener's backlog is full)
  kOther,
};
ErrorKind Classify(int code);
// The platform's "connection timed out" code, for a wait that ran out.
int TimedOutError();

// The text for a code: the Winsock texts ("Connection refused." ...); empty
// for a code without one.
std::string ErrorText(int code);

// An address to connect to, filled by Resolve.
struct Address {
  alignas(8) unsigned char bytes[128] = {};
  int length = 0;
  bool ipv6 = false;
};

// Resolves `host` (an address literal or a name; "localhost" is the loopback
// address of the family) for IPv4 or IPv6. 0 on success, otherwise the error
// code (a failed lookup gives the platform's "host not found" code).
int Resolve(const std::string& host, uint16_t port, bool ipv6, Address& address);

// A new TCP socket of the address's family, or kInvalidHandle (LastError()).
Handle Open(bool ipv6);
void SetNoDelay(Handle socket);

inline constexpr int kConnectTimedOut = -1;
// Connects within `timeout_ms` (-1: no limit): 0 once connected,
// kConnectTimedOut, or the error code of the failed connect. A connection
// to itself (a probe of a port where nothing listens yet, given that same
// port as its own: TCP's simultaneous open) is refused: it would read its
// own request as the reply and hold the port a server is about to bind. Such
// a socket resets when closed, so close it without a Shutdown, which would
// send itself a FIN and keep the port in TIME_WAIT.
int Connect(Handle socket, const Address& address, int timeout_ms);

// 127.0.0.0/8 or ::1.
bool IsLoopback(const Address& address);

// How long a refused loopback connect is worth trying again: Windows, whose
// loopback connects go without SYN retransmissions, refuses one at once
// while the listener's backlog is full; Linux drops the SYN instead, and its
// own retransmission gets in once there is room. 100 ms on Windows, 0 on Linux.
int RefusedLoopbackRetryMs();

// Test seam: the next `count` connects of the process are refused before
// anything is sent, as Windows refuses at a full backlog. Returns how many
// of the earlier count were left. One atomic load on the normal path.
int RefuseNextConnects(int count);

enum class WaitResult { kReady, kTimedOut, kFailed };
// Waits until bytes (or the peer's close) can be read, or until a send can
// take bytes. kFailed leaves the code in LastError().
WaitResult WaitReadable(Handle socket, int timeout_ms);
WaitResult WaitWritable(Handle socket, int timeout_ms);

// Non-blocking transfers: bytes moved, 0 when the peer has closed (receive),
// or -1 with the code in LastError(). `peek` leaves the bytes in the socket.
long Send(Handle socket, const void* bytes, size_t count);
long Receive(Handle socket, void* buffer, size_t capacity, bool peek = false);

// Ends both directions: a thread waiting on the socket wakes up.
void Shutdown(Handle socket);
void Close(Handle socket);

}  // namespace tarnvex::sockets
