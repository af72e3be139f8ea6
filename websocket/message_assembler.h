#pragma once
// MessageAssembler: what the reader does with each frame it receives, apart
// from the socket. A frame goes in (its decoded header, then its payload in
// pieces as they arrive); a step comes out: deliver a message, answer a ping,
// close, or nothing. Fragmented messages are collected here.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "websocket/websocket_frame.h"

namespace tarnvex::websocket {

struct FrameStep {
  enum class Kind { kNothing, kDeliver, kPong, kClose };
  Kind kind = Kind::kNothing;
  // kDeliver: the message's bytes, as they came (never empty);
  // kPong: the ping's bytes, to be echoed unchanged.
  std::string payload;
};

class MessageAssembler {
 public:
  // `cap`: the largest message; a frame header's length check keeps every
  // message within it (see Collected).
  explicit MessageAssembler(uint64_t cap) : cap_(cap) {}

  // Forgets the message in progress, for a new connection.
  void Reset();
  // The bytes of a fragmented message collected so far, which the next frame's
  // length check counts (ReadFrameHeaderRest's `collected`); 0 between
  // messages. For the reader's own thread.
  uint64_t Collected() const;

  // One frame: Begin with its header, Append its payload as it arrives (still
  // masked when the header has a mask), then End for the step. A continuation
  // goes straight onto the message being collected, so a message near the cap
  // is never held twice. End raises Exception for a new message that starts
  // inside a fragmented one.
  void Begin(const TFrameHeader& header);
  void Append(std::string_view piece);
  FrameStep End();

  // A copy of the fragmented message collected so far; any thread may ask.
  std::string Pending() const;

 private:
  uint64_t cap_;
  TFrameHeader header_;
  bool continues_ = false;   // the frame's payload goes onto spool_
  bool in_message_ = false;  // a fragmented message is being collected
  uint64_t received_ = 0;    // the frame's payload bytes so far (the mask's position)
  std::string frame_;        // the frame's own payload, when it does not continue spool_
  // Guards spool_ against Pending on another thread; only the reader changes it.
  mutable std::mutex spool_mutex_;
  std::string spool_;
};

}  // namespace tarnvex::websocket
