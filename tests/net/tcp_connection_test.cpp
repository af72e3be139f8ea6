// The TCP connection over each system's sockets, built into the Linux and the
// Windows unit programs: the error codes are each system's own, everything
// else holds on both.
#include "net/tcp_connection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback.h"
#include "tests/support/scripted_server.h"
#include "tests/support/system.h"

namespace tarnvex::net {
namespace {

using testing::PeerConnection;
using testing::PerSystem;
using testing::ScriptedServer;
using Clock = std::chrono::steady_clock;

// Each system's code for a refused connect and for a call on a non-socket.
const int kRefused = PerSystem<int>{ECONNREFUSED, 10061}.Here();
const int kNotASocket = PerSystem<int>{ENOTSOCK, 10038}.Here();

// A connected client; the server side runs `script`.
struct Session {
  // The client connects in the constructor, so the server script is already running when the test
  // body starts. A read time-out keeps a script that stalls from hanging a read.
  explicit Session(ScriptedServer::Handler script, int read_timeout = 5000) : server(std::move(script)) {
    client.SetHost("127.0.0.1");
    client.SetPort(static_cast<uint16_t>(server.port()));
    client.SetReadTimeout(read_timeout);
    client.Connect();
  }
  TIOHandlerStack& io() { return *client.IOHandler(); }

  // Declared before client, so the server is built first and its port is known when the
  // constructor connects. Members are destroyed in reverse order, so the client goes before the
  // server.
  ScriptedServer server;
  TTcpClient client;
};

// A signal from the test thread to a server script.
struct Gate {
  void Open() { promise.set_value(); }
  // Waits at most 10 s, so a server script still ends when the test never opens the gate.
  void Wait() { future.wait_for(std::chrono::seconds(10)); }
  std::promise<void> promise;
  // A shared_future lets Wait be called more than once or from several threads.
  std::shared_future<void> future = promise.get_future().share();
};

TEST(SocketErrorTest, MessageCarriesCodeAndText) {
  const ESocketError refused(kRefused);
  EXPECT_EQ(refused.LastError(), kRefused);
  EXPECT_EQ(refused.Message(), "Socket Error # " + std::to_string(kRefused) + "\r\nConnection refused.");
  EXPECT_EQ(refused.TypeName(), "ESocketError");
  // An unknown code gets only the numbered first line, with nothing after the CRLF.
  EXPECT_EQ(ESocketError(99999).Message(), "Socket Error # 99999\r\n");
  try {
    // RaiseSocketError picks the exception class from the code: the non-socket code gives
    // ENotASocket, which is still caught as an ESocketError.
    RaiseSocketError(kNotASocket);
    FAIL();
  } catch (const ESocketError& e) {
    EXPECT_EQ(e.TypeName(), "ENotASocket");
    EXPECT_EQ(sockets::ErrorText(e.LastError()), "Socket operation on non-socket.");
  }
}

// At once, and on Windows after its ~100 ms of tries, not after its SYN
// retransmissions (about 2 s): loopback connects turn them off
// (SIO_TCP_INITIAL_RTO); wine refuses at once either way.
TEST(TcpConnectTest, RefusedPortRaisesSocketErrorAtOnceAndCanRetry) {
  const testing::RefusingPort nobody;
  // Zero, negative and positive connect time-outs are each tried: whatever the setting, a refusal
  // must end the connect within 1.5 s.
  for (const int connect_timeout : {0, -1, 2000}) {
    TTcpClient client;
    client.SetHost("127.0.0.1");
    client.SetPort(static_cast<uint16_t>(nobody.port()));
    client.SetConnectTimeout(connect_timeout);
    const auto start = Clock::now();
    try {
      client.Connect();
      FAIL() << "connected to a closed port";
    } catch (const ESocketError& e) {
      EXPECT_EQ(e.LastError(), kRefused) << connect_timeout;
      EXPECT_NE(e.Message().find("Connection refused."), std::string::npos);
    }
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500)) << connect_timeout;
    EXPECT_FALSE(client.Connected());
    // The failed attempt released its socket; the same object connects later.
    ScriptedServer server([](PeerConnection& peer) { peer.WaitForPeerClose(); });
    client.SetPort(static_cast<uint16_t>(server.port()));
    client.Connect();
    EXPECT_TRUE(client.Connected());
    client.Disconnect();
  }
}

TEST(TcpConnectTest, MissingSettingsAndDoubleConnect) {
  TTcpClient client;
  // The host is checked before the port, so with neither set, the host error comes first.
  EXPECT_THROW(client.Connect(), EHostRequired);
  client.SetHost("127.0.0.1");
  EXPECT_THROW(client.Connect(), EPortRequired);

  Gate done;
  // The script keeps the accepted connection open until the test ends, so the second Connect meets
  // a live connection.
  ScriptedServer server([&](PeerConnection&) { done.Wait(); });
  client.SetPort(static_cast<uint16_t>(server.port()));
  client.Connect();
  try {
    client.Connect();
    FAIL();
  } catch (const EAlreadyConnected& e) {
    EXPECT_EQ(e.Message(), "Already connected.");
  }
  EXPECT_TRUE(client.Connected());
  done.Open();
}

TEST(TcpConnectTest, LocalhostInAnyCaseAndUnknownHost) {
  ScriptedServer server([](PeerConnection& peer) { peer.Send("x"); });
  // The byte read back proves that each spelling reached the listening server.
  for (const char* name : {"localhost", "LOCALHOST", "LocalHost"}) {
    TTcpClient client;
    client.SetHost(name);
    client.SetPort(static_cast<uint16_t>(server.port()));
    client.SetReadTimeout(5000);
    client.Connect();
    EXPECT_EQ(client.IOHandler()->ReadByte(), 'x') << name;
  }
  TTcpClient unknown;
  // The .invalid top-level domain is reserved and never resolves, so the failed lookup shows up as
  // an ESocketError.
  unknown.SetHost("no-such-host.invalid");
  unknown.SetPort(80);
  EXPECT_THROW(unknown.Connect(), ESocketError);
}

// Windows refuses a loopback connect at once while the listener's backlog is
// full (wine, on Linux's stack, cannot show it: the seam stands in for it);
// the connection tries again for its RefusedRetryMs, never past its deadline.
TEST(TcpConnectTest, ARefusedLoopbackConnectIsTriedAgainWithinItsLimit) {
  // fewest_tries and most_tries bound the connect attempts. They are counted as the refusals the
  // seam used up, plus one for an attempt that connected.
  struct Case {
    const char* name;
    int retry_ms;
    int refusals;
    int deadline_ms;  // 0: none
    bool connects;
    int fewest_tries;
    int most_tries;
  } cases[] = {
      {"room after two refusals", 100, 2, 0, true, 3, 3},
      {"refused throughout", 100, 1000, 0, false, 4, 7},
      {"no retries", 0, 2, 0, false, 1, 1},
      {"the deadline first", 100, 1000, 30, false, 1, 3},
  };
  ScriptedServer server([](PeerConnection& peer) { peer.WaitForPeerClose(); });
  for (const Case& c : cases) {
    TTcpClient client;
    client.SetHost("127.0.0.1");
    client.SetPort(static_cast<uint16_t>(server.port()));
    client.SetRefusedRetryMs(c.retry_ms);
    if (c.deadline_ms > 0) client.SetDeadline(Clock::now() + std::chrono::milliseconds(c.deadline_ms));
    // RefuseNextConnects makes the next n connects fail as refused and returns how many of the
    // earlier count were left. Passing 0 reads that count for the check below.
    sockets::RefuseNextConnects(c.refusals);
    const Clock::time_point start = Clock::now();
    try {
      client.Connect();
      EXPECT_TRUE(c.connects) << c.name;
    } catch (const ESocketError& e) {
      EXPECT_FALSE(c.connects) << c.name;
      EXPECT_EQ(e.LastError(), kRefused) << c.name;
    }
    // For "room after two refusals", both refusals are used (2 - 0 = 2), and the attempt that
    // connected adds 1, giving 3 tries.
    const int tries = c.refusals - sockets::RefuseNextConnects(0) + (c.connects ? 1 : 0);
    EXPECT_GE(tries, c.fewest_tries) << c.name;
    EXPECT_LE(tries, c.most_tries) << c.name;
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000)) << c.name;
    EXPECT_EQ(client.Connected(), c.connects) << c.name;
    // Cases that failed reach this Disconnect too, so it must be harmless on a client that never
    // connected.
    client.Disconnect();
  }
}

// By default only Windows tries again: Linux never refuses for a full backlog.
TEST(TcpConnectTest, TheDefaultRetryIsWindowsOnly) {
  ScriptedServer server([](PeerConnection& peer) { peer.WaitForPeerClose(); });
  TTcpClient client;
  client.SetHost("127.0.0.1");
  client.SetPort(static_cast<uint16_t>(server.port()));
  sockets::RefuseNextConnects(2);
  const bool windows = testing::kThisSystem == testing::System::kWindows;
  if (windows) {
    client.Connect();
  } else {
    EXPECT_THROW(client.Connect(), ESocketError);
  }
  EXPECT_EQ(client.Connected(), windows);
  // On Windows the retries use up both refusals and the connect succeeds. Elsewhere the first
  // refusal ends the connect, so 1 of the 2 is left.
  EXPECT_EQ(sockets::RefuseNextConnects(0), windows ? 0 : 1);
}

// A listener whose backlog is full: Linux (and wine) drop the SYN, so only the
// connect's time-out ends it; Windows refuses it, and the connection raises
// the refusal once its tries are over.
TEST(TcpConnectTest, AFullBacklogEndsTheConnectByItsTimeOutOrARefusal) {
  const testing::FullBacklogPort stalled;
  TTcpClient client;
  client.SetHost("127.0.0.1");
  client.SetPort(static_cast<uint16_t>(stalled.port()));
  client.SetConnectTimeout(300);
  try {
    client.Connect();
    FAIL() << "connected to a listener whose backlog is full";
  } catch (const EConnectTimeout& e) {
    EXPECT_FALSE(testing::FullBacklogRefuses());
    EXPECT_EQ(e.Message(), "Connect timed out.");
  } catch (const ESocketError& e) {
    EXPECT_TRUE(testing::FullBacklogRefuses());
    EXPECT_EQ(e.LastError(), kRefused);
  }
  EXPECT_FALSE(client.Connected());
}

// A deadline bounds the whole exchange: a peer that sends a byte every
// 100 ms passes every 2 s read time-out, yet the reads end at the deadline;
// so does a connect that waits for a full backlog (where the system does not
// refuse it: FullBacklogRefuses).
TEST(TcpDeadlineTest, ReadsAndConnectsEndAtTheDeadlineWhateverTheTimeOuts) {
  Session trickle(
      [](PeerConnection& peer) {
        while (peer.Send("x")) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      },
      2000);
  // The deadline is a point on the steady clock, set after connecting, so it bounds only the reads
  // that follow.
  trickle.client.SetDeadline(Clock::now() + std::chrono::milliseconds(500));
  const Clock::time_point start = Clock::now();
  // The x bytes never end a line, so at the deadline ReadLn returns empty and sets ReadLnTimedout
  // instead of raising.
  EXPECT_EQ(trickle.io().ReadLn(), "");
  EXPECT_TRUE(trickle.io().ReadLnTimedout());
  const auto read_for = Clock::now() - start;
  // The lower bound sits a little below 500 ms to allow for the time taken before the clock
  // started here.
  EXPECT_GE(read_for, std::chrono::milliseconds(450));
  EXPECT_LT(read_for, std::chrono::milliseconds(1500));
  std::string rest;  // nothing more is read once it has passed
  // Unlike ReadLn, ReadStream raises EReadTimeout once the deadline has passed.
  EXPECT_THROW(trickle.io().ReadStream(rest, 1 << 20), EReadTimeout);

  const testing::FullBacklogPort stalled;
  TTcpClient client;
  client.SetHost("127.0.0.1");
  client.SetPort(static_cast<uint16_t>(stalled.port()));
  // The 5 s connect time-out lies far past the 300 ms deadline, so only the deadline can end the
  // wait within the 1.5 s checked below.
  client.SetConnectTimeout(5000);
  client.SetDeadline(Clock::now() + std::chrono::milliseconds(300));
  const Clock::time_point connecting = Clock::now();
  if (testing::FullBacklogRefuses()) {
    EXPECT_THROW(client.Connect(), ESocketError);
  } else {
    EXPECT_THROW(client.Connect(), EConnectTimeout);
  }
  EXPECT_LT(Clock::now() - connecting, std::chrono::milliseconds(1500));
}

TEST(TcpReadTest, BufferedBytesSurviveThePeersClose) {
  Gate sent;
  Session s([&](PeerConnection& peer) {
    peer.Send("abc");
    peer.Close();
    sent.Open();
  });
  // Once the gate opens, the peer has already closed, so the three bytes must come from what
  // arrived before the close.
  sent.Wait();
  std::string got;
  for (int i = 0; i < 3; ++i) {
    // Connected stays true while received bytes are still unread, even though the peer is gone. It
    // turns false only after the last byte is taken.
    EXPECT_TRUE(s.client.Connected()) << i;
    got += static_cast<char>(s.io().ReadByte());
  }
  EXPECT_EQ(got, "abc");
  EXPECT_FALSE(s.client.Connected());
  try {
    // With the buffer empty and the peer closed, a read raises the graceful-close error, not a
    // time-out.
    s.io().ReadByte();
    FAIL();
  } catch (const EConnClosedGracefully& e) {
    EXPECT_EQ(e.Message(), "Connection Closed Gracefully.");
  }
  s.client.Disconnect();
  s.client.Disconnect();  // a second close is a no-op
}

TEST(TcpReadTest, IntegersInBothByteOrders) {
  Session s([](PeerConnection& peer) {
    peer.Send(std::string("\x01\x02\x01\x02", 4));
    peer.Send(std::string("\0\0\0\0\0\x01\0\0", 8));
    peer.Send(std::string("\x01\0\0\0\0\0\0\x80", 8));
  });
  // The bytes 01 02 read big-endian give 258. The next 01 02 read little-endian give 0x0201, which
  // is 513.
  EXPECT_EQ(s.io().ReadUInt16(true), 258);
  EXPECT_EQ(s.io().ReadUInt16(false), 0x0201);
  // The only 01 is the sixth of eight bytes, two from the end, so big-endian this is 1 shifted
  // left 16 bits: 65536.
  EXPECT_EQ(s.io().ReadUInt64(true), 65536u);
  // Little-endian puts the first byte, 01, lowest and the last byte, 80, highest, giving
  // 0x8000000000000001.
  EXPECT_EQ(s.io().ReadUInt64(false), 0x8000000000000001ull);
}

TEST(TcpReadTest, Lines) {
  // Only LF ends a line. A CR just before it is dropped, and any other CR stays in the line. A
  // byte such as E9 that is not valid UTF-8 becomes the replacement character EF BF BD. A line of
  // 16384 characters is still accepted.
  struct Case {
    std::string sent;
    std::string line;
  } cases[] = {
      {"abc\r\n", "abc"},
      {"abc\n", "abc"},
      {"\r\n", ""},
      {"a\rb\r\r\n", "a\rb\r"},
      {"a\xE9z\n", "a\xEF\xBF\xBDz"},
      {std::string(16384, 'x') + "\n", std::string(16384, 'x')},
  };
  for (const Case& c : cases) {
    Session s([&](PeerConnection& peer) {
      // In small pieces, so the search resumes across receives.
      for (size_t i = 0; i < c.sent.size(); i += 7000) peer.Send(c.sent.substr(i, 7000));
    });
    // The 16385-byte case arrives in pieces of 7000, 7000 and 2385 bytes.
    EXPECT_EQ(s.io().ReadLn(), c.line) << c.sent.substr(0, 10);
    EXPECT_FALSE(s.io().ReadLnTimedout());
  }
}

TEST(TcpReadTest, LineLimits) {
  // A line one byte past the limit fails whether or not its LF has arrived, so the check does not
  // wait for the end of the line.
  for (const bool terminated : {true, false}) {
    Session s([&](PeerConnection& peer) {
      peer.Send(std::string(16385, 'x') + (terminated ? "\n" : ""));
      peer.WaitForPeerClose();
    });
    EXPECT_THROW(s.io().ReadLn(), EReadLnMaxLineLengthExceeded) << terminated;
    s.client.Disconnect();
    // The bytes of the failed line stay buffered, and Connected reports true while any remain, so
    // the buffer is cleared before the check.
    s.io().InputBuffer().Clear();
    EXPECT_FALSE(s.client.Connected());
  }
  Session s([](PeerConnection& peer) { peer.Send("abcdef\n"); });
  // "abcdef" has 6 characters, one more than the limit of 5 given as the second argument.
  EXPECT_THROW(s.io().ReadLn(-1, 5), EReadLnMaxLineLengthExceeded);
}

TEST(TcpReadTest, ReadLnTimeoutKeepsThePartialLine) {
  Gate more;
  Session s([&](PeerConnection& peer) {
    peer.Send("par");
    more.Wait();
    peer.Send("tial\n");
    peer.WaitForPeerClose();
  });
  // After 200 ms, "par" has arrived but no LF. Those bytes stay buffered, and the next ReadLn
  // joins them with the rest.
  EXPECT_EQ(s.io().ReadLn(200), "");
  EXPECT_TRUE(s.io().ReadLnTimedout());
  more.Open();
  EXPECT_EQ(s.io().ReadLn(), "partial");
  EXPECT_FALSE(s.io().ReadLnTimedout());
}

TEST(TcpReadTest, ReadTimeoutLeavesTheConnectionUsable) {
  Gate go;
  Session s(
      [&](PeerConnection& peer) {
        go.Wait();
        peer.Send("z");
        peer.WaitForPeerClose();
      },
      200);
  try {
    s.io().ReadByte();
    FAIL();
  } catch (const EReadTimeout& e) {
    EXPECT_EQ(e.Message(), "Read timed out.");
  }
  // A read time-out leaves the connection open, unlike a write that fails part way.
  EXPECT_TRUE(s.client.Connected());
  // A new time-out applies to the next wait on the open connection.
  s.client.SetReadTimeout(10000);
  go.Open();
  EXPECT_EQ(s.io().ReadByte(), 'z');
}

TEST(TcpReadTest, StreamsAndDiscards) {
  const std::string body(100000, 'b');
  Session s([&](PeerConnection& peer) {
    peer.Send("0123456789" + body);
    peer.Close();
  });
  std::string head;
  // The counted read takes exactly 4 bytes. Discard then drops 456, and ReadBytes appends 789
  // after the '>' already in the vector.
  s.io().ReadStream(head, 4);
  EXPECT_EQ(head, "0123");
  s.io().Discard(3);
  std::vector<uint8_t> bytes{'>'};
  s.io().ReadBytes(bytes, 3);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), ">789");
  size_t pieces = 0;
  std::string rest;
  // As called here, ReadStream passes on everything up to the peer's close, in one or more pieces,
  // without raising at the close. Only the next read raises.
  s.io().ReadStream([&](std::string_view piece) { rest += piece, ++pieces; }, -1, true);
  EXPECT_EQ(rest, body);
  EXPECT_GE(pieces, 1u);
  EXPECT_THROW(s.io().ReadByte(), EConnClosedGracefully);
}

TEST(TcpReadTest, CountedReadCutShortByThePeerRaises) {
  Session s([](PeerConnection& peer) { peer.Send("short"); });
  std::string out;
  // The 5 bytes that did arrive are appended to out before the close is raised.
  EXPECT_THROW(s.io().ReadStream(out, 10), EConnClosedGracefully);
  EXPECT_EQ(out, "short");
  Session t([](PeerConnection& peer) { peer.Send("drop all of this"); });
  // DiscardAll drops everything the peer sent up to its close.
  t.io().DiscardAll();
  EXPECT_TRUE(t.io().InputBufferIsEmpty());
}

TEST(TcpReadTest, CheckForDataOnSourceBuffersWithoutRaising) {
  Gate sent;
  Session s([&](PeerConnection& peer) {
    peer.Send("data");
    sent.Open();
    peer.WaitForPeerClose();
  });
  s.io().CheckForDataOnSource(0);  // may or may not find the bytes yet
  sent.Wait();
  s.io().CheckForDataOnSource(5000);
  EXPECT_FALSE(s.io().InputBufferIsEmpty());
  EXPECT_EQ(s.io().InputBuffer().Size(), 4u);
  s.io().InputBuffer().Clear();
  EXPECT_TRUE(s.io().InputBufferIsEmpty());
}

TEST(TcpWriteTest, TextLinesAndEncoding) {
  std::promise<std::string> received;
  Session s([&](PeerConnection& peer) { received.set_value(peer.ReadAll()); });
  // WriteLn ends each line with CRLF. The default encoding writes the two-byte é as a single '?',
  // while UTF8 passes the three bytes through unchanged. WriteLn() sends CRLF alone, and an empty
  // Write sends nothing.
  s.io().WriteLn("fourteen chars");
  s.io().WriteLn("caf\xC3\xA9!");
  s.io().WriteLn();
  s.io().Write("");
  s.io().Write("\xE2\x82\xAC", TTextEncoding::UTF8);
  s.client.Disconnect();
  EXPECT_EQ(received.get_future().get(), "fourteen chars\r\ncaf?!\r\n\r\n\xE2\x82\xAC");
}

TEST(TcpWriteTest, WriteBufferSendsOnlyOnClose) {
  std::promise<std::string> early;
  std::promise<std::string> all;
  Gate closed;
  Session s([&](PeerConnection& peer) {
    // The server's short read comes back empty, because nothing reaches the socket while the write
    // buffer is open.
    early.set_value(peer.ReadBytes(1, 300));
    closed.Wait();
    all.set_value(peer.ReadAll());
  });
  s.io().WriteBufferOpen();
  EXPECT_TRUE(s.io().WriteBufferingActive());
  s.io().WriteLn("GET / HTTP/1.1");
  s.io().WriteLn("Host: x");
  EXPECT_EQ(early.get_future().get(), "");
  s.io().WriteBufferClose();
  EXPECT_FALSE(s.io().WriteBufferingActive());
  s.io().WriteBufferOpen();
  s.io().WriteLn("dropped");
  // Cancel drops what was buffered, so "dropped" never reaches the peer.
  s.io().WriteBufferCancel();
  s.client.Disconnect();
  closed.Open();
  EXPECT_EQ(all.get_future().get(), "GET / HTTP/1.1\r\nHost: x\r\n");
}

TEST(TcpWriteTest, WriteBufferThresholdFlushesWholePieces) {
  std::promise<std::string> early;
  std::promise<std::string> rest;
  Gate closed;
  Session s([&](PeerConnection& peer) {
    early.set_value(peer.ReadBytes(8));
    closed.Wait();
    rest.set_value(peer.ReadAll());
  });
  // With a threshold of 4, writing 10 bytes sends 8 at once, two whole pieces, and keeps "ij"
  // until the buffer is closed.
  s.io().WriteBufferOpen(4);
  s.io().Write("abcdefghij");
  EXPECT_EQ(early.get_future().get(), "abcdefgh");
  s.io().WriteBufferClose();
  s.client.Disconnect();
  closed.Open();
  EXPECT_EQ(rest.get_future().get(), "ij");
}

TEST(TcpWriteTest, WritingOnAClosedConnectionRaises) {
  Session s([](PeerConnection& peer) { peer.Close(); });
  // The peer closed first: the read finds the close, and a write after it raises the same
  // graceful-close error.
  EXPECT_THROW(s.io().ReadByte(), EConnClosedGracefully);
  EXPECT_THROW(s.io().WriteLn("late"), EConnClosedGracefully);

  Session t([](PeerConnection& peer) { peer.WaitForPeerClose(); });
  t.client.Disconnect();
  EXPECT_FALSE(t.client.Connected());
  // After a local Disconnect, a write raises the same error as after the peer's close.
  EXPECT_THROW(t.io().Write("late"), EConnClosedGracefully);
}

// A write that times out after part of it went out closes the connection:
// nothing may follow a half-sent piece on the stream.
TEST(TcpWriteTest, AWriteFailingPartWayClosesTheConnection) {
  Gate read_now;
  std::promise<std::string> received;
  Session s(
      [&](PeerConnection& peer) {
        read_now.Wait();
        received.set_value(peer.ReadAll());
      },
      200);
  // Far more than the socket buffers of both ends hold.
  const std::string big(32 << 20, 'x');
  // The peer does not read and the time-out is 200 ms, so the 32 MiB cannot all go out and the
  // write fails part way.
  EXPECT_THROW(s.io().Write(big), ESocketError);
  EXPECT_FALSE(s.client.Connected());
  // The next write is caught by the broader ENetException, whichever of its kinds is raised.
  EXPECT_THROW(s.io().Write("next"), ENetException);
  read_now.Open();
  const std::string got = received.get_future().get();
  // The peer got a nonempty part of the data, made only of 'x' bytes: never the whole, and never
  // the later write.
  EXPECT_GT(got.size(), 0u);
  EXPECT_LT(got.size(), big.size());
  EXPECT_EQ(got.find_first_not_of('x'), std::string::npos);
}

TEST(TcpConcurrencyTest, DisconnectWakesABlockedReader) {
  Gate finish;
  // The script sends nothing, so the reader stays blocked until Disconnect wakes it.
  Session s([&](PeerConnection&) { finish.Wait(); }, -1);
  auto reader = std::async(std::launch::async, [&]() -> std::string {
    try {
      s.io().ReadByte();
      return "read a byte";
    } catch (const ENetException& e) {
      return e.TypeName();
    }
  });
  // The 100 ms sleep gives the reader time to start waiting, so Disconnect meets a read that is
  // already blocked.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  s.client.Disconnect();
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // A local disconnect ends the blocked read with the graceful-close error, not a time-out.
  EXPECT_EQ(reader.get(), "EConnClosedGracefully");
  finish.Open();
}

TEST(TcpConcurrencyTest, PollingFromOtherThreadsNeverLosesOrReordersBytes) {
  std::string sent;
  // The 200000 bytes go out in 201 pieces: 200 of 997 bytes and a last one of 600.
  for (int i = 0; i < 200000; ++i) sent += static_cast<char>('a' + i % 26);
  Session s([&](PeerConnection& peer) {
    for (size_t i = 0; i < sent.size(); i += 997) peer.Send(sent.substr(i, 997));
    peer.Close();
  });
  std::atomic<bool> stop{false};
  std::vector<std::thread> pollers;
  for (int i = 0; i < 2; ++i) {
    // Two threads call Connected nonstop while this thread reads byte by byte, so whatever
    // Connected does on the socket must neither drop nor reorder bytes.
    pollers.emplace_back([&] {
      while (!stop) s.client.Connected();
    });
  }
  std::string got;
  while (got.size() < sent.size()) got += static_cast<char>(s.io().ReadByte());
  stop = true;
  for (auto& t : pollers) t.join();
  EXPECT_EQ(got, sent);
}

}  // namespace
}  // namespace tarnvex::net
