#include "websocket/websocket_client.h"

#include <chrono>
#include <mutex>
#include <optional>

#include "platform/base64.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "websocket/sha1.h"

namespace tarnvex::websocket {

namespace {

constexpr std::string_view kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

std::string QuotedStr(std::string_view s) {
  std::string out = "'";
  for (const char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// The value of the first header line named `name` (any letter case), trimmed.
std::string HeaderValue(const std::vector<std::string>& headers, std::string_view name) {
  for (const std::string& line : headers) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (text::EqualsNoCase(text::TrimControl(std::string_view(line).substr(0, colon)), name)) {
      return std::string(text::TrimControl(std::string_view(line).substr(colon + 1)));
    }
  }
  return {};
}

// The protocol after the ws→http and wss→https mapping.
std::string HttpProtocol(const std::string& protocol) {
  std::string lower = text::AsciiLower(protocol);
  const bool secure = protocol.find("wss") != std::string::npos;
  const std::string from = secure ? "wss" : "ws";
  const size_t at = lower.find(from);
  if (at != std::string::npos) lower.replace(at, from.size(), secure ? "https" : "http");
  return lower;
}

}  // namespace

TWebSocketClient::TWebSocketClient(std::string url) : FURL(std::move(url)) {}

std::unique_ptr<TWebSocketClient> TWebSocketClient::New(std::string url) {
  return std::make_unique<TWebSocketClient>(std::move(url));
}

TWebSocketClient::~TWebSocketClient() {
  JoinTasks();
  if (auto_create_handler_ && IOHandler()) FreeIOHandler();
}

void TWebSocketClient::JoinTasks() {
  for (std::thread* task : {&FTaskReadFromWebSocket, &FTaskHeartBeat}) {
    if (!task->joinable()) continue;
    // Joining itself would never return; a listener that frees the client
    // from a task is a caller error, but must not hang the process.
    if (task->get_id() == std::this_thread::get_id()) {
      task->detach();
    } else {
      task->join();
    }
    // Once the reader is gone nothing will ever end a connection that an
    // ERROR listener chose to keep, and the heartbeat watches it for as long
    // as it stays open: release it here, as freeing the handler would anyway.
    if (task == &FTaskReadFromWebSocket) Disconnect();
  }
}

template <typename Listener>
Listener TWebSocketClient::ListenerOf(const Listener& slot) const {
  std::lock_guard lock(listeners_mutex_);
  return slot;
}

void TWebSocketClient::AddEventListener(TEventType type, TEventListener listener) {
  std::lock_guard lock(listeners_mutex_);
  TEventListener* slot = nullptr;
  if (type == TEventType::OPEN) {
    if (FOnOpen) throw Exception("The open event listener is already assigned!");
    slot = &FOnOpen;
  } else if (type == TEventType::MESSAGE) {
    if (FOnMessage) throw Exception("The message event listener is already assigned!");
    slot = &FOnMessage;
  } else {
    throw Exception("This is not an valid event!");
  }
  *slot = std::move(listener);
}

void TWebSocketClient::AddEventListener(TEventType type, TEventListenerError listener) {
  std::lock_guard lock(listeners_mutex_);
  if (type != TEventType::ERROR) throw Exception("This is not an valid event!");
  if (FOnError) throw Exception("The error event listener is already assigned!");
  FOnError = std::move(listener);
}

void TWebSocketClient::AddEventListener(TEventType type, TNotifyEvent listener) {
  std::lock_guard lock(listeners_mutex_);
  TNotifyEvent* slot = nullptr;
  if (type == TEventType::CLOSE) {
    if (FOnClose) throw Exception("The close event listener is already assigned!");
    slot = &FOnClose;
  } else if (type == TEventType::UPGRADE) {
    if (FOnUpgrade) throw Exception("The upgrade event listener is already assigned!");
    slot = &FOnUpgrade;
  } else if (type == TEventType::HEART_BEAT_TIMER) {
    if (FOnHeartBeatTimer) throw Exception("The heart beat timer event listener is already assigned!");
    slot = &FOnHeartBeatTimer;
  } else {
    throw Exception("This is not an valid event!");
  }
  *slot = std::move(listener);
}

void TWebSocketClient::SetSubProtocol(std::string value) { FSubProtocol = std::move(value); }

bool TWebSocketClient::Connected() {
  try {
    return TTcpClient::Connected();
  } catch (...) {
    return false;
  }
}

std::string TWebSocketClient::MakeHandshakeKey(Random& random) {
  uint8_t bytes[16];
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random.Draw(255));
  return base64::Encode(bytes);
}

std::string TWebSocketClient::ExpectedAccept(std::string_view key) {
  std::string text(key);
  text += kAcceptGuid;
  return base64::Encode(Sha1(text));
}

void TWebSocketClient::Connect() {
  if (Connected()) throw Exception("The websocket is already connected!");
  const net::TUri uri(FURL);
  FClosingEventLocalHandshake = false;
  SetHost(uri.Host);
  SetIPVersion(uri.IPVersion);
  const std::string protocol = HttpProtocol(uri.Protocol);
  const std::string path = text::TrimControl(uri.Path).empty() ? "/" : uri.Path;
  const bool secure = protocol == "https";
  SetPort(net::ParsePort(uri.Port).value_or(secure ? 443 : 80));
  // There is no TLS layer: a secure URL is refused before any connection.
  if (secure) throw Exception("To use a secure connection you need to assign a TLS I/O handler");

  TTcpClient::Connect();
  trace::Note([&] { return "websocket open " + FURL; });

  std::string host = uri.IPVersion == net::TIPVersion::IPv6 ? "[" + uri.Host + "]" : uri.Host;
  if (!uri.Port.empty()) host += ":" + uri.Port;
  std::string target = path + uri.Document;
  if (!uri.Params.empty()) target += "?" + uri.Params;
  const std::string key = MakeHandshakeKey(random_);
  FSecWebSocketAcceptExpectedResponse = ExpectedAccept(key);

  net::TIOHandlerStack& io = *IOHandler();
  // The head leaves in one write: the same bytes, but the server is not woken
  // (and does not parse a partial head) once per line.
  io.WriteBufferOpen();
  io.WriteLn("GET " + target + " HTTP/1.1");
  io.WriteLn("Host: " + host);
  io.WriteLn("User-Agent: TX WebSocket Client");
  io.WriteLn("Connection: keep-alive, Upgrade");
  io.WriteLn("Upgrade: WebSocket");
  io.WriteLn("Sec-WebSocket-Version: 13");
  io.WriteLn("Sec-WebSocket-Key: " + key);
  if (!text::TrimControl(FSubProtocol).empty()) io.WriteLn("Sec-WebSocket-Protocol: " + FSubProtocol);
  io.WriteLn("");
  io.WriteBufferClose();

  ReadFromWebSocket();
  StartHeartBeat();
}

void TWebSocketClient::Disconnect(bool notify_peer) {
  trace::Note([&] { return "websocket close " + FURL; });
  TTcpClient::Disconnect(notify_peer);
  WakeHeartBeat();
}

bool TWebSocketClient::ReadHandshakeResponse() {
  FUpgraded = false;
  std::string line;
  std::vector<std::string> headers;
  try {
    net::TIOHandlerStack& io = *IOHandler();
    while (Connected() && !FUpgraded) {
      const uint8_t byte = io.ReadByte();
      line += static_cast<char>(byte);
      if (line.size() > kMaxHeadLineLength || headers.size() > kMaxHeadLines) {
        throw Exception("The websocket handshake response head is too large");
      }
      if (byte != '\r') continue;
      // Lines are cut at CR, so the empty line that ends the head reads LF CR.
      if (line == "\n\r") {
        if (!CheckUpgradeResponse(headers)) {
          throw Exception("URL is not from an valid websocket server, not a valid response header found");
        }
        FUpgraded = true;
      } else {
        if (const TEventListener listener = ListenerOf(FOnOpen)) listener(line);
        headers.emplace_back(text::TrimControl(line));
      }
      line.clear();
    }
    return true;
  } catch (const std::exception& error) {
    trace::Swallowed("websocket handshake");
    ReportException(error);
    return false;
  }
}

bool TWebSocketClient::CheckUpgradeResponse(const std::vector<std::string>& headers) const {
  if (headers.empty()) return false;
  const std::string& status = headers.front();
  trace::Note([&] { return "websocket handshake answer: " + status; });
  if (status.find("HTTP/1.1 101") == std::string::npos && status.find("HTTP/1.1") != std::string::npos) {
    throw Exception(status.substr(std::min<size_t>(9, status.size())));
  }
  if (text::AsciiLower(HeaderValue(headers, "Connection")) != "upgrade") return false;
  if (text::AsciiLower(HeaderValue(headers, "Upgrade")) != "websocket") return false;
  const std::string accept = HeaderValue(headers, "Sec-WebSocket-Accept");
  if (accept == FSecWebSocketAcceptExpectedResponse || accept.empty()) return true;
  throw Exception("Unexpected return key on Sec-WebSocket-Accept in handshake!");
}

void TWebSocketClient::ReadFromWebSocket() {
  last_opcode_ = TFrameOpcode::OP_CONTINUATION;
  if (!ReadHandshakeResponse() || !Connected()) return;
  if (FTaskReadFromWebSocket.joinable()) FTaskReadFromWebSocket.join();
  // Only once an earlier reader has ended: it used the assembler alone.
  assembler_.Reset();
  FTaskReadFromWebSocket = std::thread(&TWebSocketClient::RunTask, this, &TWebSocketClient::ReaderLoop);
  if ((!Connected() || !FUpgraded) && last_opcode_ != TFrameOpcode::OP_CLOSE && !FClosingEventLocalHandshake) {
    throw Exception("Websocket not connected or timeout " + QuotedStr(text::SanitizeUtf8(assembler_.Pending())));
  }
  if (const TNotifyEvent listener = ListenerOf(FOnUpgrade)) listener(*this);
}

void TWebSocketClient::ReportException(const std::exception& error) {
  bool force_disconnect = true;
  if (const TEventListenerError listener = ListenerOf(FOnError)) listener(error, force_disconnect);
  if (force_disconnect) CloseConnection();
}

void TWebSocketClient::CloseConnection() {
  if (!Connected()) return;
  std::lock_guard lock(FInternalLock);
  // Another thread may have closed while this one waited for the lock.
  if (!Connected()) return;
  FClosingEventLocalHandshake = true;
  try {
    IOHandler()->Write(EncodeFrame({}, TFrameOpcode::OP_CLOSE, random_));
    // The pause lets the peer take the close frame and end the connection
    // from its side first, as the WebSocket protocol asks of the server
    // (Chromium answers and closes within a few milliseconds). It stays under
    // the lock: a Send meanwhile waits and then fails on the closed connection,
    // rather than writing a frame after the close that the peer would drop.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  } catch (...) {
    // The close frame could not go out; the socket must not stay half open,
    // and unread bytes must not keep Connected() true once it is gone.
    if (net::TIOHandlerStack* io = IOHandler()) io->InputBuffer().Clear();
    Disconnect();
    throw;
  }
  if (net::TIOHandlerStack* io = IOHandler()) {
    io->InputBuffer().Clear();
    io->CloseGracefully();
  }
  Disconnect();
  if (const TNotifyEvent listener = ListenerOf(FOnClose)) listener(*this);
}

void TWebSocketClient::Send(std::string_view message) {
  std::lock_guard lock(FInternalLock);
  net::TIOHandlerStack* io = IOHandler();
  if (!io) throw net::ENotConnected("Not Connected");
  trace::Note([&] { return "websocket send " + trace::Payload(message); });
  io->Write(EncodeFrame(message, TFrameOpcode::OP_TEXT, random_));
}

void TWebSocketClient::StartHeartBeat() {
  if (FTaskHeartBeat.joinable()) FTaskHeartBeat.join();
  FTaskHeartBeat = std::thread(&TWebSocketClient::RunTask, this, &TWebSocketClient::HeartBeatLoop);
}

void TWebSocketClient::RunTask(void (TWebSocketClient::*loop)()) {
  try {
    (this->*loop)();
  } catch (...) {
    // An error while reporting an error (the close frame could not be
    // written) ends the task; it must not end the process.
    trace::Swallowed("websocket task");
  }
  WakeHeartBeat();
}

void TWebSocketClient::WakeHeartBeat() {
  {
    std::lock_guard lock(heart_beat_mutex_);
    heart_beat_woken_ = true;
  }
  heart_beat_wake_.notify_all();
}

void TWebSocketClient::Deliver(std::string message) {
  if (const TEventListener listener = ListenerOf(FOnMessage)) {
    text::SanitizeUtf8InPlace(message);
    trace::Note([&] { return "websocket message " + trace::Payload(message); });
    listener(std::move(message));
  }
}

void TWebSocketClient::ReaderLoop() {
  try {
    net::TIOHandlerStack& io = *IOHandler();
    while (Connected()) {
      // A byte that cannot start a frame is skipped.
      std::optional<TFrameHeader> header = DecodeFrameStart(io.ReadByte());
      if (!header) continue;
      last_opcode_ = header->opcode;
      ReadFrameHeaderRest(
          *header, [&io] { return io.ReadByte(); }, kMaxMessageSize, assembler_.Collected());
      assembler_.Begin(*header);
      io.ReadStream([this](std::string_view piece) { assembler_.Append(piece); }, static_cast<int64_t>(header->length));
      if (!CarryOut(assembler_.End(), io)) break;
    }
  } catch (const std::exception& error) {
    trace::Swallowed("websocket reader");
    ReportException(error);
  }
}

bool TWebSocketClient::CarryOut(FrameStep step, net::TIOHandlerStack& io) {
  switch (step.kind) {
    case FrameStep::Kind::kNothing: break;
    case FrameStep::Kind::kDeliver: Deliver(std::move(step.payload)); break;
    case FrameStep::Kind::kPong: {
      std::lock_guard lock(FInternalLock);
      io.Write(EncodeFrame(step.payload, TFrameOpcode::OP_PONG, random_));
      break;
    }
    case FrameStep::Kind::kClose:
      if (!FClosingEventLocalHandshake) CloseConnection();
      return false;
  }
  return true;
}

void TWebSocketClient::HeartBeatLoop() {
  using Clock = std::chrono::steady_clock;
  Clock::time_point last_notify = Clock::now();
  try {
    while (Connected() && heart_beat_interval_ > 0) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_notify);
      if (elapsed.count() >= static_cast<long long>(heart_beat_interval_)) {
        if (const TNotifyEvent listener = ListenerOf(FOnHeartBeatTimer)) listener(*this);
        last_notify = Clock::now();
      }
      std::unique_lock lock(heart_beat_mutex_);
      heart_beat_wake_.wait_for(lock, std::chrono::milliseconds(500), [this] { return heart_beat_woken_; });
      heart_beat_woken_ = false;
    }
  } catch (const std::exception& error) {
    ReportException(error);
  }
}

}  // namespace tarnvex::websocket
