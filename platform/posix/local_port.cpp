/*
 * Tells whether a loopback TCP port can be bound now, and reads the kernel's range of outgoing
 * ports, keeping 32768 to 60999 when the file cannot be read.
 */
#include "platform/local_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

namespace tarnvex::ports {

bool IsLocalPortFree(int port) {
  if (port < 0 || port > 65535) return false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

PortRange OutgoingPortRange() {
  PortRange range{32768, 60999};
  std::ifstream file("/proc/sys/net/ipv4/ip_local_port_range");
  int first = 0;
  int last = 0;
  // A zero start, a reversed range or an end above 65535 leaves the default in place.
  if (file >> first >> last && 0 < first && first <= last && last <= 65535) range = {first, last};
  return range;
}

}  // namespace tarnvex::ports
