// The connect's refusal of a connection to itself, built into both systems'
// unit tests.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/local_port.h"
#include "platform/socket.h"
#include "tests/support/loopback.h"
#include "tests/support/system.h"

namespace tarnvex::sockets {
namespace {

const int kRefused = testing::PerSystem<int>{ECONNREFUSED, 10061}.Here();

Address Loopback(int port) {
  Address address;
  EXPECT_EQ(Resolve("127.0.0.1", static_cast<uint16_t>(port), /*ipv6=*/false, address), 0);
  return address;
}

// A socket bound to a port and connected to that same port meets itself
// (TCP's simultaneous open), as a probe of a port where nothing listens yet
// can when the system gives it that port. It must read as refused, and once
// closed leave the port free at once (a reset, no TIME_WAIT), for the server
// about to bind it.
TEST(SocketConnect, AConnectionToItselfIsRefusedAndFreesItsPort) {
  const Handle socket = Open(/*ipv6=*/false);
  ASSERT_NE(socket, kInvalidHandle);
  int port = 0;
  ASSERT_TRUE(testing::loopback::BindLoopback(socket, port));
  EXPECT_EQ(Connect(socket, Loopback(port), 2000), kRefused);
  Close(socket);
  EXPECT_TRUE(ports::IsLocalPortFree(port));
}

}  // namespace
}  // namespace tarnvex::sockets
