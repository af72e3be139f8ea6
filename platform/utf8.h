#pragma once
// The one UTF-8 core: sequence lengths, validation, decoding one code point,
// encoding one, UTF-16 surrogate pairs, and the replacement character that
// stands for every invalid sequence. Header-only and inline, because the JSON string scanner calls it
// for each non-ASCII character of multi-megabyte replies.
#include <cstddef>
#include <string>

namespace tarnvex::text {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Length in bytes of the UTF-8 sequence that starts with this byte (1 for
// ASCII, a stray continuation or an invalid lead byte).
inline int Utf8SequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// Length of the valid UTF-8 sequence at p (lead byte >= 0x80), 0 when
// invalid: stray continuation bytes, overlong forms, surrogates, code points
// above U+10FFFF and truncated sequences.
inline size_t ValidUtf8Length(const char* p, const char* end) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(p[i]); };
  const unsigned char lead = byte(0);
  const size_t length = static_cast<size_t>(Utf8SequenceLength(lead));
  if (length == 1 || static_cast<size_t>(end - p) < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  const unsigned char second = byte(1);
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) || (lead == 0xF0 && second < 0x90) ||
      (lead == 0xF4 && second >= 0x90)) {
    return 0;
  }
  return length;
}

// The code point at p (p < end), advancing p past it; an invalid sequence
// yields U+FFFD and advances one byte.
inline char32_t DecodeUtf8(const char*& p, const char* end) {
  const auto lead = static_cast<unsigned char>(*p);
  if (lead < 0x80) {
    ++p;
    return lead;
  }
  const size_t length = ValidUtf8Length(p, end);
  if (length == 0) {
    ++p;
    return kReplacementCharacter;
  }
  char32_t cp = lead & (0xFF >> (length + 1));
  for (size_t i = 1; i < length; ++i) cp = (cp << 6) | (static_cast<unsigned char>(p[i]) & 0x3F);
  p += length;
  return cp;
}

// Writes the UTF-8 form of one code point at w (room for four bytes),
// advancing w.
inline void WriteUtf8(char*& w, char32_t cp) {
  if (cp < 0x80) {
    *w++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *w++ = static_cast<char>(0xC0 | (cp >> 6));
    *w++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *w++ = static_cast<char>(0xE0 | (cp >> 12));
    *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *w++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *w++ = static_cast<char>(0xF0 | (cp >> 18));
    *w++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *w++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
}

inline bool IsSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
inline bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
// The code point of a high and a low surrogate.
inline char32_t CombineSurrogates(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}
// The two UTF-16 units of a code point from U+10000 on.
inline char16_t HighSurrogateOf(char32_t cp) { return static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)); }
inline char16_t LowSurrogateOf(char32_t cp) { return static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)); }

// Appends the UTF-8 form of one code point.
inline void AppendUtf8(std::string& out, char32_t cp) {
  char bytes[4];
  char* w = bytes;
  WriteUtf8(w, cp);
  out.append(bytes, static_cast<size_t>(w - bytes));
}

}  // namespace tarnvex::text
