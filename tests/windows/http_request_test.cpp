// The WinHTTP client of the WebDriver transport against a loopback server.
#include "platform/http_request.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "tests/windows/listener.h"

namespace tarnvex::http {
namespace {

using testing::Listener;

// Serves one connection: reads the head (and `body_bytes` more), sends
// `reply`, returns what it read.
std::future<std::string> ServeOnce(Listener& listener, std::string reply, size_t body_bytes = 0) {
  return std::async(std::launch::async, [&listener, reply, body_bytes] {
    const SOCKET s = listener.Accept();
    std::string got = testing::ReadUntil(s, "\r\n\r\n");
    const size_t head_end = got.find("\r\n\r\n") + 4;
    char buffer[4096];
    while (got.size() < head_end + body_bytes) {
      const int n = recv(s, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, n);
    }
    send(s, reply.data(), static_cast<int>(reply.size()), 0);
    shutdown(s, SD_SEND);
    closesocket(s);
    return got;
  });
}

std::string Url(const Listener& listener, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(listener.port()) + path;
}

TEST(WinHttpClient, GetSendsExactlyTheGivenHeaders) {
  Listener listener;
  auto served = ServeOnce(listener, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
  Client client;
  Request request;
  request.url = Url(listener, "/status?x=1");
  request.headers = {{"Content-Type", "application/json"}, {"User-Agent", "TX http Client"}};
  std::string body;
  const Reply reply = client.Exchange(request, body);
  EXPECT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(body, "hello");
  const std::string head = served.get();
  EXPECT_EQ(head.rfind("GET /status?x=1 HTTP/1.1\r\n", 0), 0u) << head;
  EXPECT_NE(head.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nUser-Agent: TX http Client\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("Accept:"), std::string::npos) << head;
}

TEST(WinHttpClient, PostSendsTheBodyAndAnErrorStatusIsAWholeReply) {
  Listener listener;
  const std::string body = "{\"k\":\"\xc3\xa9\"}";
  auto served = ServeOnce(listener, "HTTP/1.1 500 Oops\r\nContent-Length: 2\r\n\r\n{}", body.size());
  Client client;
  Request request;
  request.method = "POST";
  request.url = Url(listener, "/session");
  request.body = body;
  std::string reply_body;
  const Reply reply = client.Exchange(request, reply_body);
  EXPECT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply_body, "{}");
  const std::string got = served.get();
  EXPECT_EQ(got.rfind("POST /session HTTP/1.1\r\n", 0), 0u) << got;
  EXPECT_EQ(got.substr(got.size() - body.size()), body);
}

TEST(WinHttpClient, FailuresAreRepliesThatAreNotOk) {
  std::string body = "left from before";
  {
    Listener listener;
    const std::string url = Url(listener, "/status");
    listener.Stop();
    const Reply reply = Client().Exchange(Request{"GET", url}, body);
    EXPECT_FALSE(reply.ok);
    EXPECT_FALSE(reply.error.empty());
    EXPECT_EQ(body, "");
  }
  {
    Listener listener;
    auto served = ServeOnce(listener, "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'x'));
    Request request{"GET", Url(listener, "/big")};
    request.max_reply_bytes = 4096;
    const Reply reply = Client().Exchange(request, body);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(body, "");
    served.get();
  }
  {
    Listener listener;
    std::promise<void> done;
    auto silent = std::async(std::launch::async, [&] {
      const SOCKET s = listener.Accept();
      done.get_future().wait_for(std::chrono::seconds(20));
      closesocket(s);
    });
    Request request{"GET", Url(listener, "/slow")};
    request.response_timeout_ms = 300;
    const auto start = std::chrono::steady_clock::now();
    const Reply reply = Client().Exchange(request, body);
    const auto waited = std::chrono::steady_clock::now() - start;
    done.set_value();
    EXPECT_FALSE(reply.ok);
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_LT(waited, std::chrono::seconds(10));
  }
}

}  // namespace
}  // namespace tarnvex::http
