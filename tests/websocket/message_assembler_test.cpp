/*
 * Drives the websocket message assembler frame by frame, as the connection reader would, and
 * checks the step it returns for each frame. Feed turns a test frame into a header, masks the
 * payload when asked, and hands it over in three-byte pieces between Begin and End. End's step, or
 * the message of its error, is what that frame produced. The tables cover delivery, ping echoes,
 * close, fragmentation with control frames in between, and orphan continuations. They also check
 * the pending and collected state left behind, including after Reset.
 */
#include "websocket/message_assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/exception.h"

namespace tarnvex::websocket {
namespace {

// Size cap given to every assembler; no payload here comes near it.
constexpr uint64_t kCap = 1000;
constexpr std::array<uint8_t, 4> kMask{0x37, 0xFA, 0x21, 0x3D};

// A test frame: its first byte as on the wire (0x81 a final text frame, 0x01 an unfinished text
// start, 0x00 and 0x80 continuations), its plain payload and whether to send it masked.
struct Frame {
  uint8_t first;  // FIN and operation code, as on the wire
  std::string payload;
  bool masked = false;
};

// The step as text: "deliver <bytes>", "pong <bytes>", "close", "-" for
// nothing, or "error <message>".
std::string Describe(const FrameStep& step) {
  switch (step.kind) {
    case FrameStep::Kind::kNothing: return "-";
    case FrameStep::Kind::kDeliver: return "deliver " + step.payload;
    case FrameStep::Kind::kPong: return "pong " + step.payload;
    case FrameStep::Kind::kClose: return "close";
  }
  // Reached only if kind holds a value outside the listed ones.
  return "?";
}

// Feeds one frame as the reader does, its payload in pieces of three bytes so
// that the mask runs on across pieces.
std::string Feed(MessageAssembler& assembler, const Frame& frame) {
  TFrameHeader header;
  header.final = (frame.first & 0x80) != 0;
  header.opcode = static_cast<TFrameOpcode>(frame.first & 0x0F);
  // The header announces the full length even though the payload arrives in pieces.
  header.length = frame.payload.size();
  std::string wire = frame.payload;
  if (frame.masked) {
    header.mask = kMask;
    // Byte i is XORed with mask byte i % 4, as on the wire; byte 5, for instance, uses kMask[1].
    for (size_t i = 0; i < wire.size(); ++i) wire[i] = static_cast<char>(wire[i] ^ kMask[i % 4]);
  }
  assembler.Begin(header);
  // A masked "hello" arrives as "hel" then "lo", so the assembler must unmask the second piece
  // starting at mask byte 3, not 0.
  for (size_t at = 0; at < wire.size(); at += 3) assembler.Append(std::string_view(wire).substr(at, 3));
  try {
    return Describe(assembler.End());
  } catch (const Exception& error) {
    return "error " + error.Message();
  }
}

TEST(MessageAssemblerTest, FrameSequencesToSteps) {
  const std::string nul_ff("\x00\xFF", 2);
  // Pong, opcode 3 and opcode 11 frames are delivered like data, and empty payloads deliver
  // nothing, even as a final continuation. A continuation with no start is, or begins, a message,
  // and close ignores its status. A new message start inside a fragmented one raises while the
  // fragment stays pending.
  const struct {
    const char* name;
    std::vector<Frame> frames;
    std::vector<std::string> steps;  // one per frame
    std::string pending;             // the fragmented message left at the end
  } cases[] = {
      {"text", {{0x81, "hello"}}, {"deliver hello"}, ""},
      {"masked text", {{0x81, "hello world", true}}, {"deliver hello world"}, ""},
      {"bytes are delivered as they came", {{0x81, "a\xFFz"}}, {"deliver a\xFFz"}, ""},
      {"binary, pong and unknown kinds",
       {{0x82, "bin"}, {0x8A, "pong"}, {0x83, "three"}, {0x8B, "eleven"}},
       {"deliver bin", "deliver pong", "deliver three", "deliver eleven"},
       ""},
      {"empty payloads are not delivered",
       {{0x81, ""}, {0x82, ""}, {0x8A, ""}, {0x01, ""}, {0x00, ""}, {0x80, ""}},
       {"-", "-", "-", "-", "-", "-"},
       ""},
      {"pings are echoed",
       {{0x89, "abc"}, {0x89, ""}, {0x89, nul_ff}, {0x89, "masked", true}},
       {"pong abc", "pong ", "pong " + nul_ff, "pong masked"},
       ""},
      {"close, its status not looked at", {{0x88, "\x03\xE8"}, {0x88, ""}}, {"close", "close"}, ""},
      {"fragments with control frames between",
       {{0x01, "Hel"}, {0x8A, "p"}, {0x89, "q"}, {0x00, "lo ", true}, {0x00, ""}, {0x80, "world", true}},
       {"-", "deliver p", "pong q", "-", "-", "deliver Hello world"},
       ""},
      {"one message after another",
       {{0x02, "ab"}, {0x80, "c"}, {0x01, "de"}, {0x80, "f"}},
       {"-", "deliver abc", "-", "deliver def"},
       ""},
      {"a continuation without a start is a message", {{0x80, "orphan"}}, {"deliver orphan"}, ""},
      {"an unfinished continuation without a start opens a message",
       {{0x00, "a"}, {0x80, "b"}},
       {"-", "deliver ab"},
       ""},
      {"a message never finished stays pending", {{0x01, "par"}, {0x00, "t"}}, {"-", "-"}, "part"},
      {"close inside a fragmented message", {{0x01, "part"}, {0x88, ""}}, {"-", "close"}, "part"},
      {"a new message inside a fragmented one",
       {{0x01, "a"}, {0x81, "b"}},
       {"-", "error A new websocket message started inside a fragmented message"},
       "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh assembler per case, so no state carries across cases.
    MessageAssembler assembler(kCap);
    std::vector<std::string> steps;
    for (const Frame& frame : c.frames) steps.push_back(Feed(assembler, frame));
    EXPECT_EQ(steps, c.steps);
    // Pending is checked after the last frame: neither a close nor a refused start discards the
    // partial message.
    EXPECT_EQ(assembler.Pending(), c.pending);
  }
}

TEST(MessageAssemblerTest, CollectedCountsTheMessageSoFar) {
  MessageAssembler assembler(kCap);
  // Collected after each frame: an unfragmented message does not count (0), "abc" starts a message
  // at 3, a ping leaves that count, "de" brings it to 5, the final "f" completes the message and
  // resets it to 0, and a continuation without a start begins a new count at 2.
  const struct {
    Frame frame;
    uint64_t collected;  // after the frame
  } sequence[] = {
      {{0x81, "whole"}, 0}, {{0x01, "abc"}, 3}, {{0x89, "ping"}, 3},
      {{0x00, "de"}, 5},    {{0x80, "f"}, 0},   {{0x00, "gh"}, 2},
  };
  for (const auto& s : sequence) {
    Feed(assembler, s.frame);
    EXPECT_EQ(assembler.Collected(), s.collected) << s.frame.payload;
  }
  // A new connection starts afresh: the next continuation has no message to
  // continue.
  assembler.Reset();
  EXPECT_EQ(assembler.Collected(), 0u);
  EXPECT_EQ(assembler.Pending(), "");
  EXPECT_EQ(Feed(assembler, {0x80, "new"}), "deliver new");
}

}  // namespace
}  // namespace tarnvex::websocket
