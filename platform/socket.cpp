// The part of Resolve both socket layers share: address literals and ports
// (the same sockaddr structures and inet_pton on both systems).
#include "platform/socket.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include "platform/host_lookup.h"
#include "platform/text.h"

namespace tarnvex::sockets {
namespace {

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

void SetPort(Address& address, uint16_t port) {
  if (address.ipv6) {
    reinterpret_cast<sockaddr_in6*>(address.bytes)->sin6_port = htons(port);
  } else {
    reinterpret_cast<sockaddr_in*>(address.bytes)->sin_port = htons(port);
  }
}

}  // namespace

int Resolve(const std::string& host_name, uint16_t port, bool ipv6, Address& address) {
  address = Address{};
  address.ipv6 = ipv6;
  std::string host = host_name;
  if (text::EqualsNoCase(host, "localhost")) host = ipv6 ? "::1" : "127.0.0.1";
  if (!FromLiteral(host, address)) {
    if (const int error = LookUpHost(host, address)) return error;
  }
  SetPort(address, port);
  return 0;
}

}  // namespace tarnvex::sockets
