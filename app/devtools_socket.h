#pragma once
// The one DevTools WebSocket of a worker run: opened inside the worker's
// guarded section, closed quietly when the run ends.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/thread.h"

namespace tarnvex::websocket {
class TWebSocketClient;
}

namespace tarnvex::app {

// What came back for command 1: nothing (no reply within the wait, or the
// connection failed), its result, or an error reply (the page refused it).
enum class FirstReply { kNone, kResult, kError };

class DevToolsSocket {
 public:
  using Listener = std::function<void(std::string)>;

  DevToolsSocket();
  // Disconnects when connected and releases the client, which waits for a
  // listener call in progress; errors are swallowed.
  ~DevToolsSocket();
  DevToolsSocket(const DevToolsSocket&) = delete;
  DevToolsSocket& operator=(const DevToolsSocket&) = delete;

  // Creates the client, sets its read time-out, registers `listener` for text
  // messages and connects. A failed TCP connection raises; a failed handshake
  // leaves Connected() false. A command may be sent at once: the reader runs
  // from the accepted handshake on, and a reply that comes before it reads
  // waits in the connection.
  void Open(const std::string& address, int read_timeout_ms, Listener listener);
  // For a single command whose answer is not used: the listener only notes
  // the arrival of the reply to command 1 (see AwaitFirstReply).
  void Open(const std::string& address, int read_timeout_ms);
  bool Connected() const;
  void Send(const std::string& text);
  // Waits at most `bound_ms` until the reply to command 1 has come or the
  // connection has ended, and says which: a reply shows that the browser has
  // the command, so closing after it cannot lose it, and a reply without
  // `error` that the browser carried it out.
  FirstReply AwaitFirstReply(int bound_ms) const;
  // Waits at most `bound_ms` until `answered` is set (by the listener), and
  // no longer than the connection lives: no answer comes over a connection
  // that the browser closed or that failed (a message over the cap, a
  // protocol error). True when answered; the trace names why not.
  bool AwaitAnswer(const Event& answered, int bound_ms) const;

 private:
  void NoteReply(const std::string& message);
  // The connection has ended: `cause` says how.
  void NoteEnd(const std::string& cause);

  // Set before first_reply_arrived_, by the first reply to command 1.
  std::atomic<FirstReply> first_reply_{FirstReply::kNone};
  Event first_reply_arrived_;
  // Written once, before ended_ is set; read only after it is.
  std::string end_cause_;
  std::atomic<bool> end_noted_{false};
  Event ended_;
  // Last: its tasks call the listeners, which use the members above, until
  // it is released.
  std::unique_ptr<websocket::TWebSocketClient> client_;
};

// The DevTools command envelope {"id":…,"method":…,"params":{name: value}},
// built with the JSON document model so that `value` is escaped.
std::string DevToolsCommand(int id, const std::string& method, const std::string& param_name,
                            const std::string& param_value);

}  // namespace tarnvex::app
