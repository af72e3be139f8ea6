/*
 * Keeps what arrives on a loopback socket in pending_, and each read takes its share from there,
 * so bytes past a delimiter or count are left for the next read. ScriptedServer listens when it is
 * built. An accept thread gives each connection a handler thread of its own and records the open
 * socket, so the destructor can shut those sockets down and wake handlers blocked on a peer before
 * it joins them.
 */
#include "tests/support/scripted_server.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace tarnvex::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Time left before the deadline, clamped to 0 once it has passed, so callers can hand it straight
// on as a timeout.
int MillisLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

PeerConnection::~PeerConnection() { Close(); }

// In short slices: Winsock's poll does not wake when another thread shuts the
// socket down, so a server being destroyed wakes its handlers this way.
bool PeerConnection::WaitReadable(int timeout_ms) const {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Each slice waits at most 50 ms; a zero budget still gets one poll that does not block.
    if (loopback::WaitReadable(fd_, std::min(MillisLeft(deadline), 50))) return true;
    if ((stopping_ && *stopping_) || MillisLeft(deadline) == 0) return false;
  }
}

bool PeerConnection::Fill(int timeout_ms) {
  if (fd_ == loopback::kNone || !WaitReadable(timeout_ms)) return false;
  char buffer[65536];
  const long n = loopback::Receive(fd_, buffer, sizeof buffer);
  // Zero or fewer bytes means the peer closed or the receive failed; either one ends the read.
  if (n <= 0) return false;
  pending_.append(buffer, static_cast<size_t>(n));
  return true;
}

std::string PeerConnection::ReadUntil(std::string_view delimiter, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  size_t found;
  while ((found = pending_.find(delimiter)) == std::string::npos) {
    if (!Fill(MillisLeft(deadline))) {
      std::string all;
      // On close or time-out the partial data is returned and the buffer is left empty.
      all.swap(pending_);
      return all;
    }
  }
  std::string line = pending_.substr(0, found + delimiter.size());
  pending_.erase(0, found + delimiter.size());
  return line;
}

std::string PeerConnection::ReadBytes(size_t count, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // Stops early on close or time-out, and substr then returns what there is; any bytes past
  // `count` stay pending.
  while (pending_.size() < count && Fill(MillisLeft(deadline))) {
  }
  std::string bytes = pending_.substr(0, count);
  pending_.erase(0, bytes.size());
  return bytes;
}

std::string PeerConnection::ReadAll(int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Fill(MillisLeft(deadline))) {
  }
  std::string all;
  all.swap(pending_);
  return all;
}

bool PeerConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const long n = loopback::Send(fd_, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void PeerConnection::ShutdownWrite() { loopback::ShutdownWrite(fd_); }

void PeerConnection::Close() {
  if (fd_ != loopback::kNone) loopback::Close(fd_);
  fd_ = loopback::kNone;
}

bool PeerConnection::WaitForPeerClose(int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (fd_ != loopback::kNone) {
    if (!WaitReadable(MillisLeft(deadline))) return false;
    char buffer[4096];
    const long n = loopback::Receive(fd_, buffer, sizeof buffer);
    // Data that arrives before end of stream is kept for later reads, not dropped.
    if (n <= 0) return true;
    pending_.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

ScriptedServer::ScriptedServer(Handler handler) : handler_(std::move(handler)) {
  listen_fd_ = loopback::Listen(port_);
  if (listen_fd_ == loopback::kNone) throw std::runtime_error("scripted server cannot listen");
  accept_thread_ = std::thread([this] { AcceptLoop(); });
}

ScriptedServer::~ScriptedServer() {
  stopping_ = true;
  loopback::ShutdownBoth(listen_fd_);
  loopback::Close(listen_fd_);
  accept_thread_.join();
  std::vector<std::thread> handlers;
  {
    std::lock_guard lock(mutex_);
    // Shutting a socket down wakes its handler; only the handler itself removes its fd from the
    // list.
    for (const loopback::Socket fd : open_fds_) loopback::ShutdownBoth(fd);
    handlers.swap(handlers_);
  }
  for (auto& t : handlers) t.join();
}

void ScriptedServer::AcceptLoop() {
  for (;;) {
    const loopback::Socket fd = loopback::Accept(listen_fd_);
    // Fails once the destructor has shut the listener down, which ends this thread.
    if (fd == loopback::kNone) return;
    ++connections_;
    std::lock_guard lock(mutex_);
    open_fds_.push_back(fd);
    handlers_.emplace_back([this, fd] {
      PeerConnection connection(fd, &stopping_);
      handler_(connection);
      // The fd leaves open_fds_ before the connection's destructor closes it, because `forget`
      // unlocks first. So the server's destructor never shuts down a socket value that has already
      // been closed.
      std::lock_guard forget(mutex_);
      std::erase(open_fds_, fd);
    });
  }
}

}  // namespace tarnvex::testing
