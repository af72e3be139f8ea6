#include "platform/trace.h"

#include <gtest/gtest.h>

namespace tarnvex::trace {
namespace {

TEST(TracePayload, CutsLongPayloadsAtWholeCharactersAndNotesTheLength) {
  EXPECT_EQ(Payload("short"), "short");
  EXPECT_EQ(Payload(std::string(kPayloadBytes, 'a')), std::string(kPayloadBytes, 'a'));
  EXPECT_EQ(Payload(std::string(kPayloadBytes + 1, 'a')), std::string(kPayloadBytes, 'a') + "... (301 bytes)");
  // A two-byte character across the cut is left out whole.
  const std::string text = std::string(kPayloadBytes - 1, 'a') + "\xc3\xa9" + "tail";
  EXPECT_EQ(Payload(text), std::string(kPayloadBytes - 1, 'a') + "... (305 bytes)");
}

}  // namespace
}  // namespace tarnvex::trace
