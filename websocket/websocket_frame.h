#pragma once
// WebSocket frames (RFC 6455): the header this client reads and the frames it
// writes (always final and masked).
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/random.h"

namespace tarnvex::websocket {

// Any value of the low four bits may arrive; the named ones are those the
// client acts on.
enum class TFrameOpcode : uint8_t {
  OP_CONTINUATION = 0,
  OP_TEXT = 1,
  OP_BINARY = 2,
  OP_CLOSE = 8,
  OP_PING = 9,
  OP_PONG = 10,
};

inline bool IsControl(TFrameOpcode opcode) { return static_cast<uint8_t>(opcode) >= 8; }

struct TFrameHeader {
  bool final = false;
  TFrameOpcode opcode = TFrameOpcode::OP_CONTINUATION;
  uint64_t length = 0;
  // Set for a masked frame; the payload is unmasked with it.
  std::optional<std::array<uint8_t, 4>> mask;
};

// The first byte of a frame: the FIN bit and the operation code (the reserved
// bits are ignored). nullopt for a byte that cannot start a frame, a fragment
// of a control or unknown kind (such as the LF that ends the handshake head):
// the reader skips it.
std::optional<TFrameHeader> DecodeFrameStart(uint8_t first);

// The rest of the header after an accepted first byte: the payload length
// (7, 16 or 64 bits, big-endian) and the mask. `next_byte()` yields one byte
// at a time and raises when none is left. The length is checked before the
// mask is read: a data frame may take `cap - collected` more bytes of its
// message (`collected` counts what earlier fragments brought), a control frame
// `cap`; a longer one raises Exception without anything being allocated.
template <typename NextByte>
void ReadFrameHeaderRest(TFrameHeader& header, NextByte&& next_byte, uint64_t cap, uint64_t collected);

// The error for a frame announcing `announced` bytes past the cap.
[[noreturn]] void ThrowFrameTooLarge(uint64_t announced, uint64_t collected, uint64_t cap);

// The largest payload of a control frame (close, ping, pong).
inline constexpr uint64_t kMaxControlPayload = 125;
// The protocol error for a control frame announcing more than that.
[[noreturn]] void ThrowControlFrameTooLarge(uint64_t announced);

// One frame carrying `payload` (the UTF-8 bytes of a text). The four masking
// bytes are drawn from `random` in 0..254, the first drawn first.
std::vector<uint8_t> EncodeFrame(std::string_view payload, TFrameOpcode opcode, Random& random);

template <typename NextByte>
void ReadFrameHeaderRest(TFrameHeader& header, NextByte&& next_byte, uint64_t cap, uint64_t collected) {
  const uint8_t second = next_byte();
  uint64_t length = second & 0x7F;
  if (length >= 126) {
    const int bytes = length == 126 ? 2 : 8;
    length = 0;
    for (int i = 0; i < bytes; ++i) length = (length << 8) | next_byte();
  }
  if (IsControl(header.opcode)) {
    // A close, ping or pong carries at most 125 bytes: more is a broken peer.
    if (length > kMaxControlPayload) ThrowControlFrameTooLarge(length);
    collected = 0;
  }
  if (length > cap - collected) ThrowFrameTooLarge(length, collected, cap);
  header.length = length;
  if (second & 0x80) {
    std::array<uint8_t, 4> mask;
    for (uint8_t& byte : mask) byte = next_byte();
    header.mask = mask;
  }
}

}  // namespace tarnvex::websocket
