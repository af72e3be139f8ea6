/*
 * Keeps the connection's settings and copies them into the I/O handler at each Connect. The
 * time-out and deadline setters also update a handler that already exists. Connect fails before
 * creating anything when the connection is open or when the host or port is missing. Disconnect
 * tries to notify the peer and then closes the handler's socket.
 */
#include "net/tcp_connection.h"

namespace tarnvex::net {

TTcpClientCustom::TTcpClientCustom() = default;

TTcpClientCustom::~TTcpClientCustom() = default;

void TTcpClientCustom::SetHost(const std::string& host) { host_ = host; }

void TTcpClientCustom::SetPort(uint16_t port) { port_ = port; }

void TTcpClientCustom::SetIPVersion(TIPVersion version) { ip_version_ = version; }

// Setting the handler's copy as well makes the change reach an open connection; the other settings
// reach the handler only at the next Connect.
void TTcpClientCustom::SetConnectTimeout(int ms) {
  connect_timeout_ = ms;
  if (io_handler_) io_handler_->ConnectTimeout = ms;
}

void TTcpClientCustom::SetReadTimeout(int ms) {
  read_timeout_ = ms;
  if (io_handler_) io_handler_->ReadTimeout = ms;
}

void TTcpClientCustom::SetDeadline(TIOHandlerStack::Clock::time_point deadline) {
  deadline_ = deadline;
  if (io_handler_) io_handler_->Deadline = deadline;
}

void TTcpClientCustom::Connect() {
  if (Connected()) throw EAlreadyConnected("Already connected.");
  if (host_.empty()) throw EHostRequired("A Host is required");
  if (port_ == 0) throw EPortRequired("A Port is required");
  // The handler is created once and reused. Every setting is copied on each Connect, so changes
  // made since the last connection apply.
  if (!io_handler_) io_handler_ = std::make_unique<TIOHandlerStack>();
  io_handler_->Host = host_;
  io_handler_->Port = port_;
  io_handler_->IPVersion = ip_version_;
  io_handler_->ConnectTimeout = connect_timeout_.load();
  io_handler_->ReadTimeout = read_timeout_.load();
  io_handler_->Deadline = deadline_.load();
  io_handler_->UseNagle = use_nagle_;
  io_handler_->RefusedRetryMs = refused_retry_ms_;
  io_handler_->Open();
}

bool TTcpClientCustom::Connected() { return io_handler_ && io_handler_->Connected(); }

void TTcpClientCustom::Disconnect(bool notify_peer) {
  if (notify_peer) {
    try {
      if (Connected()) DisconnectNotifyPeer();
    } catch (...) {
      // The peer's notification is best effort; the close below still runs.
    }
  }
  // The close runs even when the notification failed. A handler that was never opened, or is
  // already closed, is left alone, so a second call does nothing.
  if (io_handler_ && io_handler_->Opened()) io_handler_->Close();
}

void TTcpClientCustom::CheckForGracefulDisconnect(bool raise) {
  if (io_handler_) {
    io_handler_->CheckForDisconnect(raise, /*ignore_buffer=*/false);
  } else if (raise) {
    throw ENetException("Not Connected");
  }
}

// The next Connect creates a fresh handler.
void TTcpClientCustom::FreeIOHandler() { io_handler_.reset(); }

}  // namespace tarnvex::net
