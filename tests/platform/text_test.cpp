#include "platform/text.h"

#include <gtest/gtest.h>

namespace tarnvex::text {
namespace {

TEST(Utf8ToUtf16, DecodesAndReplacesInvalidSequences) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"abc", u"abc"},
      {"\xC3\xA9", u"\u00e9"},
      {"\xE4\xB8\xAD", u"\u4e2d"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xE9", u"\uFFFD"},                                // Latin-1 byte, not UTF-8
      {"a\xC3", u"a\uFFFD"},                              // truncated sequence
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong form
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xED\x9F\xBF", u"\uD7FF"},                        // last code point before the surrogates
      {"\xE0\x9F\xBF", u"\uFFFD\uFFFD\uFFFD"},            // overlong three-byte form
      {"\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // overlong four-byte form
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},                // the last code point
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xF5\x80", u"\uFFFD\uFFFD"},                      // lead byte that can never start a sequence
      {"\x80x", u"\uFFFDx"},                              // stray continuation byte
      {"\xE4\xB8x", u"\uFFFD\uFFFDx"},                    // cut short before an ASCII byte
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
}

TEST(Utf16ToUtf8, EncodesPairsAndReplacesLoneSurrogates) {
  EXPECT_EQ(Utf16ToUtf8(u"\u00e9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD83D))), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xDE00)) + u"x"), "\xEF\xBF\xBDx");
}

TEST(SanitizeUtf8, KeepsValidTextAndReplacesTheRest) {
  EXPECT_EQ(SanitizeUtf8("ok \xC3\xA9 \xEF\xBF\xBD"), "ok \xC3\xA9 \xEF\xBF\xBD");
  EXPECT_EQ(SanitizeUtf8("a\xFF"
                         "b"),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(SanitizeUtf8, InPlaceKeepsValidTextInItsBufferAndReplacesTheRest) {
  std::string valid = "ok \xC3\xA9 \xEF\xBF\xBD" + std::string(100, 'x');
  const char* buffer = valid.data();
  SanitizeUtf8InPlace(valid);
  EXPECT_EQ(valid.data(), buffer);  // not copied
  EXPECT_EQ(valid, "ok \xC3\xA9 \xEF\xBF\xBD" + std::string(100, 'x'));
  std::string invalid =
      "a\xFF"
      "b";
  SanitizeUtf8InPlace(invalid);
  EXPECT_EQ(invalid,
            "a\xEF\xBF\xBD"
            "b");
}

// A buffer filled piece by piece up to its cap never reserves past the cap,
// and never reallocates (copies) more than half of it.
TEST(AppendWithinCap, GrowsInPowersOfTwoThenStraightToTheCap) {
  for (const size_t cap : {size_t{1} << 20, size_t{1000000}, size_t{3} << 18}) {
    for (const size_t piece : {size_t{1}, size_t{16000}, size_t{65537}}) {
      std::string buffer;
      size_t capacity = buffer.capacity();
      while (buffer.size() + piece <= cap) {
        const size_t before = buffer.size();
        AppendWithinCap(buffer, std::string(piece, 'b'), cap);
        if (buffer.capacity() != capacity) {
          EXPECT_LE(before, cap / 2) << cap << " " << piece;
          capacity = buffer.capacity();
        }
        ASSERT_LE(buffer.capacity(), cap) << cap << " " << piece;
      }
    }
  }
}

TEST(TrimControl, RemovesCharactersUpToSpace) {
  EXPECT_EQ(TrimControl(" \t\r\n x y \x01"), "x y");
  EXPECT_EQ(TrimControl("   "), "");
}

}  // namespace
}  // namespace tarnvex::text
