#include "platform/local_port.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/loopback.h"
#include "tests/support/system.h"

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

// Linux: the kernel's own setting; Windows: the dynamic range's default.
TEST(LocalPort, TheOutgoingRangeIsTheSystems) {
  PortRange expected{49152, 65535};
  if (testing::kThisSystem == testing::System::kPosix) {
    std::ifstream file("/proc/sys/net/ipv4/ip_local_port_range");
    ASSERT_TRUE(file >> expected.first >> expected.last);
  }
  const PortRange range = OutgoingPortRange();
  EXPECT_EQ(range.first, expected.first);
  EXPECT_EQ(range.last, expected.last);
}

}  // namespace
}  // namespace tarnvex::ports
