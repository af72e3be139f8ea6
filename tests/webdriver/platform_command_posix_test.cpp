// The command transport's libcurl side (Linux).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include "tests/support/scripted_server.h"
#include "webdriver/platform_command.h"

namespace tarnvex::webdriver {
namespace {

using tarnvex::testing::PeerConnection;
using tarnvex::testing::ScriptedServer;

bool LibcurlMapped() {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find("libcurl") != std::string::npos;
}

// Runs that never make a WebDriver request (actions 2 to 5) must not pay for
// loading libcurl and the libraries it pulls in.
TEST(PlatformCommand, LibcurlIsLoadedOnlyWhenTheFirstTransportIsMade) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, not a fork of this one
  EXPECT_EXIT(
      {
        const bool before = LibcurlMapped();
        TPlatformCommand command;
        std::_Exit(!before && LibcurlMapped() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// WinHTTP is given the same limit on a reply head, but wine does not enforce
// it, so this stays a Linux test.
TEST(PlatformCommand, AHeadOverLibcurlsLimitIsAFailedExchange) {
  // About 1000 bytes a line: 250 lines stay under the cap, 350 pass it.
  for (const auto& [lines, expected] : {std::pair{250, "ok"}, std::pair{350, ""}}) {
    ScriptedServer server([lines = lines](PeerConnection& peer) {
      peer.ReadUntil("\r\n\r\n");
      std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
      for (int i = 0; i < lines; ++i) head += "X-Filler: " + std::string(990, 'f') + "\r\n";
      peer.Send(head + "\r\nok");
      peer.WaitForPeerClose();
    });
    TPlatformCommand command;
    EXPECT_EQ(command.ExecuteGet("http://127.0.0.1:" + std::to_string(server.port()) + "/status").body, expected)
        << lines;
  }
}

}  // namespace
}  // namespace tarnvex::webdriver
