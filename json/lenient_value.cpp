/*
 * Implements TLenientValue, a tree of nulls, booleans, numbers, strings, arrays and objects, and
 * its conversion back to JSON. Object members live in a map keyed by LenientNameHash of the name
 * plus the name itself, ordered by MemberOrder, so Names and the output follow hash order, not
 * insertion order. LenientWriter walks the tree for AsJson, optionally indenting and escaping
 * control characters, non-ASCII characters and "/".
 */
#include "json/lenient_value.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "json/float_text.h"
#include "json/string_scan.h"
#include "platform/text.h"

namespace tarnvex::json {
namespace {

// Calls `unit` for each UTF-16 code unit of UTF-8 text.
template <typename F>
void ForEachUnit(std::string_view text, F&& unit) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    // DecodeUtf8 moves p past the sequence it reads, which is what advances the loop.
    const char32_t cp = text::DecodeUtf8(p, end);
    if (cp < 0x10000) {
      unit(static_cast<char16_t>(cp));
    } else {
      // Code points from 0x10000 up count as a surrogate pair, two units.
      unit(text::HighSurrogateOf(cp));
      unit(text::LowSurrogateOf(cp));
    }
  }
}

}  // namespace

uint32_t LenientNameHash(std::string_view name) {
  uint32_t hash = 0;
  // Each UTF-16 unit is folded in modulo 2^32: "A" gives 65 + 0x9E370001 = 0x9E370042, and the
  // empty name gives 0.
  ForEachUnit(name, [&](char16_t unit) { hash = hash * 129 + unit + 0x9E370001u; });
  return hash;
}

bool TLenientValue::MemberOrder::operator()(const MemberKey& a, const MemberKey& b) const {
  // Higher hashes sort first; equal names are equivalent, so a map holds each name once.
  if (a.hash != b.hash) return a.hash > b.hash;
  if (a.name == b.name) return false;
  // Equal hashes: ascending ordinal order of the UTF-16 code units.
  return text::Utf8ToUtf16(a.name) < text::Utf8ToUtf16(b.name);
}

// ---- TLenientArray ----

ILenientValue TLenientArray::Items(int index) const {
  // Indexes outside 0 to Count() - 1 give null instead of failing.
  if (index < 0 || index >= Count()) return nullptr;
  return items_[static_cast<size_t>(index)];
}

void TLenientArray::Add(std::string_view text) { items_.push_back(TLenientValue::CreateString(text)); }

void TLenientArray::Add(ILenientValue value) { items_.push_back(std::move(value)); }

// ---- TLenientValue ----

TLenientValue::TLenientValue(TLenientType type) : type_(type) {
  // Only arrays get array_ and only objects get members_, so member and array calls on other types
  // give null or do nothing.
  if (type == stArray) array_ = std::make_unique<TLenientArray>();
  if (type == stObject) members_ = std::make_unique<std::map<MemberKey, ILenientValue, MemberOrder>>();
}

ILenientValue TLenientValue::CreateString(std::string_view text) {
  auto value = std::make_shared<TLenientValue>(stString);
  // Text added through CreateString goes through scan::ValidUtf8 before it is stored.
  value->string_ = scan::ValidUtf8(text);
  return value;
}

ILenientValue TLenientValue::CreateBool(bool flag) {
  auto value = std::make_shared<TLenientValue>(stBoolean);
  value->bool_ = flag;
  return value;
}

ILenientValue TLenientValue::GetO(std::string_view name) const {
  if (!members_) return nullptr;
  // Lookup needs both the hash and the exact name, as stored by PutO.
  const auto found = members_->find(MemberKey{LenientNameHash(name), std::string(name)});
  return found == members_->end() ? nullptr : found->second;
}

void TLenientValue::PutO(std::string_view name, ILenientValue value) {
  // Putting a name again replaces its value.
  if (!members_) return;
  (*members_)[MemberKey{LenientNameHash(name), std::string(name)}] = std::move(value);
}

void TLenientValue::PutS(std::string_view name, std::string_view text) { PutO(name, CreateString(text)); }

void TLenientValue::PutB(std::string_view name, bool value) { PutO(name, CreateBool(value)); }

TLenientArray* TLenientValue::GetA(std::string_view name) const {
  // A missing member or one that is not an array gives null.
  const ILenientValue member = GetO(name);
  return member ? member->AsArray() : nullptr;
}

std::vector<std::string> TLenientValue::Names() const {
  std::vector<std::string> names;
  if (members_) {
    for (const auto& [key, value] : *members_) names.push_back(key.name);
  }
  return names;
}

TLenientArray* TLenientValue::AsArray() { return array_.get(); }

const TLenientArray* TLenientValue::AsArray() const { return array_.get(); }

int64_t TLenientValue::AsInteger() const {
  switch (type_) {
    case stInt: return int_;
    case stBoolean: return bool_ ? 1 : 0;
    case stDouble: {
      // Round half to even; NaN gives 0 and values beyond the range saturate.
      if (std::isnan(double_)) return 0;
      // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4.
      const double rounded = std::nearbyint(double_);
      // 9223372036854775807.0 is exactly 2^63 as a double, so every value from 2^63 up saturates.
      if (rounded >= 9223372036854775807.0) return INT64_MAX;
      if (rounded <= -9223372036854775808.0) return INT64_MIN;
      return static_cast<int64_t>(rounded);
    }
    case stString: {
      int64_t value = 0;
      const char* end = string_.data() + string_.size();
      const auto result = std::from_chars(string_.data(), end, value);
      // "42" gives 42, while "42 ", " 42", "+42" and "4.2" give 0, since the whole string must be
      // a plain integer.
      return result.ec == std::errc() && result.ptr == end ? value : 0;
    }
    default: return 0;
  }
}

std::string TLenientValue::AsString() const {
  // Null becomes empty text; numbers, booleans and containers become compact JSON without
  // escaping, so 5 becomes "5".
  if (type_ == stNull) return {};
  if (type_ == stString) return string_;
  return AsJson(/*indent=*/false, /*escape=*/false);
}

std::string TLenientValue::TakeString() {
  // The value keeps its string type but is left with empty text.
  if (type_ == stString) return std::exchange(string_, {});
  return AsString();
}

// ---- writing ----

class LenientWriter {
 public:
  LenientWriter(std::string& out, bool indent, bool escape) : out_(out), indent_(indent), escape_(escape) {}

  void WriteValue(const TLenientValue& value, int depth) {
    switch (value.type_) {
      case stNull:
      // Method and null values both write null, as do non-finite doubles below.
      case stMethod: out_ += "null"; break;
      case stBoolean: out_ += value.bool_ ? "true" : "false"; break;
      case stDouble:
      case stCurrency: out_ += std::isfinite(value.double_) ? FloatToText(value.double_) : "null"; break;
      case stInt: out_ += std::to_string(value.int_); break;
      case stString: WriteString(value.string_); break;
      case stArray: WriteArray(*value.array_, depth); break;
      case stObject: WriteObject(value, depth); break;
    }
  }

 private:
  void NewLine(int depth) {
    if (!indent_) return;
    out_ += '\n';
    out_.append(static_cast<size_t>(depth), '\t');
  }

  void WriteObject(const TLenientValue& object, int depth) {
    // members_ is always set for object values, so it is dereferenced unchecked.
    if (object.members_->empty()) {
      out_ += "{}";
      return;
    }
    out_ += '{';
    bool first = true;
    for (const auto& [key, member] : *object.members_) {
      if (!first) out_ += ',';
      first = false;
      NewLine(depth + 1);
      WriteString(key.name);
      out_ += indent_ ? ": " : ":";
      WriteMember(member, depth + 1);
    }
    NewLine(depth);
    out_ += '}';
  }

  void WriteArray(const TLenientArray& array, int depth) {
    if (array.items_.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    bool first = true;
    for (const ILenientValue& item : array.items_) {
      if (!first) out_ += ',';
      first = false;
      NewLine(depth + 1);
      WriteMember(item, depth + 1);
    }
    NewLine(depth);
    out_ += ']';
  }

  void WriteMember(const ILenientValue& value, int depth) {
    // A null child pointer writes null.
    if (value) {
      WriteValue(*value, depth);
    } else {
      out_ += "null";
    }
  }

  void WriteString(const std::string& text) {
    out_ += '"';
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
      const char* run = p;
      while (p < end && !NeedsEscape(static_cast<unsigned char>(*p))) ++p;
      out_.append(run, static_cast<size_t>(p - run));
      if (p == end) break;
      const char c = *p;
      // Quote, backslash and NUL are escaped even with escaping off; then every other byte,
      // control characters and UTF-8 included, goes out as it is.
      if (c == '"' || c == '\\') {
        out_ += '\\';
        out_ += c;
        ++p;
      } else if (c == '\0') {
        out_ += "\\u0000";
        ++p;
      } else if (c == '/') {
        // "/" only reaches here with escaping on.
        out_ += "\\/";
        ++p;
      } else {
        // DecodeUtf8 reads a whole sequence and moves p past it, so a multibyte character becomes
        // one escape or one surrogate pair.
        EscapeCodePoint(text::DecodeUtf8(p, end));
      }
    }
    out_ += '"';
  }

  // Only called with escaping on, for control characters and from U+0080 up.
  void EscapeCodePoint(char32_t cp) {
    switch (cp) {
      case '\b': out_ += "\\b"; return;
      case '\t': out_ += "\\t"; return;
      case '\n': out_ += "\\n"; return;
      case '\f': out_ += "\\f"; return;
      case '\r': out_ += "\\r"; return;
      default: break;
    }
    // U+1F600 goes out as two escapes, for 0xD83D and 0xDE00.
    if (cp < 0x10000) {
      text::AppendUnicodeEscape(out_, static_cast<char16_t>(cp));
    } else {
      text::AppendUnicodeEscape(out_, text::HighSurrogateOf(cp));
      text::AppendUnicodeEscape(out_, text::LowSurrogateOf(cp));
    }
  }

  // With escape off only the three bytes JSON cannot hold raw in a string stop a run.
  bool NeedsEscape(unsigned char c) const {
    if (c == '"' || c == '\\' || c == '\0') return true;
    return escape_ && (c < 0x20 || c >= 0x80 || c == '/');
  }

  std::string& out_;
  bool indent_;
  bool escape_;
};

std::string TLenientValue::AsJson(bool indent, bool escape) const {
  std::string out;
  // Writing starts at depth 0, so nested members indent from one TAB.
  LenientWriter(out, indent, escape).WriteValue(*this, 0);
  return out;
}

}  // namespace tarnvex::json
