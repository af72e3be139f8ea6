// Each action run once by the AddressSanitizer build of the program with
// leak detection on: the program checks for leaks just before it ends the
// process (the usual check at exit is skipped by its _Exit), so a leak shows
// as LeakSanitizer's report and a non-zero exit code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "json/json_document.h"
#include "tests/support/browser.h"
#include "tests/support/case_name.h"
#include "tests/support/ci.h"
#include "tests/support/process.h"
#include "tests/support/run_program.h"

namespace tarnvex::testing {
namespace {

// TARNVEX_ASAN_BINARY, or the ASan build that scripts/build.sh address makes.
std::string SanitizerBinary() {
  const char* chosen = std::getenv("TARNVEX_ASAN_BINARY");
  return chosen ? chosen : TARNVEX_SOURCE_DIR "/build-asan/app/TarnvexApi";
}

struct LeakCase {
  const char* name;
  int api;
  std::string members;         // "@PAGE@" stands for the first page's id
  const char* expected_value;  // null: not checked
};

class LeakRunTest : public ::testing::TestWithParam<LeakCase> {
 protected:
  // Every run leaves the browser as it found it (about:blank, one page).
  static void SetUpTestSuite() { browser_ = std::make_unique<Browser>(); }
  static void TearDownTestSuite() { browser_.reset(); }
  static std::unique_ptr<Browser> browser_;
};

std::unique_ptr<Browser> LeakRunTest::browser_;

TEST_P(LeakRunTest, RunIsCleanUnderLeakSanitizer) {
  const LeakCase& c = GetParam();
  if (!PathExists(SanitizerBinary())) TARNVEX_CANNOT_RUN("no ASan build at " + SanitizerBinary());
  std::string members = c.members;
  if (const size_t at = members.find("@PAGE@"); at != std::string::npos) {
    const std::optional<Target> page = browser_->FirstPage();
    ASSERT_TRUE(page) << browser_->ListTargets();
    members.replace(at, 6, page->id);
  }
  TempDir dir;
  RunOptions options;
  options.command = {SanitizerBinary()};
  options.environment = {"ASAN_OPTIONS=detect_leaks=1:exitcode=23", "UBSAN_OPTIONS=print_stacktrace=1"};
  options.deadline_ms = 90000;
  const ProgramRun run = RunRequest(dir, Request(c.api, browser_->port(), members), options);
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_EQ(run.errors.find("LeakSanitizer"), std::string::npos) << run.errors;
  EXPECT_EQ(run.errors.find("runtime error"), std::string::npos) << run.errors;
  ASSERT_TRUE(run.response);
  if (c.expected_value) {
    json::TJsonObject document;
    document.FromUtf8JSON(*run.response);
    EXPECT_EQ(document.GetString("value"), c.expected_value) << *run.response;
  }
}

INSTANTIATE_TEST_SUITE_P(Actions, LeakRunTest,
                         ::testing::Values(LeakCase{"WebDriverSource", 1,
                                                    R"(,"function":"source","chrome":"/usr/bin/chromium")",
                                                    "<html><head></head><body></body></html>"},
                                           LeakCase{"Evaluate", 2, R"(,"args":"1+1")", "2"},
                                           LeakCase{"PageState", 3, "", nullptr},
                                           LeakCase{"Navigate", 4, R"(,"args":"about:blank")", ""},
                                           LeakCase{"BringToFront", 5, R"(,"args":"@PAGE@")", "p"}),
                         CaseName());

}  // namespace
}  // namespace tarnvex::testing
