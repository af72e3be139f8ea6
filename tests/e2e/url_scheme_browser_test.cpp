// Where "openurl" and action 4 really send the first page, against a real
// headless Chromium: a URL that names its scheme goes as it is, in any case;
// what a user types into an address bar gets "http://".
#include <gtest/gtest.h>

#include <optional>

#include "json/json_document.h"
#include "tests/support/browser.h"
#include "tests/support/run_program.h"

namespace tarnvex::testing {
namespace {

struct SchemeCase {
  std::string args;
  std::string sent;    // what the browser is sent
  std::string listed;  // the first page's URL afterwards, as the browser lists it
};

class UrlScheme : public ::testing::Test {
 protected:
  UrlScheme() {
    site_.Add("/start.html", "<!doctype html><title>Start</title>");
    site_.Add("/target.html", "<!doctype html><title>Target</title>");
  }

  std::string FirstUrl() const {
    const std::optional<Target> page = browser_.FirstPage();
    return page ? page->url : "";
  }

  // The first page at the start page, so that each case shows a move.
  void ToStart() {
    const std::string start = site_.Url("/start.html");
    RunRequest(dir_, Request(4, browser_.port(), ",\"args\":" + JsonQuote(start)));
    ASSERT_TRUE(WaitUntil([&] { return FirstUrl() == start; })) << browser_.ListTargets();
  }

  std::vector<SchemeCase> Cases() const {
    const std::string port = std::to_string(site_.port());
    const std::string target = "127.0.0.1:" + port + "/target.html";
    return {
        {"HTTP://" + target, "HTTP://" + target, "http://" + target},
        {target, "http://" + target, "http://" + target},
        {"localhost:" + port + "/target.html", "http://localhost:" + port + "/target.html",
         "http://localhost:" + port + "/target.html"},
        {"about:blank", "about:blank", "about:blank"},
        {"data:text/html,hello", "data:text/html,hello", "data:text/html,hello"},
    };
  }

  Browser browser_;
  FixtureServer site_;
  TempDir dir_;
};

TEST_F(UrlScheme, NavigateSendsANamedSchemeUnchangedAndPrefixesTheRest) {
  for (const SchemeCase& c : Cases()) {
    ToStart();
    RunRequest(dir_, Request(4, browser_.port(), ",\"args\":" + JsonQuote(c.args)));
    EXPECT_TRUE(WaitUntil([&] { return FirstUrl() == c.listed; }, 5000)) << c.args << ": " << FirstUrl();
  }
}

TEST_F(UrlScheme, OpenUrlSendsANamedSchemeUnchangedAndPrefixesTheRest) {
  for (const SchemeCase& c : Cases()) {
    ToStart();
    const ProgramRun run = RunRequest(dir_, Request(1, browser_.port(),
                                                    ",\"function\":\"openurl\",\"chrome\":\"/usr/bin/chromium\","
                                                    "\"args\":" +
                                                        JsonQuote(c.args)));
    ASSERT_TRUE(run.response) << c.args;
    json::TJsonObject response;
    response.FromUtf8JSON(*run.response);
    EXPECT_EQ(response.GetString("value"), c.sent) << c.args;
    EXPECT_TRUE(WaitUntil([&] { return FirstUrl() == c.listed; }, 5000)) << c.args << ": " << FirstUrl();
  }
}

}  // namespace
}  // namespace tarnvex::testing
