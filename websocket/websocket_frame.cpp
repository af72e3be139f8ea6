/*
 * Turns a frame's first byte into a header, raises the errors for frames over the size limits, and
 * encodes outgoing frames, which are always final and masked. The reader calls DecodeFrameStart,
 * then the header template finishes the length and mask; sends, pongs and close frames go through
 * EncodeFrame.
 */
#include "websocket/websocket_frame.h"

#include <string>

#include "platform/exception.h"

namespace tarnvex::websocket {

std::optional<TFrameHeader> DecodeFrameStart(uint8_t first) {
  TFrameHeader header;
  // Bit 0x80 is FIN and the low four bits are the opcode; bits 0x70 are dropped.
  header.final = (first & 0x80) != 0;
  header.opcode = static_cast<TFrameOpcode>(first & 0x0F);
  // Only text, binary and continuation frames may be fragments.
  if (!header.final && static_cast<uint8_t>(header.opcode) > 2) return std::nullopt;
  return header;
}

void ThrowFrameTooLarge(uint64_t announced, uint64_t collected, uint64_t cap) {
  std::string message = "WebSocket message too large: a frame announces " + std::to_string(announced) + " bytes";
  // The fragment count is named only when earlier fragments were counted; control frames pass 0.
  if (collected > 0) message += " after " + std::to_string(collected) + " bytes of the message";
  throw Exception(message + "; the maximum is " + std::to_string(cap) + " bytes");
}

void ThrowControlFrameTooLarge(uint64_t announced) {
  throw Exception("WebSocket protocol error: a control frame announces " + std::to_string(announced) +
                  " bytes; the maximum is " + std::to_string(kMaxControlPayload) + " bytes");
}

std::vector<uint8_t> EncodeFrame(std::string_view payload, TFrameOpcode opcode, Random& random) {
  const uint64_t length = payload.size();
  std::vector<uint8_t> frame;
  frame.reserve(14 + payload.size());
  frame.push_back(static_cast<uint8_t>(0x80 | static_cast<uint8_t>(opcode)));
  if (length <= 125) {
    // The mask bit 0x80 is set on the length byte; 200 bytes, for example, gives 0xFE then 0x00
    // 0xC8.
    frame.push_back(static_cast<uint8_t>(0x80 | length));
  } else if (length < 65536) {
    frame.push_back(0x80 | 126);
    frame.push_back(static_cast<uint8_t>(length >> 8));
    frame.push_back(static_cast<uint8_t>(length));
  } else {
    frame.push_back(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<uint8_t>(length >> shift));
  }
  uint8_t mask[4];
  for (uint8_t& byte : mask) {
    byte = static_cast<uint8_t>(random.Draw(255));
    frame.push_back(byte);
  }
  // Byte i is XORed with mask[i % 4], the four bytes just written after the length.
  for (size_t i = 0; i < payload.size(); ++i) {
    frame.push_back(static_cast<uint8_t>(payload[i]) ^ mask[i % 4]);
  }
  return frame;
}

}  // namespace tarnvex::websocket
