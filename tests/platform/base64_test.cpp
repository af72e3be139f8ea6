/*
 * Checks base64 Encode and Decode against the standard test vectors. It also checks how Decode
 * treats white space, characters outside the alphabet, data after padding and input too short to
 * make a byte.
 */
#include "platform/base64.h"

#include <gtest/gtest.h>

namespace tarnvex::base64 {
namespace {

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, RoundTripsTheRfcVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(Encode(Bytes(plain)), encoded);
    EXPECT_EQ(Decode(encoded), Bytes(plain));
  }
}

TEST(Base64, SkipsWhiteSpaceAndRejectsForeignCharacters) {
  EXPECT_EQ(Decode("Zm9v\r\nYmFy"), Bytes("foobar"));
  EXPECT_THROW(Decode("Zm9v!"), EBase64Error);
  EXPECT_THROW(Decode("Zg==Zg=="), EBase64Error);
  // A single character carries only 6 bits, less than one byte, so it is refused.
  EXPECT_THROW(Decode("Z"), EBase64Error);
}

}  // namespace
}  // namespace tarnvex::base64
