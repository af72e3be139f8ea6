#pragma once
// For the socket layers of platform/posix and platform/win32 only: what each
// system supplies to the part of socket.h both share (platform/socket.cpp:
// address literals, the error conditions and their texts).
#include <string>

#include "platform/socket.h"

namespace tarnvex::sockets {

// Fills the address (family from address.ipv6, port not set) from the first
// answer of the system's resolver for `host`; 0 or the error code.
int LookUpHost(const std::string& host, Address& address);

// This system's "connection refused" code.
int RefusedError();

// Connects as Connect does, without its refusals (the seam's, or a
// connection to itself).
int ConnectOnce(Handle socket, const Address& address, int timeout_ms);

// The Winsock error number that a code of this system stands for (Winsock's
// codes are their own); 0 for a code without one.
int WinsockCode(int code);

}  // namespace tarnvex::sockets
