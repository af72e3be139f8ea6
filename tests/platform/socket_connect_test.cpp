// The connect's own refusals, built into both systems' unit tests: a
// connection to itself, and the seam through which a test makes connects
// refuse as Windows does at a full backlog.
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

TEST(SocketConnect, TheSeamRefusesTheNextConnectsWithoutSendingAnything) {
  int port = 0;
  const testing::loopback::Socket listener = testing::loopback::Listen(port);
  ASSERT_NE(listener, testing::loopback::kNone);
  EXPECT_EQ(RefuseNextConnects(2), 0);
  for (const int expected : {kRefused, kRefused, 0}) {
    const Handle socket = Open(/*ipv6=*/false);
    EXPECT_EQ(Connect(socket, Loopback(port), 2000), expected);
    Close(socket);
  }
  // Only the last one reached the listener.
  const testing::loopback::Socket accepted = testing::loopback::Accept(listener);
  EXPECT_NE(accepted, testing::loopback::kNone);
  testing::loopback::Close(accepted);
  EXPECT_FALSE(testing::loopback::WaitReadable(listener, 100));
  EXPECT_EQ(RefuseNextConnects(0), 0);
  testing::loopback::Close(listener);
}

}  // namespace
}  // namespace tarnvex::sockets
