#pragma once
// For the socket layers of platform/posix and platform/win32 only: the name
// lookup of Resolve (platform/socket.cpp does the rest).
#include <string>

#include "platform/socket.h"

namespace tarnvex::sockets {

// Fills the address (family from address.ipv6, port not set) from the first
// answer of the system's resolver for `host`; 0 or the error code.
int LookUpHost(const std::string& host, Address& address);

}  // namespace tarnvex::sockets
