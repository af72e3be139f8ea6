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

// The word-at-a-time check skips only whole ASCII words: a sequence at any
// place around a word's edge, whole or cut by the end, is judged as the
// byte-by-byte decoder judges it.
TEST(IsValidUtf8, AgreesWithTheDecoderWhereverASequenceFalls) {
  const std::string sequences[] = {"\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xFF", "\xC3",
                                   "\xE4\xB8", "\xED\xA0\x80", "\xC0\xAF",         "\x80"};
  for (const std::string& sequence : sequences) {
    for (size_t before = 0; before <= 17; ++before) {
      for (const size_t after : {size_t{0}, size_t{1}, size_t{9}}) {
        const std::string bytes = std::string(before, 'a') + sequence + std::string(after, 'b');
        EXPECT_EQ(IsValidUtf8(bytes), SanitizeUtf8(bytes) == bytes) << before << " " << after;
      }
    }
  }
  EXPECT_TRUE(IsValidUtf8(""));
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

TEST(CaseInsensitive, ComparesAsciiLettersOnly) {
  struct Case {
    std::string_view a, b;
    bool equal, starts, contains;  // a == b, a starts with b, a holds b (b lower case)
  };
  const Case cases[] = {
      {"Keep-Alive", "keep-alive", true, true, true},
      {"CLOSE", "close", true, true, true},
      {"close ", "close", false, true, true},
      {"gzip, Chunked", "chunked", false, false, true},
      {"chunke", "chunked", false, false, false},
      {"", "", true, true, true},
      {"x", "", false, true, true},
      {"\xC3\x89", "\xC3\xA9", false, false, false},  // É and é: not ASCII, not folded
      {"[", "{", false, false, false},                // one case bit apart, but no letters
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(EqualsNoCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
    EXPECT_EQ(StartsWithNoCase(c.a, c.b), c.starts) << c.a << " / " << c.b;
    EXPECT_EQ(ContainsNoCase(c.a, c.b), c.contains) << c.a << " / " << c.b;
  }
}

TEST(PathEscapes, EachRuleEncodesWhatItsTextMustNotCarry) {
  struct Case {
    std::string_view text, one_segment, for_path;
  };
  const Case cases[] = {
      {"AZaz09-._~", "AZaz09-._~", "AZaz09-._~"},
      {"../json/new", "..%2Fjson%2Fnew", "../json/new"},
      {"a b\r\nHost: x", "a%20b%0D%0AHost%3A%20x", "a%20b%0D%0AHost:%20x"},
      {"\"#%<>?\\^`{|}", "%22%23%25%3C%3E%3F%5C%5E%60%7B%7C%7D", "%22%23%25%3C%3E%3F%5C%5E%60%7B%7C%7D"},
      {"data-x:@!$&'()*+,;=", "data-x%3A%40%21%24%26%27%28%29%2A%2B%2C%3B%3D", "data-x:@!$&'()*+,;="},
      {"\x7F\xC3\xA9", "%7F%C3%A9", "%7F%C3%A9"},
      {std::string_view("\0", 1), "%00", "%00"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeAsOneSegment(c.text), c.one_segment) << c.text;
    EXPECT_EQ(EscapeForPath(c.text), c.for_path) << c.text;
  }
}

TEST(AppendUnicodeEscape, WritesFourLowerCaseHexDigits) {
  std::string out = "x";
  for (const char16_t unit : {char16_t(0), char16_t(0x1F), char16_t(0xABCD), char16_t(0xFFFF)}) {
    AppendUnicodeEscape(out, unit);
  }
  EXPECT_EQ(out, "x\\u0000\\u001f\\uabcd\\uffff");
}

}  // namespace
}  // namespace tarnvex::text
