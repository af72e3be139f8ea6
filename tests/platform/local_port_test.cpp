#include "platform/local_port.h"

#include <gtest/gtest.h>

#include "tests/support/loopback.h"

namespace tarnvex::ports {
namespace {

// The probe for the port of a server the run starts: a port another socket
// holds, bound or listening, is taken; once it is let go, it is free again.
TEST(LocalPort, APortHeldBoundOrListeningIsTaken) {
  {
    const testing::RefusingPort bound;
    EXPECT_FALSE(IsLocalPortFree(bound.port()));
  }
  int port = 0;
  const testing::loopback::Socket listener = testing::loopback::Listen(port);
  ASSERT_NE(listener, testing::loopback::kNone);
  EXPECT_FALSE(IsLocalPortFree(port));
  testing::loopback::Close(listener);
  EXPECT_TRUE(IsLocalPortFree(port));
}

}  // namespace
}  // namespace tarnvex::ports
