#pragma once
// The few socket calls of the test servers on 127.0.0.1, over POSIX sockets
// or Winsock, so the fake servers also run in the Windows test programs.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnvex::testing {

namespace loopback {

using Socket = intptr_t;
inline constexpr Socket kNone = -1;

// A socket listening on 127.0.0.1 at a port the system chose; kNone on failure.
Socket Listen(int& port);
// Binds `socket` to 127.0.0.1 at a port the system chooses, given in `port`.
bool BindLoopback(Socket socket, int& port);
// The next connection (kNone once the listening socket is shut down).
Socket Accept(Socket listener);
// Waits until bytes or the peer's close can be read: false on time-out.
bool WaitReadable(Socket socket, int timeout_ms);
// Bytes moved, 0 when the peer has closed, or -1.
long Receive(Socket socket, char* buffer, size_t capacity);
long Send(Socket socket, const char* bytes, size_t count);
void ShutdownWrite(Socket socket);
// Wakes every thread waiting on the socket.
void ShutdownBoth(Socket socket);
void Close(Socket socket);

}  // namespace loopback

// A port on 127.0.0.1 held bound without listening for the object's life:
// connections to it are refused, and no other program can take it.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }

 private:
  loopback::Socket socket_ = loopback::kNone;
  int port_ = 0;
};

// A port on 127.0.0.1 whose listener never accepts and whose backlog is
// full, for the object's life, as at a stalled server under load. What a
// connect there meets differs (FullBacklogRefuses in system.h): Linux, and
// wine on Linux's stack, drop its SYNs, so it waits; Windows refuses it at
// once, our loopback connects going without SYN retransmissions.
class FullBacklogPort {
 public:
  FullBacklogPort();
  ~FullBacklogPort();
  FullBacklogPort(const FullBacklogPort&) = delete;
  FullBacklogPort& operator=(const FullBacklogPort&) = delete;
  int port() const { return port_; }

 private:
  loopback::Socket listener_ = loopback::kNone;
  std::vector<loopback::Socket> waiting_;  // the connections that filled it
  int port_ = 0;
};

}  // namespace tarnvex::testing
