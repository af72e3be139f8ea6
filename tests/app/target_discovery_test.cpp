/*
 * Tests target discovery against a FakeHttpServer whose callback receives each request head and
 * returns a scripted reply, so each case controls the exact bytes parsed and can inspect the heads
 * sent. Parameterized suites cover the first-page scan over many list replies and the splitting of
 * WebSocket URLs. Plain tests cover the request head, opening a tab with PUT, a port with no
 * server, and how many requests HttpGetWithRetry makes. Outputs start as "stale" or sentinel
 * values, so each case shows whether a helper clears or keeps them.
 */
#include "app/target_discovery.h"

#include <gtest/gtest.h>

#include "tests/support/case_name.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/scripted_server.h"

namespace tarnvex::app {
namespace {

using tarnvex::testing::FakeHttpServer;
using tarnvex::testing::HttpOk;
using tarnvex::testing::RequestLine;
using Reply = tarnvex::testing::HttpScriptReply;

// Two page entries with different ids; B is what a scan finds after a skipped entry and what a new
// tab returns.
const std::string kPageA = R"({"id":"A","type":"page","webSocketDebuggerUrl":"ws://127.0.0.1:9222/devtools/page/A"})";
const std::string kPageB = R"({"id":"B","type":"page","webSocketDebuggerUrl":"ws://127.0.0.1:9222/devtools/page/B"})";

struct ListCase {
  const char* name;
  std::string reply;   // whole HTTP response
  const char* id;      // FindFirstPageId
  const char* ws_url;  // FindFirstPageWsUrl
};

class FirstPageTest : public ::testing::TestWithParam<ListCase> {};

// The callback checks that both helpers ask for the list with a plain GET.
TEST_P(FirstPageTest, FindsTheFirstPage) {
  FakeHttpServer server([&](const std::string& head, int) {
    EXPECT_EQ(RequestLine(head), "GET /json/list HTTP/1.1");
    return Reply{GetParam().reply};
  });
  // Pre-filled, so cases expecting "" prove that finding nothing clears the output.
  std::string id = "stale", ws_url = "stale";
  FindFirstPageId(server.port(), id);
  FindFirstPageWsUrl(server.port(), ws_url);
  EXPECT_EQ(id, GetParam().id);
  EXPECT_EQ(ws_url, GetParam().ws_url);
}

// Taken together: the first entry whose type is exactly "page" and whose id is non-empty wins, and
// the match is case-sensitive. Its missing WebSocket URL still gives "" rather than the next page.
// Anything but a JSON array, or a non-200 status, gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Lists, FirstPageTest,
    ::testing::Values(
        ListCase{"OnlyPage", HttpOk("[" + kPageA + "]"), "A", "ws://127.0.0.1:9222/devtools/page/A"},
        ListCase{"NonPageFirst",
                 HttpOk(R"([{"id":"W","type":"service_worker","webSocketDebuggerUrl":"ws://x/w"},)" + kPageB + "]"),
                 "B", "ws://127.0.0.1:9222/devtools/page/B"},
        // The first page decides even without a WebSocket address.
        ListCase{"PageWithoutWsUrl", HttpOk(R"([{"id":"A","type":"page"},)" + kPageB + "]"), "A", ""},
        ListCase{"TypeInOtherLetterCase", HttpOk(R"([{"id":"A","type":"Page","webSocketDebuggerUrl":"ws://x/a"}])"), "",
                 ""},
        ListCase{"PageWithEmptyId",
                 HttpOk(R"([{"id":"","type":"page","webSocketDebuggerUrl":"ws://x/a"},)" + kPageB + "]"), "B",
                 "ws://127.0.0.1:9222/devtools/page/B"},
        ListCase{"EmptyArray", HttpOk("[]"), "", ""}, ListCase{"EmptyBody", HttpOk(""), "", ""},
        ListCase{"NotJson", HttpOk("<html>nope</html>"), "", ""}, ListCase{"ObjectNotArray", HttpOk(kPageA), "", ""},
        // An entry that is no object ends the scan, even before a page.
        ListCase{"StringEntryFirst", HttpOk("[\"x\"," + kPageA + "]"), "", ""},
        ListCase{"NullEntryFirst", HttpOk("[null," + kPageA + "]"), "", ""},
        ListCase{"NotFoundWithAPageInItsBody",
                 "HTTP/1.1 404 Not Found\r\nContent-Length: " + std::to_string(kPageA.size() + 2) + "\r\n\r\n[" +
                     kPageA + "]",
                 "", ""}),
    testing::CaseName());

TEST(TargetDiscoveryTest, RequestHeadCarriesTheDiscoveryUserAgent) {
  FakeHttpServer server([](const std::string&, int) { return Reply{HttpOk("[" + kPageA + "]")}; });
  std::string id;
  FindFirstPageId(server.port(), id);
  // Byte for byte: request line, Host with the server's port, a fixed Accept list, the discovery
  // user agent and the blank line, with no other header.
  EXPECT_EQ(server.Head(0), "GET /json/list HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                                "\r\nAccept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
                                "User-Agent: " +
                                DiscoveryUserAgent + "\r\n\r\n");
}

TEST(TargetDiscoveryTest, NewTabIsOpenedWithPut) {
  FakeHttpServer server([](const std::string& head, int) {
    // Any other method gets 405, so the expected URL can only come from a PUT.
    if (RequestLine(head) != "PUT /json/new HTTP/1.1")
      return Reply{"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n"};
    return Reply{HttpOk(kPageB)};
  });
  std::string ws_url = "stale";
  OpenNewTabWsUrl(server.port(), ws_url);
  EXPECT_EQ(ws_url, "ws://127.0.0.1:9222/devtools/page/B");
  // The PUT carries an explicit zero Content-Length.
  EXPECT_NE(server.Head(0).find("\r\nContent-Length: 0\r\n"), std::string::npos);
}

TEST(TargetDiscoveryTest, NewTabThatIsNoPageGivesNothing) {
  // A wrong type, a missing id, an array and non-JSON: each must clear the stale output.
  for (const std::string& body : {std::string(R"({"id":"B","type":"other","webSocketDebuggerUrl":"ws://x"})"),
                                  std::string(R"({"type":"page","webSocketDebuggerUrl":"ws://x"})"), std::string("[1]"),
                                  std::string("garbage")}) {
    FakeHttpServer server([&](const std::string&, int) { return Reply{HttpOk(body)}; });
    std::string ws_url = "stale";
    OpenNewTabWsUrl(server.port(), ws_url);
    EXPECT_EQ(ws_url, "") << body;
  }
}

TEST(TargetDiscoveryTest, BrowserNotListeningGivesNothing) {
  int port = 0;
  {
    // Destroyed at the block's end, so the helpers connect to a port whose server is gone.
    tarnvex::testing::ScriptedServer gone([](tarnvex::testing::PeerConnection&) {});
    port = gone.port();
  }
  std::string id = "stale", ws_url = "stale", new_tab = "stale";
  FindFirstPageId(port, id);
  FindFirstPageWsUrl(port, ws_url);
  OpenNewTabWsUrl(port, new_tab);
  // The concatenation is empty only if all three outputs were cleared.
  EXPECT_EQ(id + ws_url + new_tab, "");
}

TEST(HttpGetWithRetryTest, NoAttemptsMakeNoRequest) {
  FakeHttpServer server([](const std::string&, int) { return Reply{HttpOk("x")}; });
  std::string reply = "stale";
  // Zero attempts return false without opening a connection.
  EXPECT_FALSE(HttpGetWithRetry(server.Url("/"), reply, 0, "", 1000));
  EXPECT_EQ(server.connections(), 0);
}

TEST(HttpGetWithRetryTest, OutcomesByReply) {
  struct Case {
    const char* name;
    std::string reply;
    int attempts;
    bool result;
    const char* text;
    size_t requests;
  };
  // Traced: 200 "data" ends at once with true. A 202 with a body also ends after one request, but
  // returns false and keeps the text. An empty 200 is asked 3 times, and a 500 twice, clearing the
  // reply to "".
  const Case cases[] = {
      {"Ok", HttpOk("data"), 3, true, "data", 1},
      // A non-empty reply ends the attempts, whatever its status.
      {"NonOkStatus", "HTTP/1.1 202 Accepted\r\nContent-Length: 4\r\n\r\ndata", 3, false, "data", 1},
      // An empty reply is tried again, an error status too.
      {"EmptyReply", HttpOk(""), 3, false, "", 3},
      {"ErrorStatus", "HTTP/1.1 500 Boom\r\nContent-Length: 4\r\n\r\nboom", 2, false, "", 2},
  };
  for (const Case& c : cases) {
    FakeHttpServer server([&](const std::string&, int) { return Reply{c.reply}; });
    std::string reply = "stale";
    EXPECT_EQ(HttpGetWithRetry(server.Url("/json/list"), reply, c.attempts, "", 5000), c.result) << c.name;
    EXPECT_EQ(reply, c.text) << c.name;
    EXPECT_EQ(server.Requests().size(), c.requests) << c.name;
  }
}

TEST(HttpGetWithRetryTest, RefererIsSentWhenGiven) {
  FakeHttpServer server([](const std::string&, int) { return Reply{HttpOk("x")}; });
  std::string reply;
  EXPECT_TRUE(HttpGetWithRetry(server.Url("/json/list"), reply, 1, "http://ref/", 5000));
  // The Referer header comes directly before User-Agent.
  EXPECT_NE(server.Head(0).find("\r\nReferer: http://ref/\r\nUser-Agent: "), std::string::npos);
}

TEST(HttpGetWithRetryTest, SilentServerIsRetriedAndGivesFalse) {
  FakeHttpServer server([](const std::string&, int) { return Reply{}; });
  std::string reply = "stale";
  // The server never answers, so each of the 2 attempts ends without a reply: 2 requests, false,
  // and the stale reply cleared.
  EXPECT_FALSE(HttpGetWithRetry(server.Url("/json/list"), reply, 2, "", 200));
  EXPECT_EQ(reply, "");
  EXPECT_EQ(server.Requests().size(), 2u);
}

struct SplitCase {
  const char* url;
  const char* host;
  const char* path;
  int port;
};

class SplitWsUrlTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitWsUrlTest, SplitsHostPathAndPort) {
  // Sentinels, so the empty-URL case can show the outputs untouched.
  std::string host = "old-host", path = "old-path";
  int port = -1;
  SplitWsUrl(GetParam().url, host, path, port);
  EXPECT_EQ(host, GetParam().host);
  EXPECT_EQ(path, GetParam().path);
  EXPECT_EQ(port, GetParam().port);
}

// From the cases: the scheme matches in any letter case and the path defaults to "/". A missing,
// empty or non-numeric port gives 80, even for wss or https, and a URL without a scheme is split
// as well. An unknown scheme stays in place, so "ftp" becomes the host and everything from the
// first slash becomes the path.
INSTANTIATE_TEST_SUITE_P(
    Urls, SplitWsUrlTest,
    ::testing::Values(SplitCase{"ws://127.0.0.1:9222/devtools/page/ABC", "127.0.0.1", "/devtools/page/ABC", 9222},
                      SplitCase{"HTTPS://example.com", "example.com", "/", 80},
                      SplitCase{"wss://h:443/p?q=1", "h", "/p?q=1", 443}, SplitCase{"ws://h:notaport/x", "h", "/x", 80},
                      SplitCase{"ws://h:/x", "h", "/x", 80}, SplitCase{"ws://h:92a/x", "h", "/x", 80},
                      SplitCase{"127.0.0.1:9222/devtools/page/X", "127.0.0.1", "/devtools/page/X", 9222},
                      SplitCase{"ftp://h:21/x", "ftp", "//h:21/x", 80},
                      // Empty: the outputs keep what they held.
                      SplitCase{"", "old-host", "old-path", -1}),
    testing::CaseNamedBy<&SplitCase::url>());

}  // namespace
}  // namespace tarnvex::app
