// The program body run as a process, as the manager runs it, on temporary
// request files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/support/case_name.h"
#include "tests/support/run_program.h"

namespace tarnvex::testing {
namespace {

struct PortZeroCase {
  std::string name;
  std::string request;
  std::optional<std::string> response;
};

class PortZero : public ::testing::TestWithParam<PortZeroCase> {};

// With port 0 every worker stops after its early steps, so the response file
// shows exactly what each action writes first.
TEST_P(PortZero, WritesTheFirstResponseByteForByte) {
  TempDir dir;
  const ProgramRun run = RunRequest(dir, GetParam().request);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_FALSE(PathExists(dir.File("request.json")));
  EXPECT_EQ(run.response, GetParam().response);
}

INSTANTIATE_TEST_SUITE_P(
    EveryAction, PortZero,
    ::testing::Values(
        PortZeroCase{"WebDriver", R"({"api":1,"profileId":"p","port":0,"logfile":"@LOG@"})", std::nullopt},
        PortZeroCase{"Evaluate", R"({"api":2,"profileId":"p","port":0,"args":"1+1","logfile":"@LOG@"})",
                     R"({"value":"","drv_pid":0})"},
        PortZeroCase{"PageState", R"({"api":3,"profileId":"p","port":0,"logfile":"@LOG@"})", kPageStatePlaceholder},
        PortZeroCase{"Navigate", R"({"api":4,"profileId":"p","port":0,"args":"x","logfile":"@LOG@"})",
                     R"({"value":"","drv_pid":0})"},
        // No browser to send to: "OK" would claim an action that never happened.
        PortZeroCase{"BringToFront", R"({"api":5,"profileId":"p","port":0,"logfile":"@LOG@"})",
                     R"({"status":"ERROR","value":"p"})"},
        // The echoed profile id keeps é and is escaped only where JSON needs it.
        PortZeroCase{"ProfileIdEscapedOnlyWhereNeeded",
                     R"({"api":5,"profileId":"é \"q\" a/b","port":0,"logfile":"@LOG@"})",
                     R"({"status":"ERROR","value":"é \"q\" a/b"})"},
        // A missing port reads as 0.
        PortZeroCase{"MissingPort", R"({"api":4,"profileId":"p","logfile":"@LOG@"})", R"({"value":"","drv_pid":0})"}),
    CaseName());

struct WritesNothingCase {
  std::string name;
  std::string request;
};

class WritesNothing : public ::testing::TestWithParam<WritesNothingCase> {};

// A run that writes no answer must not leave an earlier run's answer to be
// read as its own: the stale response file is gone, quietly.
TEST_P(WritesNothing, RemovesAStaleResponseFile) {
  TempDir dir;
  WriteFile(dir.File("response.json"), R"({"value":"stale","drv_pid":0})");
  const ProgramRun run = RunRequest(dir, GetParam().request);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_FALSE(run.response) << *run.response;
  EXPECT_FALSE(PathExists(dir.File("request.json")));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, WritesNothing,
    ::testing::Values(WritesNothingCase{"NoProfileAction1",
                                        Request(1, 1, R"(,"chrome":"/usr/bin/chromium")", "@LOG@", "")},
                      WritesNothingCase{"NoProfileAction2", Request(2, 1, "", "@LOG@", "")},
                      WritesNothingCase{"NoProfileAction3", Request(3, 1, "", "@LOG@", "")},
                      WritesNothingCase{"NoProfileAction4", Request(4, 1, R"(,"args":"x")", "@LOG@", "")},
                      WritesNothingCase{"NoProfileAction5", Request(5, 1, "", "@LOG@", "")},
                      WritesNothingCase{"UnknownAction", Request(7, 1)}),
    CaseName());

// Only a regular file is removed: a link, a FIFO or a device at the response
// path belongs to the user.
TEST(ProgramBody, LeavesALinkOrFifoAtTheResponsePathAlone) {
  TempDir dir;
  WriteFile(dir.File("target.json"), "kept");
  ASSERT_EQ(::symlink(dir.File("target.json").c_str(), dir.File("link.json").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  for (const char* name : {"link.json", "fifo"}) {
    RunRequest(dir, Request(7, 1, "", dir.File(name)));
    struct stat st {};
    ASSERT_EQ(::lstat(dir.File(name).c_str(), &st), 0) << name;
    EXPECT_FALSE(S_ISREG(st.st_mode)) << name;
  }
  EXPECT_EQ(ReadFile(dir.File("target.json")), "kept");
}

// The manager may name the request file itself as the response file: the
// answer written there is not taken for a request left behind.
TEST(ProgramBody, ARequestThatIsItsOwnResponseFileKeepsTheAnswer) {
  TempDir dir;
  for (const std::string& logfile : {dir.File("request.json"), dir.path() + "/./request.json"}) {
    const ProgramRun run = RunRequest(dir, Request(4, 0, R"(,"args":"x")", logfile));
    EXPECT_EQ(ReadFile(dir.File("request.json")), R"({"value":"","drv_pid":0})") << logfile;
    EXPECT_EQ(run.output, "");
  }
}

TEST(ProgramBody, UnknownActionDeletesTheRequestAndWritesNothing) {
  TempDir dir;
  const ProgramRun run = RunRequest(dir, R"({"api":7,"profileId":"p","port":0,"logfile":"@LOG@"})");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_FALSE(PathExists(dir.File("request.json")));
  EXPECT_FALSE(run.response);
}

TEST(ProgramBody, ActionFourWithoutProfileEndsAtOnce) {
  TempDir dir;
  const ProgramRun run = RunRequest(dir, R"({"api":4,"profileId":"","port":9,"logfile":"@LOG@"})");
  EXPECT_EQ(run.exit_code, 0);
  // Half of the body's 5000 ms limit: the wait ended with the worker.
  EXPECT_LT(run.seconds, 2.5);
  EXPECT_FALSE(run.response);
}

struct ErrorCase {
  std::string name;
  std::string request;
  std::string line_start;  // expected start of the one console line
  bool request_kept;
};

class EscapingError : public ::testing::TestWithParam<ErrorCase> {};

// An error that escapes the body gives one line "TypeName: message", exit 0,
// and no worker runs.
TEST_P(EscapingError, PrintsOneLineAndExitsWithZero) {
  TempDir dir;
  const ProgramRun run = RunRequest(dir, GetParam().request);
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.output.rfind(GetParam().line_start, 0), 0u) << run.output;
  EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
  EXPECT_EQ(PathExists(dir.File("request.json")), GetParam().request_kept);
  EXPECT_FALSE(run.response);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, EscapingError,
    ::testing::Values(ErrorCase{"Array", "[1]", "EJsonParserException: Expected \"{\" but found \"[\" (1, 2)\n", true},
                      ErrorCase{"NotJson", "hello", "EJsonParserException: ", true},
                      ErrorCase{"Empty", "", "EJsonParserException: ", true},
                      ErrorCase{"MillionBrackets", std::string(1000000, '['), "EJsonParserException: ", true},
                      ErrorCase{"DeepInsideObject", R"({"api":)" + std::string(1000000, '['),
                                "EJsonParserException: Maximum nesting depth exceeded", true},
                      // The file is deleted before `api` is read.
                      ErrorCase{"NonNumericApi", R"({"api":"x","profileId":"p","logfile":"@LOG@"})",
                                "EConvertError: 'x' is not a valid floating point value\n", false},
                      ErrorCase{"NullApi", R"({"api":null})", "EJsonCastException: Cannot cast Object into Integer\n",
                                false},
                      // A field that fails to convert keeps the created worker from starting:
                      // not even the placeholder is written.
                      ErrorCase{"NonNumericPort", R"({"api":2,"profileId":"p","port":"abc","logfile":"@LOG@"})",
                                "EConvertError: 'abc' is not a valid floating point value\n", false}),
    CaseName());

struct PathCase {
  std::string name;
  std::string argument;  // "@" stands for the request file's folder
};

class RequestPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(RequestPath, FindsTheFileDespiteBlanksAndQuotes) {
  TempDir dir;
  const std::string request = dir.File("request.json");
  WriteFile(request, R"({"api":5,"profileId":"p","port":0,"logfile":")" + dir.File("response.json") + "\"}");
  std::string argument = GetParam().argument;
  argument.replace(argument.find('@'), 1, dir.path());
  const ProgramRun run = RunProgram({argument, "ignored extra argument"}, dir.File("response.json"));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_FALSE(PathExists(request));
  EXPECT_EQ(run.response, R"({"status":"ERROR","value":"p"})");
}

INSTANTIATE_TEST_SUITE_P(Arguments, RequestPath,
                         ::testing::Values(PathCase{"Plain", "@/request.json"},
                                           PathCase{"Blanks", " \t @/request.json \r\n"},
                                           PathCase{"Quoted", "\"@/request.json\""},
                                           PathCase{"StrayQuote", "@/req\"uest.json"},
                                           PathCase{"QuotesAndBlanks", "  \"@/request.json\"\x01"}),
                         CaseName());

TEST(ProgramBody, NothingHappensWithoutAReadableRequestFile) {
  TempDir dir;
  ::mkdir(dir.File("folder.json").c_str(), 0755);
  WriteFile(dir.File("folder.json/inside"), "x");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {dir.File("missing.json")}, {dir.File("folder.json")}, {""}}) {
    const ProgramRun run = RunProgram(args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, "");
  }
  EXPECT_EQ(ReadFile(dir.File("folder.json/inside")), "x");
}

// A person trying the program by hand gets a hint on standard error; the
// exit code and standard output stay those of a request run.
TEST(ProgramWithoutArguments, PrintsATwoLineHintToStandardError) {
  const ProgramRun run = RunProgram({});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors,
            "usage: TarnvexApi <request-file> | --check <port> [<chrome path>]\nTarnvexApi --help tells more\n");
}

// The options print their text on standard output and exit with 0.
TEST(Options, VersionPrintsTheProjectVersion) {
  const ProgramRun run = RunProgram({"--version"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "TarnvexApi " TARNVEX_PROJECT_VERSION "\n");
}

TEST(Options, HelpNamesEveryRequestKeyAndBothResponseShapes) {
  const ProgramRun help = RunProgram({"--help"});
  const ProgramRun h = RunProgram({"-h"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(h.exit_code, 0);
  EXPECT_EQ(h.output, help.output);
  EXPECT_EQ(help.output.rfind("TarnvexApi " TARNVEX_PROJECT_VERSION " ", 0), 0u) << help.output;
  for (const std::string key :
       {"api", "profileId", "function", "args", "args2", "click", "index", "port", "chrome", "sleep", "logfile"}) {
    EXPECT_NE(help.output.find("\n  " + key + " "), std::string::npos) << key;
  }
  EXPECT_NE(help.output.find(R"({"value":")"), std::string::npos);
  EXPECT_NE(help.output.find(R"({"status":"OK","value":")"), std::string::npos);
  EXPECT_NE(help.output.find("README.md"), std::string::npos);
}

struct ArgumentCase {
  std::string name;
  std::vector<std::string> args;  // run in the folder that holds the request
  std::string request_name;
  bool runs_request;
};

class OptionOrPath : public ::testing::TestWithParam<ArgumentCase> {};

// Only the exact first argument "--version", "--help" or "-h" is an option;
// any other spelling is a request path, handled as before.
TEST_P(OptionOrPath, OnlyTheExactFirstArgumentIsAnOption) {
  TempDir dir;
  const std::string request = dir.File(GetParam().request_name);
  WriteFile(request, R"({"api":5,"profileId":"p","port":0,"logfile":")" + dir.File("response.json") + "\"}");
  RunOptions options;
  options.working_dir = dir.path();
  const ProgramRun run = RunProgram(GetParam().args, dir.File("response.json"), options);
  EXPECT_EQ(run.exit_code, 0);
  if (GetParam().runs_request) {
    EXPECT_EQ(run.output, "");
    EXPECT_FALSE(PathExists(request));
    EXPECT_EQ(run.response, R"({"status":"ERROR","value":"p"})");
  } else {
    EXPECT_EQ(run.output.rfind("TarnvexApi " TARNVEX_PROJECT_VERSION, 0), 0u) << run.output;
    EXPECT_TRUE(PathExists(request));
    EXPECT_FALSE(run.response);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, OptionOrPath,
    ::testing::Values(
        // A request file literally named like an option is reached with any
        // other spelling of its path.
        ArgumentCase{"OptionBeatsAFileOfThatName", {"--help"}, "--help", false},
        ArgumentCase{"BlankBeforeTheWordIsAPath", {" --help"}, "--help", true},
        ArgumentCase{"QuotedWordIsAPath", {"\"--version\""}, "--version", true},
        ArgumentCase{"DotSlashIsAPath", {"./-h"}, "-h", true},
        ArgumentCase{"OtherSpellingIsAPath", {"--HELP"}, "--HELP", true},
        ArgumentCase{"ShortVersionIsAPath", {"-v"}, "-v", true},
        // Arguments after the first are ignored, options or not.
        ArgumentCase{"OptionFirstIgnoresAPathAfterIt", {"--version", "request.json"}, "request.json", false},
        ArgumentCase{"PathFirstIgnoresAnOptionAfterIt", {"request.json", "--help"}, "request.json", true}),
    CaseName());

// A response path in a missing folder: action 1 finds no chromedriver beside
// its browser path and actions 2 to 5 stop at their first write, before any
// connection. Nothing is created and the run ends at once.
TEST(ProgramBody, ResponsePathInAMissingFolderEndsTheWorkerQuietly) {
  TempDir dir;
  RefusingPort nobody;
  for (int api = 1; api <= 5; ++api) {
    SCOPED_TRACE(api);
    const ProgramRun run = RunRequest(
        dir, Request(api, nobody.port(), ",\"chrome\":" + JsonQuote(dir.File("chrome")), dir.File("missing/r.json")));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_LT(run.seconds, 2.5);  // half the shortest limit: nothing waited
    EXPECT_FALSE(PathExists(dir.File("missing")));
    EXPECT_FALSE(PathExists(dir.File("request.json")));
  }
}

}  // namespace
}  // namespace tarnvex::testing
