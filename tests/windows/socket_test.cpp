// The TCP connection over Winsock: the Winsock error codes and texts, a
// refused connect, a loopback exchange, and a close from another thread that
// wakes a waiting reader.
#include <gtest/gtest.h>
#include <winsock2.h>

#include <chrono>
#include <future>
#include <thread>

#include "net/tcp_connection.h"
#include "platform/local_port.h"
#include "platform/socket.h"
#include "tests/windows/listener.h"

namespace tarnvex::net {
namespace {

using Clock = std::chrono::steady_clock;

// Messages are "Socket Error # <code>\r\n" followed by the code's text, compared byte for byte; a
// code with no known text, such as 12345, keeps the prefix and its line break.
TEST(WinsockErrors, MessagesUseTheWinsockCodesAndTexts) {
  const ESocketError refused(10061);
  EXPECT_EQ(refused.Message(), "Socket Error # 10061\r\nConnection refused.");
  EXPECT_EQ(ESocketError(11001).Message(), "Socket Error # 11001\r\nHost not found.");
  EXPECT_EQ(ESocketError(10066).Message(), "Socket Error # 10066\r\nDirectory not empty");
  EXPECT_EQ(ESocketError(12345).Message(), "Socket Error # 12345\r\n");
  // RaiseSocketError throws the specific class for a code, so 10038 surfaces as ENotASocket.
  EXPECT_THROW(RaiseSocketError(10038), ENotASocket);
  EXPECT_EQ(sockets::Classify(10054), sockets::ErrorKind::kDisconnected);
  EXPECT_EQ(sockets::Classify(10035), sockets::ErrorKind::kRetry);
}

// At once on Windows too, not after its SYN retransmissions (about 2 s):
// loopback connects turn them off (SIO_TCP_INITIAL_RTO); wine refuses at once
// either way.
TEST(WinsockConnection, RefusedPortRaises10061AtOnce) {
  // Binding and then stopping a listener gives a port the system just handed out that now has
  // nothing listening on it, so the connect is refused.
  testing::Listener listener;
  const uint16_t port = listener.port();
  listener.Stop();
  // Both connect-timeout settings must fail within 1.5 s, below the roughly 2 s of SYN
  // retransmissions.
  for (const int connect_timeout : {0, 2000}) {
    TTcpClient client;
    client.SetHost("127.0.0.1");
    client.SetPort(port);
    client.SetConnectTimeout(connect_timeout);
    const auto start = Clock::now();
    try {
      client.Connect();
      FAIL() << "connected to a closed port";
    } catch (const ESocketError& e) {
      EXPECT_EQ(e.LastError(), 10061) << connect_timeout;
    }
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500)) << connect_timeout;
    EXPECT_FALSE(client.Connected());
  }
}

TEST(WinsockConnection, LinesBothWaysThenThePeersClose) {
  testing::Listener listener;
  // The port the listener holds is reported as not free.
  EXPECT_FALSE(ports::IsLocalPortFree(listener.port()));
  // The peer answers its single recv with "pong " plus the bytes it got, then closes, and returns
  // those bytes.
  auto peer = std::async(std::launch::async, [&] {
    const SOCKET s = listener.Accept();
    char buffer[64] = {};
    const int n = recv(s, buffer, sizeof buffer, 0);
    const std::string got(buffer, n > 0 ? n : 0);
    const std::string reply = "pong " + got;
    send(s, reply.data(), static_cast<int>(reply.size()), 0);
    closesocket(s);
    return got;
  });
  TTcpClient client;
  client.SetHost("localhost");
  client.SetPort(listener.port());
  client.SetReadTimeout(5000);
  client.Connect();
  client.IOHandler()->WriteLn("ping");
  EXPECT_EQ(client.IOHandler()->ReadLn(), "pong ping");
  // WriteLn ends the line with CRLF, which ReadLn strips on the way back.
  EXPECT_EQ(peer.get(), "ping\r\n");
  // Once the peer has closed, the next ReadLn throws EConnClosedGracefully and the client reports
  // itself disconnected.
  EXPECT_THROW(client.IOHandler()->ReadLn(), EConnClosedGracefully);
  EXPECT_FALSE(client.Connected());
}

TEST(WinsockConnection, CloseFromAnotherThreadWakesAWaitingReader) {
  testing::Listener listener;
  std::promise<void> done;
  // The peer keeps the accepted socket open (up to 20 s) until told, so only the Close from the
  // closer thread can end the waiting ReadLn.
  std::thread peer([&] {
    const SOCKET s = listener.Accept();
    done.get_future().wait_for(std::chrono::seconds(20));
    closesocket(s);
  });
  TTcpClient client;
  client.SetHost("127.0.0.1");
  client.SetPort(listener.port());
  client.Connect();
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    client.IOHandler()->Close();
  });
  const auto start = Clock::now();
  // No read timeout is set, so ReadLn blocks until Close, about 300 ms later, makes it throw.
  EXPECT_THROW(client.IOHandler()->ReadLn(), ENetException);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  closer.join();
  // The peer is released only after the closer has joined, so its close cannot be what woke the
  // reader.
  done.set_value();
  peer.join();
}

}  // namespace
}  // namespace tarnvex::net
