#pragma once
// String scanning shared by the JSON readers of both models: decodes the body
// of a quoted string (escapes, UTF-8 validation or UTF-16 conversion) into
// UTF-8. A first pass finds the closing quote so that the output is sized
// once; the second decodes into that buffer, eight plain bytes at a time,
// so long strings (base64 images, page sources) cost little per character.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/text.h"
#include "platform/utf8.h"

namespace tarnvex::json::scan {

enum class StringStatus { kOk, kNotClosed, kLineBreak, kBadHex };

template <typename Char>
struct StringResult {
  StringStatus status;
  const Char* where;  // after the closing quote, or at the offending character
};

inline int HexValue(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// Word-at-a-time scanning: eight bytes, or four UTF-16 units, per step.
template <typename Char>
struct Word {
  static constexpr ptrdiff_t kUnits = 8 / sizeof(Char);
  static constexpr int kBitsPerUnit = 8 * sizeof(Char);
  static constexpr uint64_t kOnes = sizeof(Char) == 1 ? 0x0101010101010101ull : 0x0001000100010001ull;
  static constexpr uint64_t kHigh = sizeof(Char) == 1 ? 0x8080808080808080ull : 0x8000800080008000ull;
  static constexpr uint64_t kNonAscii = sizeof(Char) == 1 ? kHigh : 0xFF80FF80FF80FF80ull;

  explicit Word(const Char* p) { std::memcpy(&bits, p, 8); }
  // High bit of each unit equal to c; exact for the lowest such unit.
  uint64_t Has(unsigned c) const {
    const uint64_t x = bits ^ (kOnes * c);
    return (x - kOnes) & ~x & kHigh;
  }
  uint64_t NonAscii() const { return bits & kNonAscii; }
  // High bit of each byte below c (c at most 0x80); exact for the lowest.
  uint64_t Below(unsigned c) const { return (bits - kOnes * c) & ~bits & kHigh; }
  // Units that end a plain run: quote, backslash, CR and LF (unless line
  // breaks are plain) and everything from 0x80.
  uint64_t Stops(bool line_breaks_plain) const {
    uint64_t stops = NonAscii() | Has('"') | Has('\\');
    if (!line_breaks_plain) stops |= Has('\r') | Has('\n');
    return stops;
  }
  static ptrdiff_t FirstUnit(uint64_t mask) { return __builtin_ctzll(mask) / kBitsPerUnit; }

  uint64_t bits;
};

template <typename Char>
bool IsPlain(Char c) {
  const auto unit = static_cast<std::make_unsigned_t<Char>>(c);
  return unit < 0x80 && unit != '"' && unit != '\\' && unit != '\r' && unit != '\n';
}

// Four hex digits at p as a code unit, or -1.
template <typename Char>
int32_t ReadHex4(const Char* p) {
  int32_t unit = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = HexValue(static_cast<char32_t>(p[i]));
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// Text as the models store it: UTF-8 with every invalid sequence replaced
// by U+FFFD (valid text, the usual case, is copied as it is).
inline std::string ValidUtf8(std::string_view bytes) {
  return text::IsValidUtf8(bytes) ? std::string(bytes) : text::SanitizeUtf8(bytes);
}

// Why the \u escape at p has no four hex digits: cut by the end, or which
// unit is not a digit.
template <typename Char>
StringResult<Char> BadUnicodeEscape(const Char* p, const Char* end) {
  for (const Char* q = p + 2; q < p + 6; ++q) {
    if (q == end) return {StringStatus::kNotClosed, end};
    if (HexValue(static_cast<char32_t>(*q)) < 0) return {StringStatus::kBadHex, q};
  }
  return {StringStatus::kBadHex, p};  // not reached: the four digits were read
}

// Decodes the escape at p (p[0] is the backslash) into w, advancing both. A
// \u high surrogate directly followed by a \u low surrogate forms one
// character; a lone surrogate becomes U+FFFD because the stored text is UTF-8.
// Writes at most as many bytes as it consumes input units.
template <typename Char>
StringResult<Char> DecodeEscape(const Char*& p, const Char* end, char*& w) {
  if (end - p < 2) return {StringStatus::kNotClosed, end};
  const char32_t c = static_cast<char32_t>(p[1]);
  switch (c) {
    case '"': *w++ = '"'; break;
    case '\\': *w++ = '\\'; break;
    case '/': *w++ = '/'; break;
    case 'b': *w++ = '\b'; break;
    case 'f': *w++ = '\f'; break;
    case 'n': *w++ = '\n'; break;
    case 'r': *w++ = '\r'; break;
    case 't': *w++ = '\t'; break;
    case 'u': {
      const int32_t read = end - p >= 6 ? ReadHex4(p + 2) : -1;
      if (read < 0) return BadUnicodeEscape(p, end);
      const char32_t unit = static_cast<char32_t>(read);
      p += 6;
      if (text::IsHighSurrogate(unit) && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
        const int32_t low = ReadHex4(p + 2);
        if (text::IsLowSurrogate(static_cast<char32_t>(low))) {
          text::WriteUtf8(w, text::CombineSurrogates(unit, static_cast<char32_t>(low)));
          p += 6;
          return {StringStatus::kOk, p};
        }
      }
      text::WriteUtf8(w, text::IsSurrogate(unit) ? text::kReplacementCharacter : unit);
      return {StringStatus::kOk, p};
    }
    default:
      // Any other character: the backslash is dropped and the character is
      // read as part of the string.
      p += 1;
      return {StringStatus::kOk, p};
  }
  p += 2;
  return {StringStatus::kOk, p};
}

// The most bytes the escape at q (q[0] is the backslash) decodes to, given
// how many units it takes: a page source full of \u003C must not be held at
// its escaped size. A surrogate counts three, as its U+FFFD would; a pair's
// four bytes fit in their six. Unknown escapes keep their unit, counted with
// the units that follow.
template <typename Char>
size_t EscapeBound(const Char* q, const Char* end, ptrdiff_t& units) {
  units = end - q >= 2 ? 2 : 1;
  if (units == 1) return 1;
  switch (static_cast<char32_t>(q[1])) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't': return 1;
    case 'u': {
      const int32_t unit = end - q >= 6 ? ReadHex4(q + 2) : -1;
      if (unit < 0) return 2;  // a failure: the read stops there
      units = 6;
      return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    }
    default:
      units = 1;  // the backslash alone is dropped
      return 0;
  }
}

// Pass one: a bound of the UTF-8 bytes that the units up to the closing
// quote (or the end) decode to, apart from invalid UTF-8 (see below).
template <typename Char>
size_t OutputBound(const Char* p, const Char* end) {
  using W = Word<Char>;
  size_t bound = 0;       // what the escapes decode to
  ptrdiff_t skipped = 0;  // the units they take
  size_t extra = 0;       // UTF-16 units from 0x80 take up to three bytes
  const Char* q = p;
  while (q < end) {
    if (end - q >= W::kUnits) {
      const W word(q);
      if (sizeof(Char) == 2 && word.NonAscii()) extra += 2 * W::kUnits;
      const uint64_t mask = word.Has('"') | word.Has('\\');
      if (mask == 0) {
        q += W::kUnits;
        continue;
      }
      q += W::FirstUnit(mask);
    } else if (*q != '"' && *q != '\\') {
      if (sizeof(Char) == 2 && static_cast<std::make_unsigned_t<Char>>(*q) >= 0x80) extra += 2;
      ++q;
      continue;
    }
    if (*q == '"') break;
    ptrdiff_t units = 0;
    bound += EscapeBound(q, end, units);
    skipped += units;
    q += units;
  }
  return static_cast<size_t>((q < end ? q : end) - p) - skipped + bound + extra;
}

// Decodes the string body at p (just after the opening quote) and appends it
// to `out`; p ends after the closing quote, or at the failure.
template <typename Char>
StringResult<Char> ScanString(const Char*& p, const Char* end, std::string& out, bool line_breaks_allowed) {
  using W = Word<Char>;
  const size_t base = out.size();
  // Whole words are copied before their stop is known: room for one more.
  out.resize(base + OutputBound(p, end) + W::kUnits);
  char* w = out.data() + base;
  const auto finish = [&](StringStatus status, const Char* where) {
    out.resize(static_cast<size_t>(w - out.data()));
    return StringResult<Char>{status, where};
  };
  for (;;) {
    if (end - p >= W::kUnits) {
      const W word(p);
      for (ptrdiff_t i = 0; i < W::kUnits; ++i) w[i] = static_cast<char>(p[i]);
      const uint64_t mask = word.Stops(line_breaks_allowed);
      if (mask == 0) {
        w += W::kUnits;
        p += W::kUnits;
        continue;
      }
      const ptrdiff_t plain = W::FirstUnit(mask);
      w += plain;
      p += plain;
    } else {
      while (p < end && IsPlain(*p)) *w++ = static_cast<char>(*p++);
      if (p == end) return finish(StringStatus::kNotClosed, p);
    }
    const char32_t c = static_cast<std::make_unsigned_t<Char>>(*p);
    if (c == '"') {
      ++p;
      return finish(StringStatus::kOk, p);
    }
    if (c == '\\') {
      const StringResult<Char> r = DecodeEscape(p, end, w);
      if (r.status != StringStatus::kOk) return finish(r.status, r.where);
    } else if (c == '\r' || c == '\n') {
      if (!line_breaks_allowed) return finish(StringStatus::kLineBreak, p);
      *w++ = static_cast<char>(c);
      ++p;
    } else if constexpr (sizeof(Char) == 1) {
      if (const size_t length = text::ValidUtf8Length(p, end)) {
        for (size_t i = 0; i < length; ++i) w[i] = p[i];
        w += length;
        p += length;
      } else {
        // An invalid byte becomes U+FFFD: three bytes for one, beyond the bound.
        const size_t at = static_cast<size_t>(w - out.data());
        out.resize(out.size() + 2);
        w = out.data() + at;
        text::WriteUtf8(w, text::kReplacementCharacter);
        ++p;
      }
    } else {
      if (text::IsHighSurrogate(c) && end - p >= 2 && text::IsLowSurrogate(static_cast<char32_t>(p[1]))) {
        text::WriteUtf8(w, text::CombineSurrogates(c, static_cast<char32_t>(p[1])));
        p += 2;
      } else {
        text::WriteUtf8(w, text::IsSurrogate(c) ? text::kReplacementCharacter : c);
        ++p;
      }
    }
  }
}

}  // namespace tarnvex::json::scan
