#pragma once
// A loopback TCP listener of the Windows tests, on plain Winsock (independent
// of the code under test).
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdint>
#include <string>

#include "platform/socket.h"

namespace tarnvex::testing {

// A listening Winsock socket on 127.0.0.1 at a port of the system's choice.
class Listener {
 public:
  Listener() {
    sockets::StartUp();
    socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(socket_, 4) != 0 ||
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "listener: " << WSAGetLastError();
    }
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { closesocket(socket_); }
  uint16_t port() const { return port_; }
  SOCKET Accept() const { return accept(socket_, nullptr, nullptr); }
  // Closes the listening socket; the port is free afterwards.
  void Stop() {
    closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  uint16_t port_ = 0;
};

// Reads from an accepted socket until `delimiter` has arrived (or the peer
// closed); returns everything read.
inline std::string ReadUntil(SOCKET s, const std::string& delimiter) {
  std::string got;
  char buffer[4096];
  while (got.find(delimiter) == std::string::npos) {
    const int n = recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, n);
  }
  return got;
}

}  // namespace tarnvex::testing
