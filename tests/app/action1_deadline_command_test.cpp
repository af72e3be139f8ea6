// The run deadline of action 1's WebDriver requests, against a server that
// reads each request and never answers (as chromedriver does while it waits
// for a browser that is not there).
#include "app/action1_deadline_command.h"

#include <gtest/gtest.h>

#include "tests/support/loopback.h"
#include "tests/support/scripted_server.h"
#include "tests/support/system.h"
#include "webdriver/platform_command.h"

namespace tarnvex::app {
namespace {

using Clock = DeadlineCommand::Clock;

class DeadlineCommandTest : public ::testing::Test {
 protected:
  DeadlineCommand Command(int deadline_ms) {
    return DeadlineCommand(std::make_unique<webdriver::TPlatformCommand>(),
                           Clock::now() + std::chrono::milliseconds(deadline_ms));
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(silent_.port()) + "/session"; }

  testing::ScriptedServer silent_{[](testing::PeerConnection& peer) { peer.WaitForPeerClose(30000); }};
};

TEST_F(DeadlineCommandTest, AStalledRequestEndsAtTheDeadlineNotAtItsOwnTimeOut) {
  const Clock::time_point start = Clock::now();
  DeadlineCommand command = Command(300);
  EXPECT_EQ(command.Timeout(), webdriver::TPlatformCommand::kDefaultResponseTimeoutMs);
  EXPECT_EQ(command.ExecutePost(Url(), "{}").body, "");
  // At the deadline, not at the transport's own 60 s. The request's limit is
  // the time left in whole milliseconds, rounded down, so the end may come
  // up to a millisecond early (299.67 ms has been seen).
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(300 - 2));
  EXPECT_LT(waited, std::chrono::milliseconds(300 + 1500));
  EXPECT_EQ(silent_.connections(), 1);
  // The configured time-out is the caller's, unchanged by the cut.
  EXPECT_EQ(command.Timeout(), webdriver::TPlatformCommand::kDefaultResponseTimeoutMs);
}

// On Linux a server whose backlog is full takes no connection and refuses
// none: the connect must end at the deadline too, not at the transport's own
// 60 s. Windows refuses it at once (FullBacklogRefuses), and the transport,
// polled by the server's start, does not try again.
TEST_F(DeadlineCommandTest, AConnectThatHangsEndsAtTheDeadline) {
  testing::FullBacklogPort full;
  const Clock::time_point start = Clock::now();
  DeadlineCommand command = Command(1000);
  EXPECT_EQ(command.ExecuteGet("http://127.0.0.1:" + std::to_string(full.port()) + "/status").body, "");
  const auto waited = Clock::now() - start;
  if (testing::FullBacklogRefuses()) {
    EXPECT_LT(waited, std::chrono::milliseconds(500));
  } else {
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::milliseconds(2000));  // with a loaded machine's slack
  }
}

TEST_F(DeadlineCommandTest, NothingIsSentOnceTheTimeIsUp) {
  DeadlineCommand command = Command(0);
  EXPECT_EQ(command.ExecuteGet(Url()).body, "");
  EXPECT_EQ(command.ExecutePost(Url(), "{}").body, "");
  command.ExecuteDelete(Url());
  EXPECT_EQ(silent_.connections(), 0);
}

}  // namespace
}  // namespace tarnvex::app
