/*
 * Buffered, blocking TCP I/O for one socket. Open resolves and connects, retrying refused loopback
 * connects, and ReadFromSource waits for readability and appends received bytes to input_buffer_.
 * The typed reads, ReadLn and CopyToSink then take their data from that buffer. Writes go straight
 * to SendDirect and SendAll, or collect in write_buffer_ under write_mutex_ until a threshold is
 * reached or WriteBufferClose runs. Threads share the descriptor through SocketUse, which counts
 * users under socket_mutex_; DropSocket parks the descriptor in orphans_ until the last user lets
 * go. A peer close only sets closed_gracefully_, and the next CheckForDisconnect turns that into a
 * Close.
 */
#include "net/tcp_io_handler.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

#include "platform/text.h"
#include "platform/trace.h"

namespace tarnvex::net {

namespace {

using Clock = std::chrono::steady_clock;

using sockets::ErrorKind;
using sockets::WaitResult;

// Between the tries of a refused loopback connect: a full backlog frees as
// the server accepts, within milliseconds.
constexpr auto kRefusedRetryPause = std::chrono::milliseconds(20);

// A deadline for a wait of `timeout_ms` (negative: none).
class WaitLimit {
 public:
  // end_ is computed even without a limit, with the time-out clamped to 0 so no negative duration
  // is added; Remaining ignores it then.
  explicit WaitLimit(int timeout_ms)
      : unlimited_(timeout_ms < 0), end_(Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0))) {}
  // Milliseconds left for a wait: -1 without a limit, 0 once passed.
  int Remaining() const {
    if (unlimited_) return -1;
    // Rounds up, so a deadline 1.2 ms away gives 2 and 0 appears only once the deadline has
    // passed.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now()).count();
    // A passed deadline gives a negative count, clamped to 0; a very distant one is capped at
    // INT_MAX.
    return static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max()));
  }

 private:
  bool unlimited_;
  Clock::time_point end_;
};

// In USASCII each non-ASCII lead byte yields one '?' and the whole sequence is skipped, capped at
// the bytes left so i never passes text.size().
std::string EncodeText(std::string_view text, TTextEncoding encoding) {
  if (encoding == TTextEncoding::UTF8) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
    } else {
      out += '?';
      i += std::min<size_t>(text::Utf8SequenceLength(lead), text.size() - i);
    }
  }
  return out;
}

// In USASCII each byte of 0x80 or above becomes U+FFFD (three UTF-8 bytes), so "a\xE9" decodes to
// "a" followed by U+FFFD.
std::string DecodeText(std::string_view bytes, TTextEncoding encoding) {
  if (encoding == TTextEncoding::UTF8) return text::SanitizeUtf8(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) < 0x80) {
      out += c;
    } else {
      out += "\xEF\xBF\xBD";
    }
  }
  return out;
}

}  // namespace

// Holds the socket for one wait or transfer; a Close meanwhile only shuts it
// down, and the last user closes it.
class TIOHandlerStack::SocketUse {
 public:
  // Only an allocated socket is taken and counted; otherwise socket_ stays invalid and the use
  // tests false.
  explicit SocketUse(TIOHandlerStack& handler) : handler_(handler) {
    std::lock_guard lock(handler_.socket_mutex_);
    if (handler_.allocated_) {
      socket_ = handler_.socket_;
      ++handler_.users_;
    }
  }
  ~SocketUse() { Release(); }
  SocketUse(const SocketUse&) = delete;
  SocketUse& operator=(const SocketUse&) = delete;

  explicit operator bool() const { return socket_ != sockets::kInvalidHandle; }
  sockets::Handle socket() const { return socket_; }
  // Clearing socket_ first makes a second Release, such as the destructor after an explicit one, a
  // no-op, so users_ drops once per use.
  void Release() {
    if (socket_ == sockets::kInvalidHandle) return;
    socket_ = sockets::kInvalidHandle;
    std::lock_guard lock(handler_.socket_mutex_);
    // The last user closes any descriptors that DropSocket parked while they were in use.
    if (--handler_.users_ == 0) handler_.CloseOrphansLocked();
  }

 private:
  TIOHandlerStack& handler_;
  sockets::Handle socket_ = sockets::kInvalidHandle;
};

TIOHandlerStack::TIOHandlerStack() = default;

TIOHandlerStack::~TIOHandlerStack() { Close(); }

bool TIOHandlerStack::SocketAllocated() const {
  std::lock_guard lock(socket_mutex_);
  return allocated_;
}

// Callers must hold socket_mutex_.
void TIOHandlerStack::CloseOrphansLocked() {
  for (const sockets::Handle socket : orphans_) sockets::Close(socket);
  orphans_.clear();
}

// Example: Deadline 50 ms away with timeout_ms 200 gives 50, timeout_ms -1 also gives 50, and with
// kNoDeadline timeout_ms is returned unchanged.
int TIOHandlerStack::UntilDeadline(int timeout_ms) const {
  const Clock::time_point end = Deadline;
  if (end == kNoDeadline) return timeout_ms;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
  const int left_ms = static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max()));
  return timeout_ms < 0 ? left_ms : std::min(timeout_ms, left_ms);
}

void TIOHandlerStack::Open() {
  opened_ = false;
  closed_gracefully_ = false;
  WriteBufferCancel();
  input_buffer_.Clear();
  // opened_ is true during the connect; the catch block resets it on failure.
  opened_ = true;
  try {
    sockets::Address address;
    if (const int error = sockets::Resolve(Host, Port, IPVersion == TIPVersion::IPv6, address)) {
      RaiseSocketError(error);
    }
    // Only loopback addresses get a retry window; for others retry_end is now, so the first
    // refusal raises.
    const Clock::time_point retry_end =
        Clock::now() + std::chrono::milliseconds(sockets::IsLoopback(address) ? RefusedRetryMs : 0);
    for (int refusals = 0;; ++refusals) {
      const int result = ConnectSocket(address);
      if (result == 0) {
        if (refusals > 0) {
          trace::Note([&] {
            return Host + ":" + std::to_string(Port) + " connected after " + std::to_string(refusals) + " refusals";
          });
        }
        return;
      }
      if (result == sockets::kConnectTimedOut) throw EConnectTimeout("Connect timed out.");
      const Clock::time_point next = Clock::now() + kRefusedRetryPause;
      // A refusal is retried only if the next try would start before both retry_end and Deadline.
      // With RefusedRetryMs 100, tries run about every 20 ms until the next one would fall past
      // 100 ms.
      if (sockets::Classify(result) != ErrorKind::kRefused || next > std::min(retry_end, Deadline.load())) {
        RaiseSocketError(result);
      }
      // Each try opens a fresh socket in ConnectSocket, so the refused one is dropped before the
      // pause.
      DropSocket(/*shut_down=*/false);
      std::this_thread::sleep_until(next);
    }
  } catch (...) {
    // Without a shutdown: a socket that never connected has no reader to
    // wake, and one connected to itself must reset, not send itself a FIN.
    DropSocket(/*shut_down=*/false);
    opened_ = false;
    throw;
  }
}

int TIOHandlerStack::ConnectSocket(const sockets::Address& address) {
  const sockets::Handle socket = sockets::Open(address.ipv6);
  if (socket == sockets::kInvalidHandle) RaiseSocketError(sockets::LastError());
  {
    std::lock_guard lock(socket_mutex_);
    // The handle is published before connecting so DropSocket, from the retry loop, the catch
    // block or Close, can release it.
    socket_ = socket;
    allocated_ = true;
  }
  if (!UseNagle) sockets::SetNoDelay(socket);
  const int configured = ConnectTimeout;
  // A ConnectTimeout of 0 or less means no limit of its own, but the wait is still cut at
  // Deadline; 0 left means Deadline has passed.
  const int timeout = UntilDeadline(configured > 0 ? configured : -1);
  if (timeout == 0) throw EConnectTimeout("Connect timed out.");
  return sockets::Connect(socket, address, timeout);
}

void TIOHandlerStack::Close() {
  DropSocket(/*shut_down=*/true);
  WriteBufferCancel();
  opened_ = false;
}

void TIOHandlerStack::DropSocket(bool shut_down) {
  std::lock_guard lock(socket_mutex_);
  if (!allocated_) return;
  // Clearing allocated_ first makes any later SocketUse find no socket.
  allocated_ = false;
  // Shutting down both directions wakes a thread waiting on this socket;
  // the socket itself is closed by its last user.
  if (shut_down) sockets::Shutdown(socket_);
  orphans_.push_back(socket_);
  socket_ = sockets::kInvalidHandle;
  // With no thread using it the descriptor is closed now; otherwise the last SocketUse::Release
  // closes it.
  if (users_ == 0) CloseOrphansLocked();
}

void TIOHandlerStack::CloseGracefully() { closed_gracefully_ = true; }

void TIOHandlerStack::CheckForDisconnect(bool raise, bool ignore_buffer) {
  // Checking SocketAllocated makes the close happen once per socket.
  if (closed_gracefully_ && SocketAllocated()) Close();
  if (raise && !SocketAllocated() && (ignore_buffer || input_buffer_.Empty())) {
    throw EConnClosedGracefully("Connection Closed Gracefully.");
  }
}

long TIOHandlerStack::ReadFromSource(bool raise_when_disconnected, int timeout_ms, bool raise_on_timeout) {
  if (timeout_ms == -1) {
    timeout_ms = ReadTimeout;
    // A ReadTimeout of 0 means no limit and maps to -1.
    if (timeout_ms == 0) timeout_ms = -1;
  }
  CheckForDisconnect(raise_when_disconnected, /*ignore_buffer=*/false);
  if (!SocketAllocated()) {
    if (raise_when_disconnected) throw ENotConnected("Not Connected");
    return 0;
  }
  // Past the deadline nothing more is read, not even bytes already there.
  if (Clock::now() >= Deadline.load()) {
    if (raise_on_timeout) throw EReadTimeout("Read timed out.");
    return -1;
  }
  // One limit for the whole call: waits repeated after a retryable error share the same budget.
  const WaitLimit deadline(UntilDeadline(timeout_ms));
  long received = 0;
  for (;;) {
    // The use is taken again each round, so a Close between rounds shows up as no socket.
    SocketUse use(*this);
    if (!use) throw EConnClosedGracefully("Connection Closed Gracefully.");
    const WaitResult waited = sockets::WaitReadable(use.socket(), deadline.Remaining());
    if (waited == WaitResult::kFailed) RaiseSocketError(sockets::LastError());
    if (waited == WaitResult::kTimedOut) {
      if (raise_on_timeout) throw EReadTimeout("Read timed out.");
      return -1;
    }
    // A wake-up after Close shut the socket down is reported as a closed connection, not read.
    if (!SocketAllocated()) throw EConnClosedGracefully("Connection Closed Gracefully.");
    int error = 0;
    // The error is read inside the callback, right after Receive, before other calls can change
    // it; a count of 0 means the peer closed.
    received = input_buffer_.AppendFrom(RecvBufferSize, [&](char* buffer, size_t capacity) {
      const long n = sockets::Receive(use.socket(), buffer, capacity);
      if (n < 0) error = sockets::LastError();
      return n;
    });
    if (received >= 0) {
      if (received == 0) closed_gracefully_ = true;
      break;
    }
    // Another thread took the bytes first, or a signal: wait again.
    const ErrorKind kind = sockets::Classify(error);
    if (kind == ErrorKind::kRetry) continue;
    if (kind == ErrorKind::kTimedOut) {
      if (raise_on_timeout) throw EReadTimeout("Read timed out.");
      return -1;
    }
    if (kind == ErrorKind::kDisconnected) {
      closed_gracefully_ = true;
      // Releasing first lets Close close the descriptor at once instead of leaving it for this
      // use.
      use.Release();
      Close();
      // Bytes still buffered stay readable, so the close raises only when the buffer is empty.
      if (input_buffer_.Empty() && raise_when_disconnected) RaiseSocketError(error);
      return 0;
    }
    RaiseSocketError(error);
  }
  // After a 0-byte receive this closes the socket and raises if nothing is buffered and raising
  // was asked for.
  CheckForDisconnect(raise_when_disconnected, /*ignore_buffer=*/false);
  return received;
}

bool TIOHandlerStack::Connected() {
  // Bytes still to be read keep the connection usable whatever the socket's
  // state; the socket is looked at once they are gone (a byte-wise reader
  // would otherwise poll it once per byte).
  if (!input_buffer_.Empty()) return true;
  // Peek rather than receive: this runs on threads other than the reader, and
  // taking bytes into the buffer here could leave the reader waiting on a
  // socket that no longer has them.
  {
    SocketUse use(*this);
    // A wait of 0 only polls, so Connected never blocks.
    if (use && sockets::WaitReadable(use.socket(), 0) == WaitResult::kReady) {
      char byte;
      const long n = sockets::Receive(use.socket(), &byte, 1, /*peek=*/true);
      if (n == 0) {
        closed_gracefully_ = true;
      } else if (n < 0) {
        const int error = sockets::LastError();
        const ErrorKind kind = sockets::Classify(error);
        if (kind == ErrorKind::kDisconnected) {
          closed_gracefully_ = true;
        } else if (kind != ErrorKind::kRetry) {
          RaiseSocketError(error);
        }
      }
    }
  }
  CheckForDisconnect(/*raise=*/false, /*ignore_buffer=*/false);
  if (!input_buffer_.Empty()) return true;  // the reader may have filled it meanwhile
  // A socket that was never opened, was dropped, or whose peer closed reports false.
  return opened_ && SocketAllocated() && !closed_gracefully_;
}

void TIOHandlerStack::CheckForDataOnSource(int timeout_ms) {
  // A closed connection is not read; otherwise one wait-and-receive runs that raises neither on
  // close nor on time-out.
  if (!Connected()) return;
  ReadFromSource(/*raise_when_disconnected=*/false, timeout_ms, /*raise_on_timeout=*/false);
}

void TIOHandlerStack::WaitForBytes(size_t count) {
  while (input_buffer_.Size() < count) {
    const long received = ReadFromSource(/*raise_when_disconnected=*/false, -1, /*raise_on_timeout=*/true);
    // The buffer holds fewer than count bytes, so ignore_buffer is set and a closed socket raises;
    // a time-out already raised inside ReadFromSource.
    if (received <= 0 || input_buffer_.Size() < count) CheckForDisconnect(/*raise=*/true, /*ignore_buffer=*/true);
  }
}

uint8_t TIOHandlerStack::ReadByte() {
  WaitForBytes(1);
  return static_cast<uint8_t>(input_buffer_.Extract(1)[0]);
}

namespace {

// The first byte is the most significant: bytes 0x01 0x02 give 258, while LittleEndian gives 513.
uint64_t BigEndian(const std::string& bytes) {
  uint64_t value = 0;
  for (const char c : bytes) value = (value << 8) | static_cast<uint8_t>(c);
  return value;
}

uint64_t LittleEndian(const std::string& bytes) {
  uint64_t value = 0;
  for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) value = (value << 8) | static_cast<uint8_t>(*it);
  return value;
}

}  // namespace

uint16_t TIOHandlerStack::ReadUInt16(bool convert) {
  WaitForBytes(2);
  const std::string bytes = input_buffer_.Extract(2);
  return static_cast<uint16_t>(convert ? BigEndian(bytes) : LittleEndian(bytes));
}

uint64_t TIOHandlerStack::ReadUInt64(bool convert) {
  WaitForBytes(8);
  const std::string bytes = input_buffer_.Extract(8);
  return convert ? BigEndian(bytes) : LittleEndian(bytes);
}

void TIOHandlerStack::ReadBytes(std::vector<uint8_t>& buffer, int64_t count, bool append) {
  if (!append) buffer.clear();
  // A non-positive count only clears the buffer when append is false.
  if (count <= 0) return;
  CopyToSink([&](std::string_view piece) { buffer.insert(buffer.end(), piece.begin(), piece.end()); }, count);
}

std::string TIOHandlerStack::ReadLn(int timeout_ms, int max_line_length) {
  return ReadLn(DefStringEncoding, timeout_ms, max_line_length);
}

std::string TIOHandlerStack::ReadLn(TTextEncoding encoding, int timeout_ms, int max_line_length) {
  // A negative max_line_length selects MaxLineLength.
  const size_t maximum = static_cast<size_t>(max_line_length < 0 ? MaxLineLength : max_line_length);
  read_ln_timed_out_ = false;
  // An explicit time-out bounds the whole call, not only each wait.
  const WaitLimit whole_call(timeout_ms);
  // searched lets each round scan only the bytes appended since the last search.
  size_t searched = 0;
  size_t terminator = TByteQueue::npos;
  for (;;) {
    terminator = input_buffer_.IndexOf('\n', searched);
    const size_t line_length = terminator == TByteQueue::npos ? input_buffer_.Size() : terminator;
    // The length counts every byte before the LF, a CR included. With maximum 5, "abcde\r\n"
    // raises because the LF sits at index 6; a partial line already over the maximum raises before
    // more is read.
    if (line_length > maximum) throw EReadLnMaxLineLengthExceeded("Max line length exceeded.");
    if (terminator != TByteQueue::npos) break;
    searched = line_length;
    CheckForDisconnect(/*raise=*/true, /*ignore_buffer=*/true);
    int wait = -1;
    if (timeout_ms >= 0) {
      wait = whole_call.Remaining();
      // With timeout_ms 0, Remaining is 0 from the start, so each round makes one non-blocking
      // poll instead of returning here.
      if (wait == 0 && timeout_ms > 0) {
        read_ln_timed_out_ = true;
        return {};
      }
    }
    // -1 means time-out; raise_when_disconnected makes a close during the line raise.
    if (ReadFromSource(/*raise_when_disconnected=*/true, wait, /*raise_on_timeout=*/false) == -1) {
      read_ln_timed_out_ = true;
      return {};
    }
  }
  // Extract includes the LF, which is dropped next, followed by one CR if present.
  std::string line = input_buffer_.Extract(terminator + 1);
  line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return DecodeText(line, encoding);
}

void TIOHandlerStack::CopyToSink(const Sink& sink, int64_t count) {
  const bool until_close = count < 0;
  int64_t remaining = count;
  while (until_close || remaining > 0) {
    if (input_buffer_.Empty()) {
      if (!until_close) {
        // For a fixed count a close or time-out raises from WaitForBytes.
        WaitForBytes(1);
      } else {
        try {
          // Until-close mode ends silently on a close, whether reported as 0 with an empty buffer
          // or as EConnClosedGracefully.
          if (ReadFromSource(/*raise_when_disconnected=*/false, -1, /*raise_on_timeout=*/true) <= 0 &&
              input_buffer_.Empty())
            break;
        } catch (const EConnClosedGracefully&) {
          break;
        }
      }
    }
    // Until-close mode takes everything buffered; a fixed count never extracts past what is still
    // owed.
    const size_t wanted = until_close ? std::numeric_limits<size_t>::max() : static_cast<size_t>(remaining);
    const std::string piece = input_buffer_.Extract(wanted);
    remaining -= static_cast<int64_t>(piece.size());
    // An empty sink drops the bytes, which is how Discard and DiscardAll work.
    if (sink) sink(piece);
  }
}

void TIOHandlerStack::ReadStream(const Sink& sink, int64_t count, bool /*read_until_disconnect*/) {
  CopyToSink(sink, count);
}

void TIOHandlerStack::ReadStream(std::string& out, int64_t count, bool /*read_until_disconnect*/) {
  CopyToSink([&](std::string_view piece) { out.append(piece); }, count);
}

void TIOHandlerStack::Discard(int64_t count) {
  if (count > 0) CopyToSink(nullptr, count);
}

void TIOHandlerStack::DiscardAll() { CopyToSink(nullptr, -1); }

void TIOHandlerStack::Write(std::span<const uint8_t> buffer) {
  if (buffer.empty()) return;
  std::vector<uint8_t> to_send;
  {
    std::lock_guard lock(write_mutex_);
    if (write_buffering_) {
      write_buffer_.insert(write_buffer_.end(), buffer.begin(), buffer.end());
      // With a threshold of 0 or less, bytes are only collected until WriteBufferClose.
      if (write_buffer_threshold_ <= 0) return;
      const size_t threshold = static_cast<size_t>(write_buffer_threshold_);
      // The largest whole multiple of the threshold is flushed: threshold 100 with 250 bytes sends
      // 200 and keeps 50.
      const size_t flush = write_buffer_.size() - write_buffer_.size() % threshold;
      if (flush == 0) return;
      // The bytes are copied out under the lock and sent after it is released, so the send happens
      // outside write_mutex_.
      to_send.assign(write_buffer_.begin(), write_buffer_.begin() + static_cast<long>(flush));
      write_buffer_.erase(write_buffer_.begin(), write_buffer_.begin() + static_cast<long>(flush));
    }
  }
  if (!to_send.empty()) {
    const size_t threshold = static_cast<size_t>(write_buffer_threshold_);
    for (size_t offset = 0; offset < to_send.size(); offset += threshold) {
      // Sent in threshold-sized pieces; any piece after the first counts as continuing a write, so
      // its failure closes the connection.
      SendDirect(std::span(to_send).subspan(offset, threshold), offset > 0);
    }
    return;
  }
  // Buffering is off, so the caller's bytes are sent directly.
  SendDirect(buffer);
}

void TIOHandlerStack::Write(std::string_view text) { Write(text, DefStringEncoding); }

void TIOHandlerStack::Write(std::string_view text, TTextEncoding encoding) {
  const std::string bytes = EncodeText(text, encoding);
  Write(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

void TIOHandlerStack::WriteLn(std::string_view text) { WriteLn(text, DefStringEncoding); }

void TIOHandlerStack::WriteLn(std::string_view text, TTextEncoding encoding) {
  // The text is encoded first; UTF8 then passes the result through Write unchanged.
  Write(EncodeText(text, encoding) + "\r\n", TTextEncoding::UTF8);
}

void TIOHandlerStack::SendDirect(std::span<const uint8_t> bytes, bool continues_a_write) {
  CheckForDisconnect(/*raise=*/true, /*ignore_buffer=*/true);
  size_t sent = 0;
  try {
    SendAll(bytes, sent);
  } catch (...) {
    // Part of the data went out: whatever is sent next would be read as its
    // rest, so the stream is unusable.
    if (sent > 0 || continues_a_write) Close();
    throw;
  }
}

void TIOHandlerStack::SendAll(std::span<const uint8_t> bytes, size_t& sent) {
  SocketUse use(*this);
  if (!use) throw EConnClosedGracefully("Connection Closed Gracefully.");
  // A peer that stops reading must not hold a writer forever: each wait for
  // room in the socket is bounded by ReadTimeout as well.
  const int configured = ReadTimeout;
  bool accepted_nothing = false;
  // The loop ends once all bytes are out or a send accepts nothing.
  while (sent < bytes.size() && !accepted_nothing) {
    const long n = sockets::Send(use.socket(), bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) {
      // A send returning 0 is treated as a peer close.
      closed_gracefully_ = true;
      accepted_nothing = true;
      continue;
    }
    const int error = sockets::LastError();
    const ErrorKind kind = sockets::Classify(error);
    if (kind == ErrorKind::kRetry) {
      // A retryable error means no room in the socket; the wait for room is bounded by ReadTimeout
      // and cut at Deadline.
      const WaitResult waited = sockets::WaitWritable(use.socket(), UntilDeadline(configured > 0 ? configured : -1));
      if (waited == WaitResult::kFailed) RaiseSocketError(sockets::LastError());
      // A time-out while waiting for room is raised as the platform's timed-out socket error.
      if (waited == WaitResult::kTimedOut) RaiseSocketError(sockets::TimedOutError());
      if (!SocketAllocated()) throw EConnClosedGracefully("Connection Closed Gracefully.");
      continue;
    }
    if (kind == ErrorKind::kDisconnected) {
      closed_gracefully_ = true;
      // Releasing before Close lets the descriptor close at once; the error is still raised below.
      use.Release();
      Close();
    }
    RaiseSocketError(error);
  }
  // Released before CheckForDisconnect, which may call Close.
  use.Release();
  if (accepted_nothing) CheckForDisconnect(/*raise=*/true, /*ignore_buffer=*/true);
}

void TIOHandlerStack::WriteBufferOpen(int threshold) {
  std::lock_guard lock(write_mutex_);
  // Opening drops anything collected by an earlier buffering.
  write_buffer_.clear();
  write_buffer_threshold_ = threshold;
  write_buffering_ = true;
}

void TIOHandlerStack::WriteBufferClose() {
  std::vector<uint8_t> collected;
  {
    std::lock_guard lock(write_mutex_);
    // The bytes are taken and buffering ended under the lock, so buffering stays off even when the
    // send below raises.
    collected.swap(write_buffer_);
    write_buffering_ = false;
  }
  if (!collected.empty()) SendDirect(collected);
}

void TIOHandlerStack::WriteBufferCancel() {
  std::lock_guard lock(write_mutex_);
  write_buffer_.clear();
  write_buffering_ = false;
}

bool TIOHandlerStack::WriteBufferingActive() const {
  std::lock_guard lock(write_mutex_);
  return write_buffering_;
}

}  // namespace tarnvex::net
