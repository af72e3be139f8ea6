// WinHTTP beneath the WebDriver transport: its options are set where Windows
// takes them, and a cookie a server sets is never sent back.
#include "platform/http_request.h"

#include <gtest/gtest.h>

#include "tests/support/fake_webdriver.h"

namespace tarnvex::http {
namespace {

using testing::FakeWebDriver;

TEST(WinHttpClient, ACookieTheServerSetsIsNeverSentBack) {
  FakeWebDriver server;
  server.Reply("GET", "/first", "{}", 200, "Set-Cookie: a=b; Path=/\r\n");
  Client client;
  std::string body;
  for (const char* path : {"/first", "/second", "/first"}) {
    Request request;
    request.url = server.Host() + path;
    const Reply reply = client.Exchange(request, body);
    EXPECT_TRUE(reply.ok) << path << ": " << reply.error;
  }
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) EXPECT_FALSE(request.HasHeader("cookie")) << request.path;
}

}  // namespace
}  // namespace tarnvex::http
