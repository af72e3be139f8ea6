#include "websocket/message_assembler.h"

#include <utility>

#include "platform/exception.h"
#include "platform/text.h"

namespace tarnvex::websocket {

namespace {

// Empty messages are not handed on.
FrameStep Delivery(std::string message) {
  if (message.empty()) return {};
  return {FrameStep::Kind::kDeliver, std::move(message)};
}

}  // namespace

void MessageAssembler::Reset() {
  in_message_ = false;
  frame_.clear();
  std::lock_guard lock(spool_mutex_);
  spool_.clear();
}

uint64_t MessageAssembler::Collected() const { return in_message_ ? spool_.size() : 0; }

void MessageAssembler::Begin(const TFrameHeader& header) {
  header_ = header;
  continues_ = header.opcode == TFrameOpcode::OP_CONTINUATION && in_message_;
  received_ = 0;
  frame_.clear();
  // The header's length has passed the cap: room for it at once, so a large
  // message is not copied as it grows (untouched room costs no memory).
  if (!continues_) frame_.reserve(header.length);
}

void MessageAssembler::Append(std::string_view piece) {
  auto append = [&](std::string& target, size_t cap) {
    const size_t start = target.size();
    text::AppendWithinCap(target, piece, cap);
    if (!header_.mask) return;
    const auto& mask = *header_.mask;
    for (size_t i = start; i < target.size(); ++i) target[i] = static_cast<char>(target[i] ^ mask[received_++ % 4]);
  };
  if (!continues_) return append(frame_, header_.length);
  std::lock_guard lock(spool_mutex_);
  append(spool_, cap_);
}

FrameStep MessageAssembler::End() {
  const TFrameOpcode opcode = header_.opcode;
  if (opcode == TFrameOpcode::OP_PING) return {FrameStep::Kind::kPong, std::move(frame_)};
  // The close frame's status and reason are not looked at.
  if (opcode == TFrameOpcode::OP_CLOSE) return {FrameStep::Kind::kClose, {}};
  if (IsControl(opcode)) return Delivery(std::move(frame_));
  if (continues_) {
    if (!header_.final) return {};
    in_message_ = false;
    std::string message;
    std::lock_guard lock(spool_mutex_);
    message.swap(spool_);
    return Delivery(std::move(message));
  }
  if (in_message_) throw Exception("A new websocket message started inside a fragmented message");
  if (header_.final) return Delivery(std::move(frame_));
  in_message_ = true;
  std::lock_guard lock(spool_mutex_);
  spool_ = std::move(frame_);
  return {};
}

std::string MessageAssembler::Pending() const {
  std::lock_guard lock(spool_mutex_);
  return spool_;
}

}  // namespace tarnvex::websocket
