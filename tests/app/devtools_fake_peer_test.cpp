// The DevTools workers against a scripted fake browser: the exact commands
// they send, how they wait for answers, and a browser that never answers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "tests/support/browser.h"
#include "tests/support/case_name.h"
#include "tests/support/run_program.h"
#include "tests/support/scripted_server.h"
#include "tests/support/websocket_peer.h"

namespace tarnvex::testing {
namespace {

// One page target whose WebSocket leads back to this server. Every text
// message the program sends is recorded and answered with the frames that
// `answer` returns for it, after `delay_ms` (per answer). `with_upgrade` is
// sent in the same write as the end of the handshake answer. Once a
// Page.close has come, the page is no longer listed, as a browser's closed
// tab.
class FakeBrowser {
 public:
  struct Answer {
    std::string text;
    int delay_ms = 0;
    bool raw = false;         // `text` is sent as it is, not as a text frame
    bool then_close = false;  // the connection is closed after it
  };
  using Answerer = std::function<std::vector<Answer>(const std::string& command)>;

  // `answer` empty: the WebSocket upgrade request is read and never answered.
  explicit FakeBrowser(Answerer answer, std::string with_upgrade = "")
      : answer_(std::move(answer)),
        with_upgrade_(std::move(with_upgrade)),
        server_([this](PeerConnection& peer) { Serve(peer); }) {}

  int port() const { return server_.port(); }
  std::vector<std::string> Commands() {
    std::lock_guard lock(mutex_);
    return commands_;
  }

 private:
  bool Closed() {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  void Serve(PeerConnection& peer) {
    const std::string head = peer.ReadUntil("\r\n\r\n");
    if (head.rfind("GET /json/list ", 0) == 0) {
      peer.Send(Closed() ? "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n[]" : PageListAnswer(port()));
      peer.WaitForPeerClose(2000);
      return;
    }
    if (!answer_) {
      peer.WaitForPeerClose(30000);
      return;
    }
    peer.Send(UpgradeAnswer(head) + with_upgrade_);
    for (;;) {
      const ClientFrame frame = ReadClientFrame(peer, 10000);
      if (!frame.complete || (frame.first & 0x0f) == 8) return;
      {
        std::lock_guard lock(mutex_);
        commands_.push_back(frame.payload);
        closed_ = closed_ || frame.payload.find("\"Page.close\"") != std::string::npos;
      }
      for (const Answer& reply : answer_(frame.payload)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(reply.delay_ms));
        peer.Send(reply.raw ? reply.text : ServerFrame(0x81, reply.text));
        if (reply.then_close) return;
      }
    }
  }

  Answerer answer_;
  const std::string with_upgrade_;
  std::mutex mutex_;
  std::vector<std::string> commands_;
  bool closed_ = false;
  ScriptedServer server_;
};

// The command's id, answered with a string value.
std::vector<FakeBrowser::Answer> EchoValue(const std::string& command) {
  const std::string id = command.substr(6, command.find(',') - 6);
  return {{R"({"id":)" + id + R"(,"result":{"result":{"type":"string","value":"v)" + id + R"("}}})"}};
}

struct CommandCase {
  std::string name;
  int api;
  std::string members;
  std::vector<std::string> commands;
};

class SentCommands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(SentCommands, AreTheExactTexts) {
  FakeBrowser browser(EchoValue);
  TempDir dir;
  const ProgramRun run = RunRequest(dir, Request(GetParam().api, browser.port(), GetParam().members));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(browser.Commands(), GetParam().commands);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, SentCommands,
    ::testing::Values(CommandCase{"Evaluate",
                                  2,
                                  R"(,"args":"'a\"b\\\n'")",
                                  {R"({"id":1,"method":"Runtime.evaluate","params":{"expression":"'a\"b\\\n'"}})"}},
                      CommandCase{
                          "PageState",
                          3,
                          "",
                          {R"({"id":1,"method":"Runtime.evaluate","params":{"expression":"document.baseURI;"}})",
                           R"({"id":2,"method":"Runtime.evaluate","params":{"expression":"document.readyState;"}})",
                           R"({"id":3,"method":"Runtime.evaluate","params":{"expression":"document.title;"}})"}},
                      CommandCase{"NavigateBare",
                                  4,
                                  R"(,"args":"host:81/x?q=é")",
                                  {R"({"id":1,"method":"Page.navigate","params":{"url":"http://host:81/x?q=é"}})"}},
                      CommandCase{"NavigateWithScheme",
                                  4,
                                  R"(,"args":"file:///tmp/a")",
                                  {R"({"id":1,"method":"Page.navigate","params":{"url":"file:///tmp/a"}})"}},
                      CommandCase{"BringToFront", 5, "", {R"({"id":1,"method":"Page.bringToFront"})"}},
                      CommandCase{"Close", 5, R"(,"args":"P1","click":true)", {R"({"id":1,"method":"Page.close"})"}}),
    CaseName());

TEST(PageStateWorker, WaitsForTheAnswerToTheLastCommand) {
  // The first answer comes at once, the others late: the worker must not
  // close the connection after the first.
  FakeBrowser browser([](const std::string& command) {
    std::vector<FakeBrowser::Answer> answers = EchoValue(command);
    if (command.find("\"id\":1,") == std::string::npos) answers.front().delay_ms = 300;
    return answers;
  });
  TempDir dir;
  const ProgramRun run = RunRequest(dir, Request(3, browser.port(), ""));
  EXPECT_EQ(run.response,
            R"({"value":"{\"success\":true,\"title\":\"v3\",\"baseURI\":\"v1\",\"ReadyState\":\"v2\"}","drv_pid":0})");
}

TEST(EvaluateWorker, EndsAsSoonAsTheAnswerIsIn) {
  FakeBrowser browser(EchoValue);
  TempDir dir;
  const ProgramRun run = RunRequest(dir, Request(2, browser.port(), R"(,"args":"x")"));
  EXPECT_EQ(run.response, R"({"value":"v1","drv_pid":0})");
  // The wait ended with the answer, not at the end of the 6 s reply poll.
  EXPECT_LT(run.seconds, 6.0);
}

struct GoneCase {
  std::string name;
  int api;
  std::string members;
  std::string sent;      // the bytes that answer every command
  bool then_close;       // the connection is closed after them
  std::string response;  // the run's final response
  std::string cause;     // as the trace names it; empty: a later send may meet the close first
};

class BrowserGone : public ::testing::TestWithParam<GoneCase> {};

// A connection that ends before the answer came (the browser closed it, or
// sent what cannot be read) ends the wait at once, with the response the run
// gives without an answer and the cause in the trace.
TEST_P(BrowserGone, EndsTheWaitAtOnce) {
  const GoneCase& c = GetParam();
  FakeBrowser browser([&c](const std::string&) {
    return std::vector<FakeBrowser::Answer>{{c.sent, 0, /*raw=*/true, c.then_close}};
  });
  TempDir dir;
  RunOptions options;
  options.environment = {"TARNVEX_TRACE=" + dir.File("trace.txt")};
  const ProgramRun run = RunRequest(dir, Request(c.api, browser.port(), c.members), options);
  EXPECT_EQ(run.response, c.response);
  EXPECT_LT(run.seconds, 2.0);  // the answer waits are 5 s and more
  const std::string trace = ReadFile(dir.File("trace.txt"));
  if (!c.cause.empty()) {
    EXPECT_NE(trace.find("no answer: the connection to the browser " + c.cause), std::string::npos) << trace;
  }
}

// A frame header announcing `length` bytes, with none of them.
std::string Announcing(uint8_t first_byte, uint64_t length) {
  std::string frame{static_cast<char>(first_byte), static_cast<char>(127)};
  for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>(length >> shift & 0xff);
  return frame;
}

const std::string kNoValue = R"({"value":"","drv_pid":0})";

INSTANTIATE_TEST_SUITE_P(
    Peers, BrowserGone,
    ::testing::Values(GoneCase{"EvaluateClosed", 2, R"(,"args":"x")", "", true, kNoValue, "closed by the browser"},
                      GoneCase{"EvaluateCloseFrame", 2, R"(,"args":"x")", ServerFrame(0x88, "\x03\xe8"), false,
                               kNoValue, "closed by the browser"},
                      GoneCase{"EvaluateReplyOverTheCap", 2, R"(,"args":"x")", Announcing(0x81, uint64_t{1} << 40),
                               false, kNoValue, "failed: Exception: WebSocket message too large"},
                      GoneCase{"EvaluateLongPing", 2, R"(,"args":"x")", ServerFrame(0x89, std::string(200, 'p')), false,
                               kNoValue,
                               "failed: Exception: WebSocket protocol error: a control frame announces 200 bytes"},
                      GoneCase{"PageStateClosed", 3, "", "", true, kPageStatePlaceholder, ""}),
    CaseName());

// An answer under the cap but more than the program can hold (200 MB with
// 160 MB of address space): the failed allocation ends the wait like a broken
// connection, and the run ends at once with its placeholder.
TEST(EvaluateWorker, AnAnswerTooLargeToHoldEndsTheRunWithItsPlaceholder) {
  if (kSanitizedProgram) GTEST_SKIP() << "a sanitizer's program cannot run in a small address space";
  FakeBrowser browser([](const std::string&) {
    return std::vector<FakeBrowser::Answer>{{Announcing(0x81, uint64_t{200} << 20), 0, /*raw=*/true}};
  });
  TempDir dir;
  RunOptions options;
  options.command = WithAddressSpaceLimit(160, options.command);
  options.environment = {"TARNVEX_TRACE=" + dir.File("trace.txt")};
  const ProgramRun run = RunRequest(dir, Request(2, browser.port(), R"(,"args":"x")"), options);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.response, kNoValue);
  EXPECT_LT(run.seconds, 2.0);
  const std::string trace = ReadFile(dir.File("trace.txt"));
  EXPECT_NE(trace.find("no answer: the connection to the browser failed: std::bad_alloc"), std::string::npos) << trace;
}

std::vector<FakeBrowser::Answer> NoAnswer(const std::string&) { return {}; }

struct EarlyCase {
  std::string name;
  int api;
  std::string members;
  std::vector<std::string> replies;  // sent with the handshake answer's last bytes
  std::string response;
};

class RepliesWithTheHandshake : public ::testing::TestWithParam<EarlyCase> {};

// Commands go out as soon as the handshake is accepted: a browser that
// answers at once, its replies arriving in the same segment as the end of the
// handshake answer, must lose none of them.
TEST_P(RepliesWithTheHandshake, AreAllHandled) {
  const EarlyCase& c = GetParam();
  std::string frames;
  for (const std::string& reply : c.replies) frames += ServerFrame(0x81, reply);
  FakeBrowser browser(NoAnswer, frames);
  TempDir dir;
  const ProgramRun run = RunRequest(dir, Request(c.api, browser.port(), c.members));
  EXPECT_EQ(run.response, c.response);
  const size_t commands = c.api == 3 ? 3 : 1;
  EXPECT_TRUE(WaitUntil([&] { return browser.Commands().size() == commands; }, 2000)) << browser.Commands().size();
  // The workers stopped waiting at the reply, not at the end of their waits.
  EXPECT_LT(run.seconds, 4.0);
}

std::string EvaluateReply(int id) {
  return R"({"id":)" + std::to_string(id) + R"(,"result":{"result":{"type":"string","value":"v)" + std::to_string(id) +
         R"("}}})";
}

INSTANTIATE_TEST_SUITE_P(
    Actions, RepliesWithTheHandshake,
    ::testing::Values(
        EarlyCase{"Evaluate", 2, R"(,"args":"x")", {EvaluateReply(1)}, R"({"value":"v1","drv_pid":0})"},
        EarlyCase{
            "PageState",
            3,
            "",
            {EvaluateReply(1), EvaluateReply(2), EvaluateReply(3)},
            R"({"value":"{\"success\":true,\"title\":\"v3\",\"baseURI\":\"v1\",\"ReadyState\":\"v2\"}","drv_pid":0})"},
        EarlyCase{
            "Navigate", 4, R"(,"args":"x")", {R"({"id":1,"result":{"frameId":"F"}})"}, R"({"value":"","drv_pid":0})"},
        EarlyCase{"Close", 5, R"(,"click":true)", {R"({"id":1,"result":{}})"}, R"({"status":"OK","value":"p"})"}),
    CaseName());

struct LimitCase {
  std::string name;
  int api;
  std::string members;
  int limit_ms;          // the program body's wait limit for the action
  std::string response;  // what the cut-off run leaves
};

class SilentBrowser : public ::testing::TestWithParam<LimitCase> {};

// The page's WebSocket never answers the handshake: the run is cut off at the
// action's limit, not before it (the waits inside are longer) and not much
// after it.
TEST_P(SilentBrowser, CutsTheRunOffAtTheActionsLimit) {
  const LimitCase& c = GetParam();
  FakeBrowser browser(nullptr);
  TempDir dir;
  const ProgramRun run = RunRequest(dir, Request(c.api, browser.port(), c.members));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.response, c.response);
  EXPECT_GE(run.seconds, c.limit_ms / 1000.0);
  EXPECT_LT(run.seconds, c.limit_ms / 1000.0 + 2.0);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, SilentBrowser,
    ::testing::Values(LimitCase{"Evaluate", 2, R"(,"args":"1")", 15000, R"({"value":"","drv_pid":0})"},
                      LimitCase{"PageState", 3, "", 15000, kPageStatePlaceholder},
                      LimitCase{"Navigate", 4, R"(,"args":"x")", 5000, R"({"value":"","drv_pid":0})"},
                      // Nothing was sent: "OK" would claim an action that never happened.
                      LimitCase{"BringToFront", 5, "", 5000, R"({"status":"ERROR","value":"p"})"}),
    CaseName());

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Atomic replacement, whoever runs the program (root ignores a read-only
// file): every write puts a new file in place of the old one, and a reader
// polling the file throughout only ever sees whole documents.
TEST(ResponseFile, IsReplacedByANewFileThatNoReaderSeesHalfWritten) {
  const std::string big(4 << 20, 'x');
  FakeBrowser browser([&big](const std::string& command) {
    const std::string id = command.substr(6, command.find(',') - 6);
    return std::vector<FakeBrowser::Answer>{
        {R"({"id":)" + id + R"(,"result":{"result":{"type":"string","value":")" + big + R"("}}})", 200}};
  });
  TempDir dir;
  const std::string log = dir.File("response.json");
  const std::string old = R"({"value":"old","drv_pid":0})";
  const std::string placeholder = R"({"value":"","drv_pid":0})";
  const std::string final = R"({"value":")" + big + R"(","drv_pid":0})";
  WriteFile(log, old);
  // A second name keeps the old file (and its inode number) alive: a write
  // in place would show through it.
  const std::string old_link = dir.File("old-response.json");
  ASSERT_EQ(::link(log.c_str(), old_link.c_str()), 0);
  const ino_t old_inode = InodeOf(log);
  std::atomic<bool> done{false};
  std::vector<std::string> torn;  // every partial state seen (its size)
  std::set<std::string> seen;
  std::thread reader([&] {
    while (!done) {
      // Absent between the old answer, removed once the request is read, and
      // the placeholder.
      std::ifstream file(log, std::ios::binary);
      if (!file) continue;
      const std::string now{std::istreambuf_iterator<char>(file), {}};
      if (now == old || now == placeholder || now == final) {
        seen.insert(now.size() < 100 ? now : "final");
      } else if (torn.size() < 10) {
        torn.push_back(std::to_string(now.size()) + " bytes: " + now.substr(0, 40));
      }
    }
  });
  const ProgramRun run = RunRequest(dir, Request(2, browser.port(), R"(,"args":"big")"));
  done = true;
  reader.join();
  EXPECT_EQ(run.response, final);
  EXPECT_EQ(torn, std::vector<std::string>{});
  EXPECT_TRUE(seen.count(placeholder)) << "the reader never saw the placeholder";
  EXPECT_NE(InodeOf(log), old_inode) << "the response file was written in place";
  EXPECT_EQ(ReadFile(old_link), old) << "the response file was written in place";
  EXPECT_TRUE(TemporaryFilesBeside(log).empty());
}

TEST(NavigateWorker, RetriesTheNewTabRequestOnceAfterAPause) {
  std::atomic<int> new_tab_requests{0};
  ScriptedServer browser([&](PeerConnection& peer) {
    if (peer.ReadUntil("\r\n\r\n").find(" /json/new ") != std::string::npos) ++new_tab_requests;
    peer.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  });
  TempDir dir;
  const ProgramRun run = RunRequest(dir, Request(4, browser.port(), R"(,"args":"x","click":true)"));
  EXPECT_EQ(run.response, R"({"value":"","drv_pid":0})");
  EXPECT_EQ(new_tab_requests, 2);
  EXPECT_GE(run.seconds, 1.5);  // the pause between the two requests
}

}  // namespace
}  // namespace tarnvex::testing
