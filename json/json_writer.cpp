/*
 * Turns the document model into UTF-8 JSON, either compact or indented with one TAB per level and
 * LF breaks, and escapes strings for this writer and other callers. Write wraps a local string in
 * a JsonWriter, whose Write methods append to it recursively with the level passed down; NewLine
 * adds breaks only when not compact. Strings go through AppendJsonString, and JsonStringLength
 * measures the same escaping with the same PlainRunEnd scan, so both must change together.
 */
#include "json/json_writer.h"

#include <charconv>
#include <cmath>

#include "json/float_text.h"
#include "json/string_scan.h"
#include "platform/text.h"

namespace tarnvex::json {
namespace {

// Bytes that need an escape: quote, backslash and every control character.
struct EscapeTable {
  bool escape[256] = {};
  // Built at compile time, so lookups need no setup.
  constexpr EscapeTable() {
    for (int i = 0; i < 0x20; ++i) escape[i] = true;
    escape[static_cast<unsigned char>('"')] = true;
    escape[static_cast<unsigned char>('\\')] = true;
  }
};
constexpr EscapeTable kEscapes;

template <typename Int>
void AppendInteger(std::string& out, Int value) {
  // 24 bytes hold the longest 64-bit value, 20 digits, plus a sign.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

}  // namespace

std::string JsonWriter::Write(const TJsonBaseObject& root, bool compact) {
  std::string out;
  JsonWriter writer(out, compact);
  writer.WriteContainer(root, 0);
  // Indented output ends with a line break; compact output has none.
  if (!compact) out += '\n';
  return out;
}

void JsonWriter::WriteContainer(const TJsonBaseObject& container, int indent) {
  if (const auto* object = dynamic_cast<const TJsonObject*>(&container)) {
    WriteObject(*object, indent);
  } else {
    // Any container that is not a TJsonObject is written as a TJsonArray.
    WriteArray(static_cast<const TJsonArray&>(container), indent);
  }
}

void JsonWriter::NewLine(int indent) {
  if (compact_) return;
  out_ += '\n';
  out_.append(static_cast<size_t>(indent), '\t');
}

void JsonWriter::WriteObject(const TJsonObject& object, int indent) {
  // Empty containers stay on one line even when indented.
  if (object.members_.empty()) {
    out_ += "{}";
    return;
  }
  out_ += '{';
  bool first = true;
  for (const TJsonObject::Member& member : object.members_) {
    if (!first) out_ += ',';
    first = false;
    NewLine(indent + 1);
    WriteString(member.name);
    out_ += compact_ ? ":" : ": ";
    WriteValue(member.value, indent + 1);
  }
  NewLine(indent);
  out_ += '}';
}

void JsonWriter::WriteArray(const TJsonArray& array, int indent) {
  if (array.items_.empty()) {
    out_ += "[]";
    return;
  }
  out_ += '[';
  bool first = true;
  for (const TJsonDataValue& item : array.items_) {
    if (!first) out_ += ',';
    first = false;
    NewLine(indent + 1);
    WriteValue(item, indent + 1);
  }
  NewLine(indent);
  out_ += ']';
}

void JsonWriter::WriteValue(const TJsonDataValue& value, int indent) {
  switch (value.type_) {
    case jdtNone: out_ += "null"; break;
    case jdtString: WriteString(value.string_); break;
    case jdtInt: AppendInteger(out_, value.int_); break;
    case jdtLong: AppendInteger(out_, value.long_); break;
    case jdtULong: AppendInteger(out_, value.ulong_); break;
    case jdtFloat:
    case jdtDateTime:
    case jdtUtcDateTime:
      // NaN and infinities have no JSON form; null keeps the text readable.
      out_ += std::isfinite(value.float_) ? FloatToText(value.float_) : "null";
      break;
    case jdtBool: out_ += value.bool_ ? "true" : "false"; break;
    case jdtArray:
      // A jdtArray without its array writes "[]", a jdtObject without its object writes "null".
      if (value.array_) {
        WriteArray(*value.array_, indent);
      } else {
        out_ += "[]";
      }
      break;
    case jdtObject:
      if (value.object_) {
        WriteObject(*value.object_, indent);
      } else {
        out_ += "null";
      }
      break;
  }
}

void JsonWriter::WriteString(const std::string& text) {
  // Reserves room for the text and both quotes; escapes can still grow the string.
  out_.reserve(out_.size() + text.size() + 2);
  AppendJsonString(out_, text);
}

namespace {

// The end of the run from `p` of bytes that go out as they are, looked at
// eight at a time: a page source is mostly such bytes.
const char* PlainRunEnd(const char* p, const char* end) {
  using Word = scan::Word<char>;
  while (end - p >= Word::kUnits) {
    const Word word(p);
    const uint64_t stops = word.Below(0x20) | word.Has('"') | word.Has('\\');
    // When any unit of the word stops the run, the run ends at the first such unit; otherwise all
    // eight are plain.
    if (stops != 0) return p + Word::FirstUnit(stops);
    p += Word::kUnits;
  }
  while (p < end && !kEscapes.escape[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

}  // namespace

size_t JsonStringLength(std::string_view text) {
  size_t length = text.size() + 2;
  const char* const end = text.data() + text.size();
  // Each stop byte is counted, then scanning resumes just after it.
  for (const char* p = PlainRunEnd(text.data(), end); p < end; p = PlainRunEnd(p + 1, end)) {
    switch (*p) {
      case '"':
      case '\\':
      case '\b':
      case '\t':
      case '\n':
      case '\f':
      case '\r': length += 1; break;
      // Six characters replace one byte, five more: "a\"" plus byte 0x01 gives 3 + 2 + 1 + 5 = 11.
      default: length += 5;  // \u00XX
    }
  }
  return length;
}

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* run = p;
    p = PlainRunEnd(p, end);
    out.append(run, static_cast<size_t>(p - run));
    if (p == end) break;
    const char c = *p++;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      // Other control bytes take a Unicode escape; bytes 0x80 and up never stop a run and go out
      // as they are.
      default: text::AppendUnicodeEscape(out, static_cast<unsigned char>(c));
    }
  }
  out += '"';
}

}  // namespace tarnvex::json
