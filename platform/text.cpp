#include "platform/text.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tarnvex::text {
namespace {

// Only A to Z change, so bytes of 0x80 and above, and with them any non-ASCII letter, compare
// exactly.
char AsciiLowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the eight bytes at p are all ASCII, the common case of a page source.
bool EightAscii(const char* p) {
  // memcpy reads the eight bytes without an alignment requirement; the mask keeps each byte's top
  // bit, so zero means every byte is below 0x80.
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return (word & 0x8080808080808080ull) == 0;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // A UTF-16 result never has more units than the input has bytes (one byte gives one unit, four
  // bytes give two), so this single reservation is enough.
  out.reserve(utf8.size());
  const char* p = utf8.data();
  const char* const end = p + utf8.size();
  while (p < end) {
    const char32_t cp = DecodeUtf8(p, end);
    // A code point above the BMP takes a surrogate pair, high unit first.
    if (cp < 0x10000) {
      out += static_cast<char16_t>(cp);
    } else {
      out += HighSurrogateOf(cp);
      out += LowSurrogateOf(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    // Only a high surrogate directly followed by a low one is combined; a lone surrogate of either
    // kind becomes U+FFFD.
    if (IsHighSurrogate(cp) && i + 1 < utf16.size() && IsLowSurrogate(utf16[i + 1])) {
      cp = CombineSurrogates(cp, utf16[i + 1]);
      ++i;
    } else if (IsSurrogate(cp)) {
      cp = kReplacementCharacter;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

bool IsValidUtf8(std::string_view bytes) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    // The eight-byte fast path needs eight bytes left; the tail falls to the byte-wise checks, and
    // a zero length from ValidUtf8Length marks the first invalid sequence.
    if (end - p >= 8 && EightAscii(p)) {
      p += 8;
    } else if (static_cast<unsigned char>(*p) < 0x80) {
      ++p;
    } else if (const size_t length = ValidUtf8Length(p, end)) {
      p += length;
    } else {
      return false;
    }
  }
  return true;
}

void SanitizeUtf8InPlace(std::string& bytes) {
  // Valid input is left as it is; only invalid input is rebuilt.
  if (!IsValidUtf8(bytes)) bytes = SanitizeUtf8(std::string_view(bytes));
}

void AppendWithinCap(std::string& buffer, std::string_view bytes, size_t cap) {
  const size_t needed = buffer.size() + bytes.size();
  if (needed > buffer.capacity()) {
    // Below half the cap the size rounds up to a power of two; past it, to the cap or to what is
    // needed if that is larger. With a cap of 1000: needed 100 gives 128, needed 600 gives 1000,
    // needed 1200 gives 1200.
    size_t grown = std::bit_ceil(needed);
    if (grown > cap / 2) grown = std::max(needed, cap);
    // A fresh buffer: reserve() on this one would round up to twice its
    // capacity, past the cap.
    std::string larger;
    larger.reserve(grown);
    larger.append(buffer);
    buffer.swap(larger);
  }
  buffer.append(bytes);
}

std::string SanitizeUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    const char* const start = p;
    // Only a single byte decoding to U+FFFD is replaced; any other sequence, a real three-byte
    // U+FFFD included, is copied byte for byte.
    if (DecodeUtf8(p, end) == kReplacementCharacter && p == start + 1) {
      AppendUtf8(out, kReplacementCharacter);
    } else {
      out.append(start, p);
    }
  }
  return out;
}

std::string_view TrimControl(std::string_view s) {
  size_t begin = 0;
  size_t end = s.size();
  while (begin < end && static_cast<unsigned char>(s[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(s[end - 1]) <= 0x20) --end;
  return s.substr(begin, end - begin);
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLowerChar(c);
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return AsciiLowerChar(x) == AsciiLowerChar(y); });
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

bool ContainsNoCase(std::string_view haystack, std::string_view lower_needle) {
  const auto found = std::search(haystack.begin(), haystack.end(), lower_needle.begin(), lower_needle.end(),
                                 [](char h, char n) { return AsciiLowerChar(h) == n; });
  // An empty needle is found in any haystack, even an empty one, where search returns end.
  return found != haystack.end() || lower_needle.empty();
}

void AppendUnicodeEscape(std::string& out, char16_t unit) {
  // Backslash, u and four lower-case hex digits, highest nibble first.
  const char escape[] = {
      '\\', 'u', LowerHexDigit(unit >> 12), LowerHexDigit(unit >> 8), LowerHexDigit(unit >> 4), LowerHexDigit(unit)};
  out.append(escape, sizeof escape);
}

namespace {

std::string PercentEncode(std::string_view text, bool (*stays)(unsigned char)) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // A byte that fails `stays` becomes % and two upper-case hex digits; a multi-byte UTF-8
    // character is escaped byte by byte.
    if (stays(byte)) {
      out += c;
    } else {
      const char escape[] = {'%', UpperHexDigit(byte >> 4), UpperHexDigit(byte)};
      out.append(escape, sizeof escape);
    }
  }
  return out;
}

// Everything else, '/' included, is escaped, so an id stays one path segment.
bool IsUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool StaysInPath(unsigned char c) {
  // '/' stays, so a name keeps its segments; '%' is escaped, so a literal percent sign is never
  // read as an escape.
  static constexpr std::string_view kBreaksPath = " \"#%<>?\\^`{|}";
  return c > 0x20 && c < 0x7F && kBreaksPath.find(static_cast<char>(c)) == std::string_view::npos;
}

}  // namespace

std::string EscapeAsOneSegment(std::string_view id) { return PercentEncode(id, IsUnreserved); }

std::string EscapeForPath(std::string_view name) { return PercentEncode(name, StaysInPath); }

}  // namespace tarnvex::text
