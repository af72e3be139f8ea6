/*
 * Drives THttpClient against local test servers. FakeHttpServer answers each request head through
 * a callback given the head and the request's index, and records each head with the connection it
 * arrived on; ScriptedServer hands each accepted connection to a callback that reads and sends raw
 * bytes. The tests pin the exact request head, how each body framing is read, which statuses raise
 * EHttpProtocolException, how redirects and cookies are followed, and the limits against peers
 * that never stop sending. A recurring rule is that an exchange that fails or leaves bytes unread
 * closes the connection, so a later request never reads an earlier reply.
 */
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/case_name.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/scripted_server.h"

namespace tarnvex::net {
namespace {

using tarnvex::testing::FakeHttpServer;
using tarnvex::testing::HttpOk;
using tarnvex::testing::PeerConnection;
using tarnvex::testing::RequestLine;
using tarnvex::testing::ScriptedServer;
using Reply = tarnvex::testing::HttpScriptReply;

// Timeouts are in milliseconds; the fixed User-Agent lets request heads be compared byte for byte.
void Configure(THttpClient& client, int timeout_ms = 5000) {
  client.HandleRedirects = true;
  client.SetConnectTimeout(timeout_ms);
  client.SetReadTimeout(timeout_ms);
  client.Request.UserAgent = "TestAgent/1.0";
}

TEST(HttpClientTest, RequestHeadIsExactWithAndWithoutReferer) {
  FakeHttpServer server([](const std::string&, int) { return Reply{HttpOk("[]")}; });
  THttpClient client;
  Configure(client);
  EXPECT_EQ(client.Get(server.Url("/json/list")), "[]");
  client.Request.Referer = "http://ref.example/";
  // The fragment is dropped from the request target while the query is kept.
  client.Get(server.Url("/json/list?x=1#frag"));
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  const std::string accept = "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n";
  // Header order is Host, Accept, Referer only when set, then User-Agent, and the head ends with
  // an empty line.
  EXPECT_EQ(server.Head(0), "GET /json/list HTTP/1.1\r\n" + host + accept + "User-Agent: TestAgent/1.0\r\n\r\n");
  EXPECT_EQ(server.Head(1), "GET /json/list?x=1 HTTP/1.1\r\n" + host + accept +
                                "Referer: http://ref.example/\r\nUser-Agent: TestAgent/1.0\r\n\r\n");
}

TEST(HttpClientTest, PutSendsAnEmptyBodyWithItsLength) {
  FakeHttpServer server([](const std::string&, int) { return Reply{HttpOk("{}")}; });
  THttpClient client;
  Configure(client);
  // With no body a PUT still sends Content-Length: 0, placed before Host.
  EXPECT_EQ(client.Put(server.Url("/json/new")), "{}");
  const std::string head = server.Head(0);
  EXPECT_EQ(head, "PUT /json/new HTTP/1.1\r\nContent-Length: 0\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                      "\r\nAccept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
                      "User-Agent: TestAgent/1.0\r\n\r\n");
}

// close_after makes the server close the connection after its reply; keep_alive is both the
// expected Response.KeepAlive and whether the client stays connected.
struct BodyCase {
  const char* name;
  std::string response;
  bool close_after;
  std::string body;  // UTF-8 text Get returns
  bool keep_alive;
};

class HttpBodyTest : public ::testing::TestWithParam<BodyCase> {};

TEST_P(HttpBodyTest, ReadsTheBodyByItsFraming) {
  const BodyCase& c = GetParam();
  FakeHttpServer server([&](const std::string&, int) { return Reply{c.response, c.close_after}; });
  THttpClient client;
  Configure(client);
  EXPECT_EQ(client.Get(server.Url("/json/list")), c.body);
  EXPECT_EQ(client.ResponseCode() / 100, 2);
  EXPECT_EQ(client.Response.KeepAlive, c.keep_alive);
  EXPECT_EQ(client.Connected(), c.keep_alive);
}

INSTANTIATE_TEST_SUITE_P(
    Framings, HttpBodyTest,
    ::testing::Values(
        BodyCase{"ContentLength", HttpOk("caf\xC3\xA9") + "trailing-garbage-not-read", false, "caf\xC3\xA9", true},
        BodyCase{"ReadToClose", "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nuntil the end", true,
                 "until the end", false},
        BodyCase{"ChunkedWithExtensionAndTrailer",
                 "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                 "1a;name=value\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\nX-Trailer: yes\r\n\r\n",
                 false, "abcdefghijklmnopqrstuvwxyz", true},
        BodyCase{"ConnectionClose", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok", false, "ok",
                 false},
        BodyCase{"StatusWithoutReason", "HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok", false, "ok", true},
        BodyCase{"InterimContinue", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
                 false, "ok", true},
        BodyCase{"NoCharSetIsOneBytePerCharacter", HttpOk("\xC3\xA9", "text/plain"), false, "\xC3\x83\xC2\xA9", true},
        BodyCase{"Utf16Le", HttpOk(std::string("h\0\xE9\0", 4), "text/plain; charset=UTF-16LE"), false, "h\xC3\xA9",
                 true},
        BodyCase{"NoContent", "HTTP/1.1 204 No Content\r\n\r\n", false, "", true}),
    testing::CaseName());

TEST(HttpClientTest, TrailersJoinTheResponseHeaders) {
  // Header lines after the final zero-size chunk are added to RawHeaders like ordinary headers.
  FakeHttpServer server([](const std::string&, int) {
    return Reply{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nX-Trailer: yes\r\n\r\n"};
  });
  THttpClient client;
  Configure(client);
  EXPECT_EQ(client.Get(server.Url("/")), "abc");
  EXPECT_EQ(client.Response.RawHeaders.Values("X-Trailer"), "yes");
}

TEST(HttpClientTest, ErrorStatusCarriesStatusLineCodeAndBodyAndKeepsTheConnection) {
  FakeHttpServer server([](const std::string& head, int) {
    if (RequestLine(head) == "GET /missing HTTP/1.1") {
      return Reply{
          "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 8\r\n\r\nno "
          "\xC3\xA9lan"};
    }
    return Reply{HttpOk("fine")};
  });
  THttpClient client;
  Configure(client);
  try {
    // The 404 raises with the status line as Message, the code, and the decoded 8-byte error body
    // ("no ", é as two bytes, "lan") as ErrorMessage.
    client.Get(server.Url("/missing"));
    FAIL() << "no exception";
  } catch (const EHttpProtocolException& e) {
    EXPECT_EQ(e.Message(), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(e.ErrorCode(), 404);
    EXPECT_EQ(e.ErrorMessage(), "no \xC3\xA9lan");
    EXPECT_EQ(e.TypeName(), "EHttpProtocolException");
  }
  // The error page was read off the connection: the next answer is intact.
  EXPECT_EQ(client.Get(server.Url("/json/list")), "fine");
  // One connection served both requests, so the error reply did not close it.
  EXPECT_EQ(server.connections(), 1);
}

TEST(HttpClientTest, StatusWithoutNumberIsAnError) {
  // A status without a number, a 304, a 302 without Location (though HandleRedirects is on) and a
  // 500 all raise; ErrorCode is what ParseResponseCode reads, -1 for the first.
  for (const char* status : {"HTTP/1.1 OK", "HTTP/1.1 304 Not Modified", "HTTP/1.1 302 Found", "HTTP/1.1 500 Boom"}) {
    FakeHttpServer server(
        [&](const std::string&, int) { return Reply{std::string(status) + "\r\nContent-Length: 0\r\n\r\n"}; });
    THttpClient client;
    Configure(client);
    try {
      client.Get(server.Url("/"));
      ADD_FAILURE() << status << ": no exception";
    } catch (const EHttpProtocolException& e) {
      EXPECT_EQ(e.Message(), status);
      EXPECT_EQ(e.ErrorCode(), ParseResponseCode(status));
    }
  }
}

TEST(HttpClientTest, RedirectIsFollowedOnTheKeptConnection) {
  FakeHttpServer server([](const std::string& head, int) {
    if (RequestLine(head) == "GET /json/version HTTP/1.1") {
      // This 302 has a 5-byte body that must be read before the follow-up request goes out on the
      // same connection.
      return Reply{"HTTP/1.1 302 Found\r\nLocation: /json/list\r\nContent-Length: 5\r\n\r\nmoved"};
    }
    if (RequestLine(head) == "GET /a/b/c HTTP/1.1")
      return Reply{"HTTP/1.1 301 Moved\r\nLocation: ../list?q=1\r\nContent-Length: 0\r\n\r\n"};
    return Reply{HttpOk(RequestLine(head))};
  });
  THttpClient client;
  Configure(client);
  EXPECT_EQ(client.Get(server.Url("/json/version")), "GET /json/list HTTP/1.1");
  EXPECT_EQ(client.ResponseCode(), 200);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The first member of each record is the connection index, so 0 means the first connection was
  // reused.
  EXPECT_EQ(requests[1].first, 0) << "the redirect must reuse the open connection";
  EXPECT_NE(requests[1].second.find("Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"), std::string::npos);
  // A relative target resolves against the current path.
  EXPECT_EQ(client.Get(server.Url("/a/b/c")), "GET /a/list?q=1 HTTP/1.1");
  EXPECT_EQ(server.connections(), 1);
}

TEST(HttpClientTest, SeeOtherTurnsPutIntoGet) {
  FakeHttpServer server([](const std::string& head, int) {
    if (head.starts_with("PUT "))
      return Reply{"HTTP/1.1 303 See Other\r\nLocation: /done\r\nContent-Length: 0\r\n\r\n"};
    return Reply{HttpOk(RequestLine(head))};
  });
  THttpClient client;
  Configure(client);
  EXPECT_EQ(client.Put(server.Url("/json/new")), "GET /done HTTP/1.1");
  // The GET that follows the 303 carries no body and so no Content-Length.
  EXPECT_EQ(server.Head(1).find("Content-Length"), std::string::npos);
}

TEST(HttpClientTest, FifteenthRedirectIsReturnedWithEmptyText) {
  // Every request gets a 302 to the next hop, so the chain never ends by itself.
  FakeHttpServer server([](const std::string&, int index) {
    return Reply{"HTTP/1.1 302 Found\r\nLocation: /hop" + std::to_string(index + 1) +
                 "\r\nContent-Length: 4\r\n\r\nbody"};
  });
  THttpClient client;
  Configure(client);
  // After 15 requests, hop0 to hop14, the client stops following: Get returns an empty text
  // instead of the body, with the last 302's code and its Location /hop15.
  EXPECT_EQ(client.Get(server.Url("/hop0")), "");
  EXPECT_EQ(client.ResponseCode(), 302);
  EXPECT_EQ(client.Response.Location, "/hop15");
  EXPECT_EQ(server.Requests().size(), 15u);

  // Without HandleRedirects the first redirect is an error.
  client.HandleRedirects = false;
  EXPECT_THROW(client.Get(server.Url("/hop0")), EHttpProtocolException);
}

// A first exchange that fails in one way, on a connection whose peer then
// answers a second request there with "stale": the failure closes the
// connection, so the next request gets its own answer on a new one.
struct FailedExchangeCase {
  const char* name;
  std::function<void(PeerConnection&)> first;  // the first request's head has been read
  const char* raised;                          // the first exchange's exception; empty: it returns
  int status;                                  // the first exchange's status when it returns
};

class FailedExchangeTest : public ::testing::TestWithParam<FailedExchangeCase> {};

// The first connection runs the case's script, then waits up to 2000 ms for a second request and
// answers it "stale"; any later connection answers "fresh". A client that kept the failed
// connection would therefore read "stale".
TEST_P(FailedExchangeTest, ClosesTheConnectionSoTheNextAnswerIsItsOwn) {
  const FailedExchangeCase& c = GetParam();
  // Counts accepted connections across callback calls; only connection 0 gets the failing script.
  std::atomic<int> next_connection{0};
  ScriptedServer server([&](PeerConnection& peer) {
    const bool first = next_connection++ == 0;
    peer.ReadUntil("\r\n\r\n");
    if (!first) {
      peer.Send(HttpOk("fresh"));
      return;
    }
    c.first(peer);
    // A client that kept this connection sends its next request here.
    if (!peer.ReadUntil("\r\n\r\n", 2000).empty()) peer.Send(HttpOk("stale"));
  });
  THttpClient client;
  // 300 ms timeouts, so each case's 600 ms pause runs past them.
  Configure(client, 300);
  client.HandleRedirects = false;
  // With protocol errors not raised and redirects off, a 302 returns from Perform instead of
  // raising, which the last case needs.
  client.RaiseProtocolErrors = false;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  std::string content;
  try {
    client.Perform("GET", url, {}, content);
    EXPECT_STREQ(c.raised, "") << "no exception";
    EXPECT_EQ(client.ResponseCode(), c.status);
  } catch (const Exception& e) {
    EXPECT_EQ(e.TypeName(), c.raised) << e.Message();
  }
  // Whether the exchange raised or returned, the client must have closed the connection.
  EXPECT_FALSE(client.Connected());
  // A longer read timeout keeps the fresh exchange from being cut short.
  client.SetReadTimeout(5000);
  EXPECT_EQ(client.Get(url), "fresh");
  EXPECT_EQ(server.connections(), 2);
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

INSTANTIATE_TEST_SUITE_P(
    Failures, FailedExchangeTest,
    ::testing::Values(FailedExchangeCase{"LateReply",
                                         [](PeerConnection& peer) {
                                           SleepMs(600);  // after the client's 300 ms
                                           peer.Send(HttpOk("late"));
                                         },
                                         "EReadTimeout", 0},
                      FailedExchangeCase{"TimeOutInsideTheBody",
                                         [](PeerConnection& peer) {
                                           // Only four of the ten announced body bytes arrive
                                           // before the timeout.
                                           peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf");
                                           SleepMs(600);
                                           peer.Send("the rest");
                                         },
                                         "EReadTimeout", 0},
                      FailedExchangeCase{"ChunkSizeNotHexadecimal",
                                         [](PeerConnection& peer) {
                                           // "zz" is not a hexadecimal chunk size; the complete
                                           // reply after it would be read as the next answer on a
                                           // kept connection.
                                           peer.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n" +
                                                     HttpOk("left on the line"));
                                         },
                                         "EHttpBrokenReply", 0},
                      FailedExchangeCase{"RedirectBodyNotYetArrived",
                                         [](PeerConnection& peer) {
                                           // Status and headers arrive in time but the 5-byte body
                                           // does not; Perform still returns 302, and the
                                           // connection must be closed since its body is still
                                           // due.
                                           peer.Send("HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 5\r\n\r\n");
                                           SleepMs(600);
                                           peer.Send("moved");
                                         },
                                         "", 302}),
    testing::CaseName());

// Only a whole reply is an answer: one the peer's close cuts short fails,
// whatever arrived of it.
TEST(HttpClientTest, ReplyCutByThePeersCloseFails) {
  const struct {
    const char* reply;
    const char* raised;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this", "EHttpBrokenReply"},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 100\r\n\r\nonly this", "EHttpBrokenReply"},
      {"HTTP/1.1 200 OK\r\nContent-Type: text/plain", "EHttpBrokenReply"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc", "EConnClosedGracefully"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", "EConnClosedGracefully"},
  };
  // A body shorter than its Content-Length (for 200 and 404 alike) or an unfinished header section
  // raises EHttpBrokenReply, a cut inside a chunked body raises EConnClosedGracefully, and
  // RaiseProtocolErrors changes neither.
  for (const auto& c : cases) {
    FakeHttpServer server([&](const std::string&, int) { return Reply{c.reply, /*close=*/true}; });
    for (const bool raise_errors : {true, false}) {
      THttpClient client;
      Configure(client);
      client.RaiseProtocolErrors = raise_errors;
      std::string content;
      try {
        client.Perform("GET", server.Url("/"), {}, content);
        ADD_FAILURE() << c.reply << ": no exception";
      } catch (const Exception& e) {
        EXPECT_EQ(e.TypeName(), c.raised) << c.reply << ": " << e.Message();
      }
      EXPECT_FALSE(client.Connected());
    }
  }
}

TEST(HttpClientTest, ClosedKeptConnectionIsReplacedByANewOne) {
  // The server closes after every reply, so the second Get finds the kept connection closed and
  // opens another.
  FakeHttpServer server([](const std::string&, int) { return Reply{HttpOk("x"), true}; });
  THttpClient client;
  Configure(client);
  EXPECT_EQ(client.Get(server.Url("/")), "x");
  EXPECT_EQ(client.Get(server.Url("/")), "x");
  EXPECT_EQ(server.connections(), 2);
}

TEST(HttpClientTest, KeptConnectionClosedWithoutAnswerIsRetriedOnceOnANewOne) {
  // The peer drops the idle kept connection just as the next request comes.
  FakeHttpServer server([](const std::string&, int index) {
    // The second request gets no reply, only a close.
    if (index == 1) return Reply{"", true};
    return Reply{HttpOk(index == 0 ? "first" : "second")};
  });
  THttpClient client;
  Configure(client);
  EXPECT_EQ(client.Get(server.Url("/")), "first");
  EXPECT_EQ(client.Get(server.Url("/")), "second");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  // The dropped request went out on the kept connection 0; its retry was answered on connection 1,
  // three requests in all.
  EXPECT_EQ(requests[1].first, 0);
  EXPECT_EQ(requests[2].first, 1);
}

TEST(HttpClientTest, PeerClosingBeforeTheStatusLineRaises) {
  FakeHttpServer server([](const std::string&, int) { return Reply{"", true}; });
  THttpClient client;
  Configure(client);
  EXPECT_THROW(client.Get(server.Url("/")), EConnClosedGracefully);
}

TEST(HttpClientTest, CookiesAreSentBack) {
  FakeHttpServer server([](const std::string&, int index) {
    // sid is set with Path=/, t without a Path.
    if (index == 0)
      return Reply{"HTTP/1.1 200 OK\r\nSet-Cookie: sid=42; Path=/\r\nSet-Cookie: t=x\r\nContent-Length: 0\r\n\r\n"};
    return Reply{HttpOk("")};
  });
  THttpClient client;
  Configure(client);
  client.Get(server.Url("/json/list"));
  client.Get(server.Url("/json/new"));
  client.Get(server.Url("/other"));
  // On /json/new both cookies return, t=x first; on /other only sid=42, since t=x, set from
  // /json/list without a Path, applies only under /json.
  EXPECT_NE(server.Head(1).find("\r\nCookie: t=x; sid=42\r\n"), std::string::npos) << server.Head(1);
  EXPECT_NE(server.Head(2).find("\r\nCookie: sid=42\r\n"), std::string::npos) << server.Head(2);
  EXPECT_EQ(server.Head(0).find("Cookie:"), std::string::npos);
}

TEST(HttpClientTest, UrlsThatCannotBeFetched) {
  THttpClient client;
  Configure(client);
  try {
    // An https URL with no TLS I/O handler assigned raises with this exact message.
    client.Get("https://127.0.0.1:1/json/list");
    ADD_FAILURE() << "no exception for https";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "To use a secure connection you need to assign a TLS I/O handler");
  }
  THttpClient other;
  try {
    other.Get("ftp://127.0.0.1/file");
    ADD_FAILURE() << "no exception for ftp";
  } catch (const EUnknownProtocol& e) {
    EXPECT_EQ(e.Message(), "Unknown Protocol");
  }
}

TEST(HttpClientTest, RefusedConnectionRaisesTheSocketError) {
  int port = 0;
  {
    // The server is destroyed when the block ends, leaving its port with no listener, so the
    // connect is refused.
    ScriptedServer closed([](PeerConnection&) {});
    port = closed.port();
  }
  THttpClient client;
  Configure(client);
  EXPECT_THROW(client.Get("http://127.0.0.1:" + std::to_string(port) + "/"), ESocketError);
}

// Hostile peers: each ends in a clear error instead of unbounded memory or
// an endless read, and the connection is closed.
class HostileServerTest : public ::testing::Test {
 protected:
  // Reads the request head, then hands the connection to stream; Get must raise type_name and
  // leave the client disconnected. max_body_size defaults to 256 MiB.
  void ExpectClosedAfter(const std::function<void(PeerConnection&)>& stream, const std::string& type_name,
                         int64_t max_body_size = int64_t{256} * 1024 * 1024) {
    ScriptedServer server([&](PeerConnection& peer) {
      peer.ReadUntil("\r\n\r\n");
      stream(peer);
    });
    THttpClient client;
    Configure(client);
    client.MaxBodySize = max_body_size;
    try {
      client.Get("http://127.0.0.1:" + std::to_string(server.port()) + "/json/list");
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.TypeName(), type_name) << e.Message();
    }
    EXPECT_FALSE(client.Connected());
  }
};

TEST_F(HostileServerTest, NeverEndingHeaderLine) {
  ExpectClosedAfter(
      [](PeerConnection& peer) {
        peer.Send("HTTP/1.1 200 OK\r\nX-Endless: ");
        const std::string chunk(65536, 'a');
        // Keeps sending until Send reports failure, so the header line never ends while the client
        // reads.
        while (peer.Send(chunk)) {
        }
      },
      "EReadLnMaxLineLengthExceeded");
}

TEST_F(HostileServerTest, AMillionHeaderLines) {
  ExpectClosedAfter(
      [](PeerConnection& peer) {
        peer.Send("HTTP/1.1 200 OK\r\n");
        std::string lines;
        // A thousand header lines per send, up to a thousand sends, a million lines in all; the
        // header limit must stop the read first.
        for (int i = 0; i < 1000; ++i) lines += "X-Line: " + std::to_string(i) + "\r\n";
        for (int i = 0; i < 1000 && peer.Send(lines); ++i) {
        }
      },
      "EHttpLimitExceeded");
}

TEST_F(HostileServerTest, ChunkAnnouncingMoreThanTheLimit) {
  ExpectClosedAfter(
      [](PeerConnection& peer) {
        // The announced chunk size is larger than int64 can hold and must raise
        // EHttpLimitExceeded.
        peer.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7fffffffffffffffff\r\n");
      },
      "EHttpLimitExceeded");
}

TEST_F(HostileServerTest, ContentLengthAboveTheLimit) {
  // 300000000 exceeds the default 256 MiB (268435456), so the announced length alone raises, with
  // no body sent.
  ExpectClosedAfter([](PeerConnection& peer) { peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 300000000\r\n\r\n"); },
                    "EHttpLimitExceeded");
}

TEST_F(HostileServerTest, BodyThatNeverEnds) {
  ExpectClosedAfter(
      [](PeerConnection& peer) {
        // No length and no chunking: the body runs to close, and the 1 MiB MaxBodySize passed
        // below stops it.
        peer.Send("HTTP/1.1 200 OK\r\n\r\n");
        const std::string chunk(1 << 16, 'b');
        while (peer.Send(chunk)) {
        }
      },
      "EHttpLimitExceeded", 1 << 20);
}

TEST_F(HostileServerTest, ChunksThatNeverEnd) {
  ExpectClosedAfter(
      [](PeerConnection& peer) {
        peer.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        // Each 64 KiB chunk (hex 10000) is under the limit; only their total passes 1 MiB.
        const std::string chunk = "10000\r\n" + std::string(0x10000, 'c') + "\r\n";
        while (peer.Send(chunk)) {
        }
      },
      "EHttpLimitExceeded", 1 << 20);
}

TEST_F(HostileServerTest, EndlessInterimResponses) {
  ExpectClosedAfter(
      [](PeerConnection& peer) {
        // An endless stream of 100 Continue replies must hit a limit instead of being skipped
        // forever.
        const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
        while (peer.Send(interim)) {
        }
      },
      "EHttpLimitExceeded");
}

}  // namespace
}  // namespace tarnvex::net
