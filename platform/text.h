#pragma once
// Text conversions, on the UTF-8 core of utf8.h. Every 8-bit text of the
// system is UTF-8, so the "ANSI code page" conversions are lossless; only
// invalid byte sequences are replaced, by U+FFFD, where text is decoded.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace tarnvex::text {

// UTF-8 to UTF-16 code units; each invalid sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);
// Whether `bytes` are valid UTF-8 (checked eight ASCII bytes at a time).
bool IsValidUtf8(std::string_view bytes);
// UTF-8 with every invalid sequence replaced by U+FFFD (valid text unchanged).
std::string SanitizeUtf8(std::string_view bytes);
// The same in place: valid text is left alone rather than copied, so a large
// body is never held twice.
void SanitizeUtf8InPlace(std::string& bytes);
// Appends `bytes` to a buffer whose size the caller keeps within `cap`. The
// capacity grows in powers of two and, once it would pass half the cap,
// straight to the cap: it never passes the cap, and a reallocation never
// copies more than half of it.
void AppendWithinCap(std::string& buffer, std::string_view bytes, size_t cap);

// Leading and trailing characters up to U+0020 removed.
std::string_view TrimControl(std::string_view s);
// Leading and trailing blanks (space and TAB) removed, as HTTP trims values.
std::string_view TrimBlanks(std::string_view s);
// ASCII-only lower case.
std::string AsciiLower(std::string_view s);
// ASCII-only case-insensitive comparisons, in place (no lower-case copies).
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view s, std::string_view prefix);
// Whether `haystack` holds `needle`, which must already be lower case.
bool ContainsNoCase(std::string_view haystack, std::string_view lower_needle);

// The hex digit of the low four bits of `value`.
constexpr char LowerHexDigit(unsigned value) { return "0123456789abcdef"[value & 0xF]; }
constexpr char UpperHexDigit(unsigned value) { return "0123456789ABCDEF"[value & 0xF]; }
// Appends JSON's escape of one UTF-16 code unit: a backslash, "u" and four
// lower-case hex digits.
void AppendUnicodeEscape(std::string& out, char16_t unit);

// Percent-encoding (upper-case hex) for text put into a URL path. Two rules,
// for two kinds of text:
// - An id a peer handed us that must name one resource and nothing else:
//   every byte but the unreserved characters (letters, digits, "-._~") is
//   encoded, so "/" or ".." cannot reach another path.
std::string EscapeAsOneSegment(std::string_view id);
// - A name the caller wrote into a path as it stands (WebDriver's attribute
//   names, element and session ids): only the bytes a request line cannot
//   carry or that would end the path are encoded (controls, space, DEL,
//   non-ASCII and " # % < > ? \ ^ ` { | }), so the server decodes exactly the
//   text given; "/" stays.
std::string EscapeForPath(std::string_view name);

}  // namespace tarnvex::text
