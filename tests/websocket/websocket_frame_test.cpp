/*
 * Tests WebSocket frame header decoding: the Decode helper passes the first byte to
 * DecodeFrameStart, and for a usable start it hands ReadFrameHeaderRest a callback that yields the
 * remaining bytes one at a time. It records the decoded header, or the exception message, and how
 * many bytes were taken. The three tests cover accepted headers, first bytes that are skipped, and
 * refusals for cut-off input, for the size cap and for control frames that are too long.
 */
#include "websocket/websocket_frame.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tarnvex::websocket {
namespace {

// Cap passed to ReadFrameHeaderRest; the message collected so far counts against it, so 900
// collected plus 100 announced passes, while 101 after 900 is refused.
constexpr uint64_t kCap = 1000;

struct Outcome {
  bool skipped = false;
  TFrameHeader header;
  std::string error;  // the start of the message when decoding raised
  // Includes the first byte, and stops where a throw happened, so error cases show how far reading
  // got.
  size_t consumed = 0;
};

// Decodes one header from `bytes` as the reader does; running out of bytes
// raises, as a closed connection does.
Outcome Decode(const std::string& bytes, uint64_t collected = 0) {
  Outcome out;
  std::optional<TFrameHeader> header = DecodeFrameStart(static_cast<uint8_t>(bytes.at(0)));
  out.consumed = 1;
  // A skipped start reads nothing more, so consumed stays 1 and header stays default.
  if (!header) {
    out.skipped = true;
    return out;
  }
  auto next_byte = [&]() -> uint8_t {
    // An std::out_of_range is a std::exception, so the catch below records it as the error
    // "truncated".
    if (out.consumed == bytes.size()) throw std::out_of_range("truncated");
    return static_cast<uint8_t>(bytes[out.consumed++]);
  };
  try {
    ReadFrameHeaderRest(*header, next_byte, kCap, collected);
    // Copied only on success; after an error out.header keeps its default values.
    out.header = *header;
  } catch (const std::exception& error) {
    out.error = error.what();
  }
  return out;
}

struct HeaderCase {
  const char* name;
  std::string bytes;
  uint64_t collected;
  bool final;
  TFrameOpcode opcode;
  uint64_t length;
  bool masked;
  size_t consumed;
};

TEST(WebSocketFrameTest, DecodesHeaders) {
  using std::string_literals::operator""s;
  // The collected column is the size of the message so far; a control frame with 999 collected
  // still decodes.
  const HeaderCase cases[] = {
      {"short text", "\x81\x05"s, 0, true, TFrameOpcode::OP_TEXT, 5, false, 2},
      {"empty close", "\x88\x00"s, 0, true, TFrameOpcode::OP_CLOSE, 0, false, 2},
      {"125 is still short", "\x82\x7d"s, 0, true, TFrameOpcode::OP_BINARY, 125, false, 2},
      {"16-bit length", "\x81\x7e\x01\x00"s, 0, true, TFrameOpcode::OP_TEXT, 256, false, 4},
      {"64-bit length", "\x81\x7f\x00\x00\x00\x00\x00\x00\x03\xe8"s, 0, true, TFrameOpcode::OP_TEXT, 1000, false, 10},
      {"masked", "\x89\x83\x01\x02\x03\x04"s, 0, true, TFrameOpcode::OP_PING, 3, true, 6},
      {"first fragment", "\x01\x04"s, 0, false, TFrameOpcode::OP_TEXT, 4, false, 2},
      {"last continuation", "\x80\x04"s, 0, true, TFrameOpcode::OP_CONTINUATION, 4, false, 2},
      {"reserved bits ignored", "\xf1\x02"s, 0, true, TFrameOpcode::OP_TEXT, 2, false, 2},
      {"unknown final kind kept", "\x83\x01"s, 0, true, static_cast<TFrameOpcode>(3), 1, false, 2},
      {"continuation fills the cap", "\x00\x7e\x00\x64"s, 900, false, TFrameOpcode::OP_CONTINUATION, 100, false, 4},
      {"control frames ignore the message so far", "\x89\x7d"s, 999, true, TFrameOpcode::OP_PING, 125, false, 2},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = Decode(c.bytes, c.collected);
    ASSERT_FALSE(out.skipped);
    // An ASSERT ends the whole test at the first failing case, because the later checks would only
    // read a default header.
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.header.final, c.final);
    EXPECT_EQ(out.header.opcode, c.opcode);
    EXPECT_EQ(out.header.length, c.length);
    EXPECT_EQ(out.header.mask.has_value(), c.masked);
    EXPECT_EQ(out.consumed, c.consumed);
  }
  const std::array<uint8_t, 4> mask{1, 2, 3, 4};
  // The table checks only whether a mask is present; this checks its four bytes.
  EXPECT_EQ(Decode("\x89\x83\x01\x02\x03\x04").header.mask, mask);
}

TEST(WebSocketFrameTest, SkipsBytesThatCannotStartAFrame) {
  // Each one-byte input must be skipped: if it were not, the next read would throw and skipped
  // would stay false.
  for (const uint8_t first : {0x0a, 0x03, 0x08, 0x09, 0x0f}) {
    SCOPED_TRACE(static_cast<int>(first));
    EXPECT_TRUE(Decode(std::string(1, static_cast<char>(first))).skipped);
  }
}

TEST(WebSocketFrameTest, RefusesTruncatedAndOversizedHeaders) {
  using std::string_literals::operator""s;
  struct ErrorCase {
    const char* name;
    std::string bytes;
    uint64_t collected;
    std::string error;
    size_t consumed;
  };
  const ErrorCase cases[] = {
      {"no length byte", "\x81"s, 0, "truncated", 1},
      {"16-bit length cut", "\x81\x7e\x01"s, 0, "truncated", 3},
      {"64-bit length cut", "\x81\x7f\x00\x00\x00"s, 0, "truncated", 5},
      {"mask cut", "\x81\x81\x01\x02"s, 0, "truncated", 4},
      {"over the cap", "\x82\x7e\x03\xe9"s, 0,
       "WebSocket message too large: a frame announces 1001 bytes; the maximum is 1000 bytes", 4},
      {"over the cap with the message so far", "\x00\x7e\x00\x65"s, 900,
       "WebSocket message too large: a frame announces 101 bytes after 900 bytes of the message; the maximum is 1000 "
       "bytes",
       4},
      {"ping over 125 bytes", "\x89\x7e\x00\x7e"s, 0,
       "WebSocket protocol error: a control frame announces 126 bytes; the maximum is 125 bytes", 4},
      {"close over 125 bytes, masked", "\x88\xfe\x01\x00\x01\x02\x03\x04"s, 0,
       "WebSocket protocol error: a control frame announces 256 bytes", 4},
      // Refused before the mask is read: nothing more is taken from the peer.
      {"huge masked length", "\x81\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01\x02\x03\x04"s, 0,
       "WebSocket message too large: a frame announces 18446744073709551615 bytes", 10},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = Decode(c.bytes, c.collected);
    // Only the prefix is compared, so a message may carry more text after the part the case
    // expects.
    EXPECT_EQ(out.error.substr(0, c.error.size()), c.error);
    EXPECT_EQ(out.consumed, c.consumed);
  }
}

}  // namespace
}  // namespace tarnvex::websocket
