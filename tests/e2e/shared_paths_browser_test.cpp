// The paths a manager, a shell or another local user may hand the built
// program, against a real headless Chromium and chromedriver: the run trace
// and the response file in a shared sticky folder as /tmp (another user's
// link, FIFO or file there is not ours), FIFOs that get one answer, and the
// shell's /dev/stdout, which only the kernel can open.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/browser.h"
#include "tests/support/ci.h"
#include "tests/support/posix_files.h"
#include "tests/support/run_program.h"
#include "tests/support/stalling_browser.h"

namespace tarnvex::testing {
namespace {

// A user id nobody on the machine has: "another user".
constexpr uid_t kOtherUser = 4242;

constexpr const char* kEvaluated = R"({"value":"2","drv_pid":0})";

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

uid_t OwnerOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : 0;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class SharedPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) TARNVEX_CANNOT_RUN("needs root to make files of another user");
    std::filesystem::create_directory(shared_);
    ::chmod(shared_.c_str(), 01777);
  }

  // Action 2 of 1+1 on the real browser, with the trace at `trace`.
  ProgramRun Evaluate(const std::string& trace) {
    RunOptions options;
    options.environment = {"TARNVEX_TRACE=" + trace};
    options.deadline_ms = 30000;
    return RunRequest(dir_, Request(2, browser_.port(), R"(,"args":"1+1")"), options);
  }

  // Action 1 "source" on the real browser through the real chromedriver.
  ProgramRun Source(const std::string& logfile) {
    return RunRequest(dir_,
                      Request(1, browser_.port(), R"(,"function":"source","chrome":"/usr/bin/chromium")", logfile));
  }

  Browser browser_;
  TempDir dir_;
  const std::string shared_ = dir_.File("tmp");
};

struct TraceCase {
  const char* what;
  std::function<std::string(const std::string& shared)> plant;  // gives the trace path
  std::function<void(const std::string& trace)> check;
};

// The trace follows the response write's rules: another user's link or file
// in a shared folder is not used, nor a file with another name that root
// owns (a hard link), a new trace file is the owner's alone, an
// existing one keeps its mode, and a FIFO without a reader, or with one
// that stopped reading, costs the run nothing.
TEST_F(SharedPaths, TheTraceOpensOnlyWhatTheResponseWriteWould) {
  const std::string victim = dir_.File("root-only");
  const std::string linked = dir_.File("root-only-linked");
  const TraceCase cases[] = {
      {"another user's link to a root-only file",
       [&](const std::string& shared) {
         WriteFile(victim, "secret\n");
         ::chmod(victim.c_str(), 0600);
         const std::string link = shared + "/trace.log";
         EXPECT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
         EXPECT_EQ(::lchown(link.c_str(), kOtherUser, kOtherUser), 0);
         return link;
       },
       [&](const std::string&) { EXPECT_EQ(ReadFile(victim), "secret\n"); }},
      // Where fs.protected_hardlinks is 0 anyone may make one; root owns
      // the file, so owning it is no sign that it is the run's.
      {"a hard link to a root-only file",
       [&](const std::string& shared) {
         WriteFile(linked, "secret\n");
         ::chmod(linked.c_str(), 0600);
         const std::string link = shared + "/linked-trace.log";
         EXPECT_EQ(::link(linked.c_str(), link.c_str()), 0);
         return link;
       },
       [&](const std::string& trace) {
         EXPECT_EQ(ReadFile(linked), "secret\n");
         EXPECT_EQ(ReadFile(trace), "secret\n");
       }},
      {"another user's regular file, readable by all",
       [](const std::string& shared) {
         const std::string file = shared + "/trace.log";
         WriteFile(file, "");
         ::chmod(file.c_str(), 0666);
         EXPECT_EQ(::chown(file.c_str(), kOtherUser, kOtherUser), 0);
         return file;
       },
       [](const std::string& trace) { EXPECT_EQ(ReadFile(trace), ""); }},
      {"a new file under umask 022", [](const std::string& shared) { return shared + "/new-trace.log"; },
       [](const std::string& trace) {
         EXPECT_EQ(ModeOf(trace) & 07777, 0600u);
         EXPECT_NE(ReadFile(trace).find("response written"), std::string::npos);
       }},
      {"an existing file of ours, mode 0644",
       [](const std::string& shared) {
         const std::string file = shared + "/kept.log";
         WriteFile(file, "");
         ::chmod(file.c_str(), 0644);
         return file;
       },
       [](const std::string& trace) {
         EXPECT_EQ(ModeOf(trace) & 07777, 0644u);
         EXPECT_NE(ReadFile(trace).find("response written"), std::string::npos);
       }},
      {"a FIFO without a reader",
       [](const std::string& shared) {
         const std::string fifo = shared + "/trace.fifo";
         EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
         return fifo;
       },
       [](const std::string&) {}},
  };
  for (const TraceCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string trace = c.plant(shared_);
    const ScopedUmask umask(022);
    const ProgramRun run = Evaluate(trace);
    EXPECT_EQ(run.response, kEvaluated);
    EXPECT_LT(run.seconds, 10.0);
    c.check(trace);
  }
}

// A FIFO whose reader stopped reading: the trace lines it cannot take are
// dropped, and the run goes on as if untraced.
TEST_F(SharedPaths, ATraceFifoThatStopsReadingCostsTheRunNothing) {
  const std::string fifo = shared_ + "/trace.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  const int filler = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  const std::string block(4096, 'x');
  while (::write(filler, block.data(), block.size()) > 0) {
  }
  ::close(filler);
  const ProgramRun run = Evaluate(fifo);
  ::close(reader);
  EXPECT_EQ(run.response, kEvaluated);
  EXPECT_LT(run.seconds, 10.0);
}

struct PlantedCase {
  const char* what;
  mode_t folder_mode;
  bool fifo;
};

// Another user's FIFO or world-readable file at `logfile` in a shared sticky
// folder gets no response and stays theirs, as their link does; the removal
// of a stale response leaves it too.
TEST_F(SharedPaths, AnotherUsersFifoOrFileInASharedFolderGetsNoResponse) {
  const PlantedCase cases[] = {
      {"a FIFO in a world-writable sticky folder", 01777, true},
      {"a file of mode 0666 in a world-writable sticky folder", 01777, false},
      {"a file of mode 0666 in a group-writable sticky folder", 01770, false},
  };
  for (const PlantedCase& c : cases) {
    SCOPED_TRACE(c.what);
    ::chmod(shared_.c_str(), c.folder_mode);
    const std::string planted = shared_ + "/response.json";
    std::remove(planted.c_str());
    int reader = -1;
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(planted.c_str(), 0666), 0);
      reader = ::open(planted.c_str(), O_RDONLY | O_NONBLOCK);
    } else {
      WriteFile(planted, "theirs");
      ::chmod(planted.c_str(), 0666);
    }
    ASSERT_EQ(::chown(planted.c_str(), kOtherUser, kOtherUser), 0);
    const ProgramRun run = Source(planted);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(OwnerOf(planted), kOtherUser);
    if (c.fifo) {
      EXPECT_EQ(ReadAvailable(reader), "");
      ::close(reader);
    } else {
      EXPECT_EQ(ReadFile(planted), "theirs");
      RunRequest(dir_, Request(7, browser_.port(), "", planted));  // removes a stale response of ours
      EXPECT_EQ(ReadFile(planted), "theirs");
    }
  }
}

struct StreamCase {
  const char* what;
  std::function<std::string(const std::string& fifo)> request;
  std::function<void(const std::string& received)> check;
};

// A FIFO of ours at `logfile` receives exactly one response, the run's
// last, written when the run ends, also when the program's limit cuts the
// worker off. The reader keeps the FIFO open: whatever was written stays
// in it to be read after the run.
TEST_F(SharedPaths, AFifoReceivesExactlyTheRunsLastResponse) {
  StallingBrowser silent;  // action 2 is cut off by the limit, its placeholder written
  const StreamCase cases[] = {
      {"action 3: the page state, not its placeholder",
       [&](const std::string& fifo) { return Request(3, browser_.port(), "", fifo); },
       [](const std::string& received) {
         EXPECT_TRUE(received.starts_with(R"({"value":"{\"success\":true,)")) << received;
         EXPECT_EQ(Count(received, "drv_pid"), 1u) << received;
       }},
      {"action 1: the page source, not the server's placeholder",
       [&](const std::string& fifo) {
         return Request(1, browser_.port(), R"(,"function":"source","chrome":"/usr/bin/chromium")", fifo);
       },
       [](const std::string& received) {
         EXPECT_NE(received.find("<html"), std::string::npos) << received;
         EXPECT_EQ(Count(received, "drv_pid"), 1u) << received;
       }},
      {"action 2 cut off by the limit: its placeholder",
       [&](const std::string& fifo) { return Request(2, silent.port(), R"(,"args":"1+1")", fifo); },
       [](const std::string& received) { EXPECT_EQ(received, R"({"value":"","drv_pid":0})"); }},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string fifo = dir_.File("response.fifo");
    std::remove(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const ProgramRun run = RunRequest(dir_, c.request(fifo));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_LT(run.seconds, 15.0 + 2.0 + 3.0);
    c.check(ReadAvailable(reader));
    ::close(reader);
    EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
  }
}

struct KernelPathCase {
  const char* logfile;
  // The shell line that runs the program ("$0") on the request ("$1"),
  // its output file being "$2"; what it prints is what the caller got.
  const char* shell;
  const char* before = "";  // what the caller had before the responses
  size_t responses = 1;
};

// "/dev/stdout" and its kin name the caller's own descriptor, whatever it
// is: a pipe or a socket gets the response once; a file redirected to with
// ">" is written from its start, one opened for appending (">>") keeps what
// it held and gets each run's response after it.
TEST_F(SharedPaths, TheShellsDevStdoutIsWrittenAsTheShellWouldWriteIt) {
  const std::string pipe = R"("$0" "$1" | cat)";
  const KernelPathCase cases[] = {
      {"/dev/stdout", pipe.c_str()},
      {"/dev/fd/1", pipe.c_str()},
      {"/proc/self/fd/1", pipe.c_str()},
      {"/dev/stderr", R"("$0" "$1" 2>&1 >/dev/null | cat)"},
      {"/dev/stdout", R"(exec 3<>"$2"; "$0" "$1" >&3; cat /proc/self/fd/3)"},
      {"/dev/stdout", R"(echo an older and much longer text than the response > "$2"; "$0" "$1" > "$2"; cat "$2")"},
      // Node and Electron managers hand a child a socket as its output.
      {"/dev/stdout",
       R"(python3 -c 'import socket, subprocess, sys
mine, theirs = socket.socketpair()
subprocess.run(sys.argv[1:3], stdout=theirs)
theirs.close()
sys.stdout.write(mine.recv(1 << 20).decode())' "$0" "$1")"},
      {"/dev/stdout", R"(cp "$1" "$1.2"; echo line one > "$2"; "$0" "$1" >> "$2"; "$0" "$1.2" >> "$2"; cat "$2")",
       "line one\n", 2},
  };
  for (const KernelPathCase& c : cases) {
    SCOPED_TRACE(std::string(c.logfile) + " with " + c.shell);
    const std::string request = dir_.File("request.json");
    const std::string output = dir_.File("output");
    std::remove(output.c_str());
    WriteFile(request, Request(3, browser_.port(), "", c.logfile));
    RunOptions options;
    options.command = {"/bin/sh", "-c", c.shell, TARNVEX_BINARY};
    const ProgramRun run = RunProgram({request, output}, "", options);
    EXPECT_TRUE(run.output.starts_with(std::string(c.before) + R"({"value":"{\"success\":true,)")) << run.output;
    EXPECT_EQ(Count(run.output, "drv_pid"), c.responses) << run.output;
    EXPECT_TRUE(run.output.ends_with("\"drv_pid\":0}")) << run.output;
  }
}

}  // namespace
}  // namespace tarnvex::testing
