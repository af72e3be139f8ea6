// The WebDriver client against the real chromedriver, attached through
// debuggerAddress to a headless Chromium that the harness started.
#include <gtest/gtest.h>

#include <memory>

#include "image/bitmap.h"
#include "json/json_document.h"
#include "platform/files.h"
#include "tests/support/browser.h"
#include "tests/support/process.h"
#include "webdriver/chrome_driver.h"

namespace tarnvex::webdriver {
namespace {

using tarnvex::testing::Browser;
using tarnvex::testing::FixtureServer;
using tarnvex::testing::FreePort;
using tarnvex::testing::ProcessAlive;
using tarnvex::testing::TempDir;
using tarnvex::testing::WaitUntil;

// #red is placed at 20,30 with a solid 50 by 40 red box for the screenshot test; the page has
// exactly two <a> elements, both of class "link", and one element with id "para", which the counts
// in FindsElementsByEveryStrategy rely on.
constexpr const char* kMainPage = R"(<!doctype html>
<html><head><title>main</title>
<style>body{margin:0} #red{position:absolute;left:20px;top:30px;width:50px;height:40px;background:rgb(255,0,0)}</style>
</head><body>
<div id="red"></div>
<div style="position:absolute;top:100px">
<p id="para" class="note">para</p>
<input id="box" name="q" type="text">
<textarea id="area"></textarea>
<button id="go" onclick="document.title='clicked'">go</button>
<a href="#one" class="link">first link</a> <a href="#two" class="link">second link</a>
<iframe id="frame" name="framename" src="/frame.html" width="200" height="100"></iframe>
</div>
</body></html>)";

// #inner exists only inside the frame, so whether it can be found shows which frame is current.
constexpr const char* kFramePage = R"(<!doctype html><html><body><p id="inner">inside</p></body></html>)";

// One browser and one fixture site for the whole suite; a fresh chromedriver
// and session for every test.
class ChromeDriverTest : public ::testing::Test {
 protected:
  // Both are created once and shared by every test; TearDownTestSuite deletes the browser before
  // the fixture server.
  static void SetUpTestSuite() {
    fixtures_ = new FixtureServer();
    fixtures_->Add("/main.html", kMainPage);
    fixtures_->Add("/frame.html", kFramePage);
    fixtures_->Add("/second.html", "<!doctype html><title>second</title><p id='s'>second</p>");
    browser_ = new Browser();
  }
  static void TearDownTestSuite() {
    delete browser_;
    delete fixtures_;
  }

  // The driver's pid is kept before any assertion can end SetUp, so TearDown can check that the
  // process is gone. The session attaches through debuggerAddress to the suite's running browser,
  // and each test starts on the first page with main.html loaded.
  void SetUp() override {
    driver_->SetPort(FreePort());
    driver_->StartDriver("/usr/bin/chromedriver", "");
    driver_pid_ = static_cast<pid_t>(driver_->GetDriverPID());
    ASSERT_GT(driver_pid_, 0);
    ASSERT_TRUE(driver_->WaitForServer(10000));
    const std::string session =
        driver_->NewSession("\"debuggerAddress\":\"127.0.0.1:" + std::to_string(browser_->port()) + "\"");
    ASSERT_FALSE(session.empty()) << driver_->ErrorMessage();
    ASSERT_TRUE(driver_->W3C());
    ASSERT_EQ(driver_->SessionID(), session);
    driver_->SwitchToTab(FirstPageId());
    ASSERT_FALSE(driver_->HasError()) << driver_->ErrorMessage();
    driver_->GetURL(fixtures_->Url("/main.html"), true);
    ASSERT_FALSE(driver_->HasError()) << driver_->ErrorMessage();
  }

  void TearDown() override {
    // Destroying the driver must end chromedriver but not the shared browser, which later tests
    // still use.
    driver_.reset();
    EXPECT_FALSE(ProcessAlive(driver_pid_)) << "chromedriver left behind";
    EXPECT_TRUE(ProcessAlive(browser_->pid())) << "the browser must keep running";
  }

  // The DevTools id of the first page in /json/list.
  static std::string FirstPageId() {
    const std::optional<testing::Target> page = browser_->FirstPage();
    // An empty id when /json/list shows no page.
    return page ? page->id : "";
  }

  // "[]" is the script's empty argument list.
  std::string Script(const std::string& script) { return driver_->ExecuteScript(script, "[]"); }

  static FixtureServer* fixtures_;
  static Browser* browser_;
  // gtest builds a new fixture for each test, so each test gets a fresh driver.
  std::unique_ptr<TChromeDriver> driver_ = std::make_unique<TChromeDriver>();
  pid_t driver_pid_ = 0;
};

FixtureServer* ChromeDriverTest::fixtures_ = nullptr;
Browser* ChromeDriverTest::browser_ = nullptr;

TEST_F(ChromeDriverTest, SwitchesTabsNavigatesRefreshesAndReadsTheSource) {
  json::TJsonObject tab;
  tab.FromJSON(std::string_view(browser_->NewTab(fixtures_->Url("/second.html"))));
  const std::string second_id = tab.GetString("id");
  ASSERT_FALSE(second_id.empty());
  // The first hit on /second.html shows the new tab has requested its page before the driver
  // switches to it.
  ASSERT_TRUE(WaitUntil([&] { return fixtures_->Hits("/second.html") > 0; }));
  driver_->SwitchToTab(second_id);
  ASSERT_FALSE(driver_->HasError()) << driver_->ErrorMessage();
  EXPECT_EQ(driver_->GetCurUrl(), fixtures_->Url("/second.html"));
  EXPECT_NE(driver_->GetDocument().find("<p id=\"s\">second</p>"), std::string::npos);

  driver_->GetURL(fixtures_->Url("/main.html"), false);
  EXPECT_FALSE(driver_->HasError()) << driver_->ErrorMessage();
  EXPECT_NE(driver_->GetDocument().find("first link"), std::string::npos);
  // Hits are read after the navigation, so a refresh must add exactly one.
  const int hits = fixtures_->Hits("/main.html");
  driver_->Refresh("");
  EXPECT_FALSE(driver_->HasError()) << driver_->ErrorMessage();
  EXPECT_EQ(fixtures_->Hits("/main.html"), hits + 1);
  // Closes the tab this test opened.
  driver_->CloseWindow("");
}

TEST_F(ChromeDriverTest, FindsElementsByEveryStrategy) {
  struct Case {
    std::string strategy;
    std::string value;
  };
  // Each strategy matches at least one element of kMainPage: "q" is the input's name and "note" is
  // the paragraph's class.
  const Case cases[] = {
      {"id", "para"},
      {"name", "q"},
      {"tag name", "textarea"},
      {"class name", "note"},
      {"link text", "second link"},
      {"xpath", "//p[@id='para']"},
      {"css selector", "#box"},
  };
  for (const Case& c : cases) {
    const TWebElement element = driver_->FindElement(c.strategy, c.value);
    EXPECT_FALSE(element.IsEmpty()) << c.strategy << ": " << driver_->ErrorMessage();
    EXPECT_FALSE(element.ElementID().empty()) << c.strategy;
  }
  // A missing element gives an empty TWebElement, and chromedriver's "no such element" error
  // reaches ErrorMessage.
  EXPECT_TRUE(driver_->FindElementByID("missing").IsEmpty());
  EXPECT_NE(driver_->ErrorMessage().find("no such element"), std::string::npos) << driver_->ErrorMessage();

  // The frame's document is not searched, so only the two links in kMainPage are counted.
  EXPECT_EQ(driver_->FindElementsByClassName("link").Count(), 2) << driver_->ErrorMessage();
  EXPECT_EQ(driver_->FindElementsByTag("a").Count(), 2) << driver_->ErrorMessage();
  EXPECT_EQ(driver_->FindElementsByLinkText("first link").Count(), 1) << driver_->ErrorMessage();
  EXPECT_EQ(driver_->FindElementsByXPath("//a").Count(), 2) << driver_->ErrorMessage();
  EXPECT_EQ(driver_->FindElementsByID("para").Count(), 1) << driver_->ErrorMessage();
  // Items is zero-based: index 1 is the second link, whose href is "#two".
  const TWebElement link = driver_->FindElementsByXPath("//a").Items(1);
  EXPECT_EQ(link.AttributeValue("href"), "#two");
  EXPECT_EQ(link.PropertyValue("text"), "second link");
}

TEST_F(ChromeDriverTest, ClickChangesThePage) {
  driver_->FindElementByID("go").Click();
  EXPECT_FALSE(driver_->HasError()) << driver_->ErrorMessage();
  EXPECT_EQ(Script("return document.title"), "clicked");
}

TEST_F(ChromeDriverTest, SendKeysTypesAccentsEmojiAndEnter) {
  const TWebElement box = driver_->FindElementByID("box");
  // The text mixes a two-byte accent, an emoji outside the Basic Multilingual Plane, a slash and a
  // double quote.
  driver_->SendKeys(box.ElementID(), "aé😀/\"z");
  EXPECT_FALSE(driver_->HasError()) << driver_->ErrorMessage();
  EXPECT_EQ(Script("return document.getElementById('box').value"), "aé😀/\"z");

  TWebElement area = driver_->FindElementByID("area");
  // The expected "x\n中" shows that "\x13" reaches the textarea as a line break.
  for (const char* key : {"x", "\x13", "中"}) area.SendKey(key);
  EXPECT_EQ(Script("return document.getElementById('area').value"), "x\n中");
  area.Clear();
  EXPECT_EQ(Script("return document.getElementById('area').value"), "");

  driver_->FindElementByID("box").Click();
  // The click gives focus to #box, so it becomes the active element.
  EXPECT_EQ(driver_->SwitchToActive_element().ElementID(), box.ElementID());
}

TEST_F(ChromeDriverTest, EntersAndLeavesFrames) {
  EXPECT_TRUE(driver_->FindElementByID("inner").IsEmpty());
  // The same iframe is named by its id, its tag, its name and an XPath; after each one, "" returns
  // to the top document.
  for (const char* locator : {"frame", "iframe", "framename", "//iframe"}) {
    driver_->SwitchToFrame(locator, false);
    EXPECT_FALSE(driver_->FindElementByID("inner").IsEmpty()) << locator << ": " << driver_->ErrorMessage();
    driver_->SwitchToFrame("", false);
    EXPECT_FALSE(driver_->HasError()) << driver_->ErrorMessage();
    EXPECT_TRUE(driver_->FindElementByID("inner").IsEmpty()) << locator;
  }
  // Here the frame is given by the element id that FindElementByTag returned, with true as the
  // second argument.
  driver_->SwitchToFrame(driver_->FindElementByTag("iframe").ElementID(), true);
  EXPECT_FALSE(driver_->HasError()) << driver_->ErrorMessage();
  EXPECT_EQ(Script("return document.getElementById('inner').textContent"), "inside");
  driver_->SwitchToParentFrame();
  // The parent of the frame is the main page, where #para is found again.
  EXPECT_FALSE(driver_->FindElementByID("para").IsEmpty());
}

TEST_F(ChromeDriverTest, AddsReadsAndDeletesCookies) {
  // The browser, and so its cookies, is shared by every test, so the test starts from an empty
  // jar.
  driver_->DeleteAllCookie();
  driver_->AddCookie("k1", "v1");
  EXPECT_FALSE(driver_->HasError()) << driver_->ErrorMessage();
  driver_->AddCookie("k2", "v2");
  EXPECT_EQ(driver_->GetCookieByName("k1"), "v1");
  const std::string all = driver_->GetAllCookie();
  // GetAllCookie is expected to hold each cookie as "name=value".
  EXPECT_NE(all.find("k1=v1"), std::string::npos) << all;
  EXPECT_NE(all.find("k2=v2"), std::string::npos) << all;
  driver_->DeleteCookie("k1");
  EXPECT_EQ(driver_->GetCookieByName("k1"), "");
  EXPECT_EQ(driver_->GetCookieByName("k2"), "v2");
  // The name reaches the server whole: "#" must not cut it to "a".
  driver_->AddCookie("a", "1");
  // "a" exists first, so a name cut at "#" would read or delete "a" instead; the final check shows
  // "a" is untouched.
  driver_->AddCookie("a#b", "2");
  EXPECT_EQ(driver_->GetCookieByName("a#b"), "2");
  driver_->DeleteCookie("a#b");
  EXPECT_EQ(driver_->GetCookieByName("a#b"), "");
  EXPECT_EQ(driver_->GetCookieByName("a"), "1");
  driver_->DeleteAllCookie();
  EXPECT_EQ(driver_->GetAllCookie(), "");
}

TEST_F(ChromeDriverTest, PageAndElementScreenshots) {
  TempDir dir;
  const std::string file = dir.File("page.png");
  driver_->ScreenShot(file);
  const std::string png = files::ReadAllBytes(file);
  // A PNG's width and height lie at bytes 16 to 23 (an 8-byte signature, then the IHDR chunk's
  // length and type), so at least 24 bytes must be present.
  ASSERT_GT(png.size(), 24u);
  // Reads a big-endian 32-bit value: bytes 00 00 03 20 give 800.
  auto be32 = [&](size_t at) {
    return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
           (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
  };
  // A page screenshot has the viewport's size in device pixels, for example 800 CSS pixels at
  // ratio 1 give "800"; the script returns a string so both sides are compared as text.
  EXPECT_EQ(std::to_string(be32(16)), Script("return String(Math.round(window.innerWidth * devicePixelRatio))"));
  EXPECT_EQ(std::to_string(be32(20)), Script("return String(Math.round(window.innerHeight * devicePixelRatio))"));

  TWebElement red = driver_->FindElementByID("red");
  TBitmap bmp;
  red.ScreenShot(bmp);
  ASSERT_EQ(bmp.Width(), 50);
  ASSERT_EQ(bmp.Height(), 40);
  // Pixels (0,0) and (49,39) are the first and last of the 50 by 40 crop, so both ends of it lie
  // inside #red.
  EXPECT_EQ(bmp.Pixel(0, 0), (TBitmap::Rgb{255, 0, 0}));
  EXPECT_EQ(bmp.Pixel(49, 39), (TBitmap::Rgb{255, 0, 0}));
  TBitmap own;
  // ScreenShot2 is checked at the box's centre, (25,20).
  red.ScreenShot2(own);
  EXPECT_EQ(own.Width(), 50);
  EXPECT_EQ(own.Pixel(25, 20), (TBitmap::Rgb{255, 0, 0}));
}

TEST_F(ChromeDriverTest, TerminatingTheServerLeavesTheBrowserRunning) {
  // Only chromedriver ends: the browser keeps the tab showing main.html, and any later request
  // yields "" with "http request error".
  driver_->TerminateWebDriver();
  EXPECT_FALSE(driver_->DriverIsRunning());
  EXPECT_FALSE(ProcessAlive(driver_pid_));
  EXPECT_TRUE(ProcessAlive(browser_->pid()));
  EXPECT_NE(browser_->ListTargets().find(fixtures_->Url("/main.html")), std::string::npos);
  EXPECT_EQ(driver_->GetDocument(), "");
  EXPECT_EQ(driver_->ErrorMessage(), "http request error");
}

}  // namespace
}  // namespace tarnvex::webdriver
