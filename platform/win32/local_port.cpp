#include "platform/local_port.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/socket.h"

namespace tarnvex::ports {

bool IsLocalPortFree(int port) {
  if (port < 0 || port > 65535) return false;
  sockets::StartUp();
  const SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Exclusive: a port another program holds on the wildcard address (with
  // or without address reuse) reads as taken, as it would for the server.
  const BOOL exclusive = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  const bool bound = bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  closesocket(s);
  return bound;
}

// The default dynamic range since Windows Vista; a range an administrator
// moved with netsh is not read (Winsock offers no call for it).
PortRange OutgoingPortRange() { return {49152, 65535}; }

}  // namespace tarnvex::ports
