// The TCP connection over Winsock: the Winsock error codes and texts, a
// refused connect, a loopback exchange, and a close from another thread that
// wakes a waiting reader.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <future>
#include <thread>

#include "net/tcp_connection.h"
#include "platform/local_port.h"
#include "platform/socket.h"

namespace tarnvex::net {
namespace {

using Clock = std::chrono::steady_clock;

// A listening Winsock socket on 127.0.0.1 at a port of the system's choice.
class Listener {
 public:
  Listener() {
    sockets::StartUp();
    socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(socket_, 4) != 0 ||
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "listener: " << WSAGetLastError();
    }
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { closesocket(socket_); }
  uint16_t port() const { return port_; }
  SOCKET Accept() const { return accept(socket_, nullptr, nullptr); }
  // Closes the listening socket; the port is free afterwards.
  void Stop() {
    closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  uint16_t port_ = 0;
};

TEST(WinsockErrors, MessagesUseTheWinsockCodesAndTexts) {
  const ESocketError refused(10061);
  EXPECT_EQ(refused.Message(), "Socket Error # 10061\r\nConnection refused.");
  EXPECT_EQ(ESocketError(11001).Message(), "Socket Error # 11001\r\nHost not found.");
  EXPECT_EQ(ESocketError(10066).Message(), "Socket Error # 10066\r\nDirectory not empty");
  EXPECT_EQ(ESocketError(12345).Message(), "Socket Error # 12345\r\n");
  EXPECT_THROW(RaiseSocketError(10038), ENotASocket);
  EXPECT_EQ(sockets::Classify(10054), sockets::ErrorKind::kDisconnected);
  EXPECT_EQ(sockets::Classify(10035), sockets::ErrorKind::kRetry);
}

TEST(WinsockConnection, RefusedPortRaises10061AtOnce) {
  Listener listener;
  const uint16_t port = listener.port();
  listener.Stop();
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
  Listener listener;
  EXPECT_FALSE(ports::IsLocalPortFree(listener.port()));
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
  EXPECT_EQ(peer.get(), "ping\r\n");
  EXPECT_THROW(client.IOHandler()->ReadLn(), EConnClosedGracefully);
  EXPECT_FALSE(client.Connected());
}

TEST(WinsockConnection, CloseFromAnotherThreadWakesAWaitingReader) {
  Listener listener;
  std::promise<void> done;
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
  EXPECT_THROW(client.IOHandler()->ReadLn(), ENetException);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  closer.join();
  done.set_value();
  peer.join();
}

}  // namespace
}  // namespace tarnvex::net
