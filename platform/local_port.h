#pragma once
// The free-port probe for a server the run starts itself, and the range the
// system draws outgoing ports from.
namespace tarnvex::ports {

// Ports first to last, both included.
struct PortRange {
  int first = 0;
  int last = 0;
};

// The range the system gives a connecting socket its local port from. A
// server's port inside it can be taken by any connect meanwhile, even by
// one to that same port (TCP's simultaneous open). Linux: the kernel's
// ip_local_port_range (32768-60999 when it cannot be read); Windows: the
// dynamic range's default, 49152-65535.
PortRange OutgoingPortRange();

// True when a TCP socket can be bound to 127.0.0.1 at `port`, without
// address-reuse options and without listening. The port is not held: another
// program may take it right after the probe.
bool IsLocalPortFree(int port);

}  // namespace tarnvex::ports
