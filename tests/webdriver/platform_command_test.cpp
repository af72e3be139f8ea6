#include "webdriver/platform_command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/socket.h"
#include "tests/support/fake_webdriver.h"
#include "tests/support/loopback.h"
#include "tests/support/scripted_server.h"

namespace tarnvex::webdriver {
namespace {

using tarnvex::testing::FakeWebDriver;
using tarnvex::testing::PeerConnection;
using tarnvex::testing::RecordedRequest;
using tarnvex::testing::RefusingPort;
using tarnvex::testing::ScriptedServer;

void ExpectStandardHeaders(const RecordedRequest& request) {
  EXPECT_EQ(request.Header("user-agent"), "TX http Client") << request.method;
  EXPECT_EQ(request.Header("content-type"), "application/json") << request.method;
  EXPECT_EQ(request.Header("accept"), "*/*") << request.method;
}

TEST(PlatformCommand, FirstGetCarriesTheHeadersAndLaterDeletesKeepThem) {
  FakeWebDriver server;
  TPlatformCommand command;
  command.ExecuteGet(server.Host() + "/status");
  command.ExecuteDelete(server.Host() + "/session/s1");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  ExpectStandardHeaders(requests[0]);
  EXPECT_EQ(requests[1].method, "DELETE");
  EXPECT_EQ(requests[1].path, "/session/s1");
  ExpectStandardHeaders(requests[1]);
}

TEST(PlatformCommand, FirstDeleteCarriesNoneOfTheHeaders) {
  FakeWebDriver server;
  TPlatformCommand command;
  command.ExecuteDelete(server.Host() + "/session/s1");
  const RecordedRequest request = server.Only();
  EXPECT_EQ(request.method, "DELETE");
  EXPECT_FALSE(request.HasHeader("user-agent"));
  EXPECT_FALSE(request.HasHeader("content-type"));
  EXPECT_FALSE(request.HasHeader("accept"));
}

TEST(PlatformCommand, PostSendsUtf8AndGivesTheReplyWithItsStatus) {
  FakeWebDriver server;
  server.Reply("POST", "/session", R"({"value":{"error":"e","message":"caf\u00e9 é"}})", 500);
  TPlatformCommand command;
  const TCommandReply reply = command.ExecutePost(server.Host() + "/session", "{\"k\":\"é中😀\"}");
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.body, R"({"value":{"error":"e","message":"caf\u00e9 é"}})");
  const RecordedRequest request = server.Only();
  EXPECT_EQ(request.body, "{\"k\":\"é中😀\"}");  // UTF-8 bytes, no byte-order mark
  ExpectStandardHeaders(request);
}

TEST(PlatformCommand, InvalidUtf8InTheReplyBecomesReplacementCharacters) {
  FakeWebDriver server;
  server.Reply("GET", "/source",
               "a\xff"
               "b");
  TPlatformCommand command;
  EXPECT_EQ(command.ExecuteGet(server.Host() + "/source").body,
            "a\xEF\xBF\xBD"
            "b");
}

TEST(PlatformCommand, ASecondGetHoldsOnlyTheSecondBody) {
  FakeWebDriver server;
  server.Reply("GET", "/a", "first, longer body");
  server.Reply("GET", "/b", "2nd");
  TPlatformCommand command;
  EXPECT_EQ(command.ExecuteGet(server.Host() + "/a").body, "first, longer body");
  const TCommandReply second = command.ExecuteGet(server.Host() + "/b");
  EXPECT_EQ(second.body, "2nd");
  EXPECT_EQ(second.status, 200);
}

TEST(PlatformCommand, NothingListeningGivesEmptyTextsWithoutRaising) {
  const RefusingPort nobody;
  const std::string host = "http://127.0.0.1:" + std::to_string(nobody.port());
  TPlatformCommand command;
  for (const TCommandReply& reply :
       {command.ExecuteGet(host + "/status"), command.ExecutePost(host + "/session", "{}")}) {
    EXPECT_EQ(reply.body, "");
    EXPECT_EQ(reply.status, 0);
  }
  command.ExecuteDelete(host + "/session/x");
}

// The server's start polls /status every millisecond, each probe with a short
// connect: one that waits for a full backlog (Linux's; Windows' before 10 1709,
// which keeps one SYN retransmission) ends at the connect limit, well before
// the exchange's. A refusal is the probe's answer, not tried again here.
TEST(PlatformCommand, AConnectLimitEndsAWaitingConnectAndARefusalIsNotTriedAgain) {
  const tarnvex::testing::FullBacklogPort full;
  TPlatformCommand command;
  command.SetExchangeLimit(3000);
  command.SetConnectLimit(50);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(command.ExecuteGet("http://127.0.0.1:" + std::to_string(full.port()) + "/status").status, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));

  FakeWebDriver server;
  sockets::RefuseNextConnects(1);
  EXPECT_EQ(command.ExecuteGet(server.Host() + "/status").status, 0);
  EXPECT_EQ(sockets::RefuseNextConnects(0), 0);
  EXPECT_EQ(command.ExecuteGet(server.Host() + "/status").status, 200);
}

// A reply that trickles (its head or its body, a byte every 100 ms) never
// trips the 60 s inactivity limit; the exchange limit ends it as a whole, on
// both systems alike.
TEST(PlatformCommand, AnExchangeLimitEndsATricklingReply) {
  for (const std::string head : {"HTTP/1.1 200 OK\r\nX-Slow: ", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n"}) {
    ScriptedServer trickle([head](PeerConnection& peer) {
      peer.ReadUntil("\r\n\r\n");
      peer.Send(head);
      while (peer.Send("x")) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    TPlatformCommand command;
    command.SetExchangeLimit(500);
    const auto start = std::chrono::steady_clock::now();
    const TCommandReply reply = command.ExecuteGet("http://127.0.0.1:" + std::to_string(trickle.port()) + "/status");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(reply.status, 0) << head;
    EXPECT_GE(elapsed, std::chrono::milliseconds(450)) << head;
    EXPECT_LT(elapsed, std::chrono::milliseconds(2000)) << head;
  }
}

// A server that stops short at any point holds an exchange no longer than the
// time-out (a redirect's body has a wait of its own, which it may not outlast),
// and what part of the reply had come is no reply, for a GET as for a POST.
TEST(PlatformCommand, AServerThatStallsEndsTheExchangeAfterTheTimeout) {
  const struct {
    const char* name;
    const char* sent;
    int get_status;  // a redirect is whole without its body, which is skipped
  } stalls[] = {
      {"silent", "", 0},
      {"in the head", "HTTP/1.1 200 OK\r\nContent-", 0},
      {"in the body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{\"va", 0},
      {"before a redirect's body", "HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 10\r\n\r\n", 302},
  };
  for (const auto& [name, sent, get_status] : stalls) {
    ScriptedServer server([sent = sent](PeerConnection& peer) {
      while (!peer.ReadUntil("\r\n\r\n").empty()) peer.Send(sent);
      peer.WaitForPeerClose(20000);
    });
    const std::string host = "http://127.0.0.1:" + std::to_string(server.port());
    TPlatformCommand command;
    command.SetTimeout(300);
    EXPECT_EQ(command.Timeout(), 300);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(command.ExecutePost(host + "/session", "{}").body, "") << name;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(300)) << name;
    EXPECT_LT(elapsed, std::chrono::milliseconds(4500)) << name;
    const TCommandReply get = command.ExecuteGet(host + "/source");
    EXPECT_EQ(get.body, "") << name;
    EXPECT_EQ(get.status, get_status) << name;
  }
}

TEST(PlatformCommand, ABodyOverTheCapIsAFailedExchange) {
  FakeWebDriver server;
  server.Reply("GET", "/big", std::string(5000, 'x'));
  server.Reply("POST", "/big", std::string(5000, 'x'));
  TPlatformCommand command(4096);
  EXPECT_EQ(command.ExecuteGet(server.Host() + "/big").body, "");
  EXPECT_EQ(command.ExecutePost(server.Host() + "/big", "{}").body, "");
  server.Reply("GET", "/small", std::string(4096, 'y'));
  EXPECT_EQ(command.ExecuteGet(server.Host() + "/small").body, std::string(4096, 'y'));
}

TEST(PlatformCommand, ZeroAndMinusOneMeanNoTimeLimit) {
  ScriptedServer late([](PeerConnection& peer) {
    while (!peer.ReadUntil("\r\n\r\n").empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nlate");
    }
  });
  const std::string host = "http://127.0.0.1:" + std::to_string(late.port());
  TPlatformCommand command;
  for (const int timeout : {0, -1}) {
    command.SetTimeout(timeout);
    EXPECT_EQ(command.ExecuteGet(host + "/status").body, "late") << timeout;
  }
}

// A redirect is the reply, and a cookie is never sent back.
TEST(PlatformCommand, ARedirectIsTheReplyAndNoCookieIsKept) {
  FakeWebDriver server;
  server.Reply("GET", "/moved", "{}", 302, "Location: /elsewhere\r\nSet-Cookie: a=b\r\n");
  TPlatformCommand command;
  EXPECT_EQ(command.ExecuteGet(server.Host() + "/moved").body, "{}");
  command.ExecuteGet(server.Host() + "/next");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/next");
  EXPECT_FALSE(requests[1].HasHeader("cookie"));
}

// Every way a reply may end: its length, its chunks, or the server closing.
// Each server answers two requests, so the second shows that the connection
// (or a new one, after a close) is in a clean state.
TEST(PlatformCommand, RepliesEndByLengthByChunksOrByTheServersClose) {
  struct Case {
    const char* name;
    std::string reply;
    bool closes;
  };
  const Case cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n{\"value\":1}\n", false},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{\"val\r\n7;x=y\r\nue\":1}\n\r\n0\r\n\r\n",
       false},
      {"close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"value\":1}\n", true},
      {"length, then close", "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n{\"value\":1}\n", true},
  };
  for (const Case& c : cases) {
    ScriptedServer server([&c](PeerConnection& peer) {
      while (!peer.ReadUntil("\r\n\r\n").empty()) {
        peer.Send(c.reply);
        if (c.closes) return;
      }
    });
    const std::string host = "http://127.0.0.1:" + std::to_string(server.port());
    TPlatformCommand command;
    for (const char* path : {"/first", "/second"}) {
      const TCommandReply reply = command.ExecuteGet(host + path);
      EXPECT_EQ(reply.body, "{\"value\":1}\n") << c.name << " " << path;
      EXPECT_EQ(reply.status, 200) << c.name << " " << path;
    }
    // A server that keeps the connection gets both requests on one.
    EXPECT_EQ(server.connections(), c.closes ? 2 : 1) << c.name;
  }
}

// The head's cap holds on both systems.
TEST(PlatformCommand, AHeadOverTheLineLimitIsAFailedExchange) {
  for (const auto& [lines, expected] : {std::pair{250, "ok"}, std::pair{350, ""}}) {
    ScriptedServer server([lines = lines](PeerConnection& peer) {
      peer.ReadUntil("\r\n\r\n");
      std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
      for (int i = 0; i < lines; ++i) head += "X-Filler: " + std::string(100, 'f') + "\r\n";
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
