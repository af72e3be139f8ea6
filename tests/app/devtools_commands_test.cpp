// The texts the DevTools workers build: commands, URLs and tab addresses.
#include <gtest/gtest.h>

#include "app/action4_open_url_thread.h"
#include "app/action5_bring_to_front_thread.h"
#include "app/devtools_socket.h"
#include "app/url_default_scheme.h"

namespace tarnvex::app {
namespace {

TEST(DevToolsCommand, EscapesTheParameterAsAJsonString) {
  EXPECT_EQ(DevToolsCommand(1, "Runtime.evaluate", "expression", "1+1"),
            R"({"id":1,"method":"Runtime.evaluate","params":{"expression":"1+1"}})");
  EXPECT_EQ(DevToolsCommand(1, "Page.navigate", "url", "a\"b\\c\nd/é"),
            R"({"id":1,"method":"Page.navigate","params":{"url":"a\"b\\c\nd/é"}})");
}

TEST(WithDefaultScheme, KeepsANamedSchemeAndPrefixesEverythingElse) {
  const std::pair<std::string, std::string> cases[] = {
      // Named schemes, any case, are sent as they are.
      {"https://x/", "https://x/"},
      {"HTTPS://host/", "HTTPS://host/"},
      {"Ftp://h/f", "Ftp://h/f"},
      {"chrome-extension://id/p.html", "chrome-extension://id/p.html"},
      {"file:///tmp/a", "file:///tmp/a"},
      {"about:blank", "about:blank"},
      {"ABOUT:blank", "ABOUT:blank"},
      {"data:text/html,<b>x</b>", "data:text/html,<b>x</b>"},
      {"javascript:void(0)", "javascript:void(0)"},
      {"blob:https://a/1", "blob:https://a/1"},
      {"chrome:version", "chrome:version"},
      {"view-source:https://a/", "view-source:https://a/"},
      {"mailto:a@b.c", "mailto:a@b.c"},
      // What a user types into an address bar gets http://.
      {"example.com", "http://example.com"},
      {"httpbin.invalid/x", "http://httpbin.invalid/x"},
      {"localhost:8080", "http://localhost:8080"},
      {"127.0.0.1:8080/a.html", "http://127.0.0.1:8080/a.html"},
      {"h/q?next=http://x", "http://h/q?next=http://x"},
      {"1http://x", "http://1http://x"},
      {"", "http://"},
  };
  // Streaming the input names the failing case in the message.
  for (const auto& [url, expected] : cases) EXPECT_EQ(WithDefaultScheme(url), expected) << url;
}

// TabAddress keeps the scheme, host and port of the first page's WebSocket URL and puts the id
// after /devtools/page/. The id is percent-encoded, so "/" becomes %2F, a blank %20, CR LF %0D%0A
// and ":" %3A.
TEST(TabAddress, AimsAtTheTabOnTheFirstPagesHostAndPort) {
  const std::string first = "ws://127.0.0.1:9222/devtools/page/FIRST";
  const std::pair<std::string, std::string> cases[] = {
      {"ABCDEF0123", "ws://127.0.0.1:9222/devtools/page/ABCDEF0123"},
      // An id cannot leave its path segment or reach the request head.
      {"../browser/x", "ws://127.0.0.1:9222/devtools/page/..%2Fbrowser%2Fx"},
      {"a b\r\nHost: evil", "ws://127.0.0.1:9222/devtools/page/a%20b%0D%0AHost%3A%20evil"},
  };
  for (const auto& [id, expected] : cases) EXPECT_EQ(TabAddress(first, id), expected) << id;
  // A first address without a port gets ":80" written out.
  EXPECT_EQ(TabAddress("ws://localhost/devtools/page/X", "Y"), "ws://localhost:80/devtools/page/Y");
}

}  // namespace
}  // namespace tarnvex::app
