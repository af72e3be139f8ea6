/*
 * Parses UTF-8 JSON into TLenientValue trees by recursive descent, returning null on any failure
 * without saying where. Unless strict, line and block comments count as white space. Each Parse
 * method skips white space itself and leaves p_ after what it read. ParseDocument then either
 * stops after the first value, for partial parsing, or requires that only white space remains.
 */
#include <charconv>
#include <string>

#include "json/lenient_value.h"
#include "json/string_scan.h"

namespace tarnvex::json {

// Recursive descent over UTF-8 text; every failure gives none.
class LenientParser {
 public:
  LenientParser(std::string_view text, bool strict)
      : p_(text.data()), end_(text.data() + text.size()), strict_(strict) {}

  ILenientValue ParseDocument(bool partial) {
    ILenientValue value = ParseValue(1);
    // With partial set, whatever follows the first value is ignored.
    if (!value || partial) return value;
    return SkipWhiteSpace() && p_ == end_ ? value : nullptr;
  }

 private:
  // Skips white space and, unless strict, comments; false for an unclosed comment.
  bool SkipWhiteSpace() {
    while (p_ < end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c <= 0x20) {
        ++p_;
      } else if (c == '/' && !strict_ && end_ - p_ >= 2 && p_[1] == '/') {
        while (p_ < end_ && *p_ != '\n' && *p_ != '\r') ++p_;
      } else if (c == '/' && !strict_ && end_ - p_ >= 2 && p_[1] == '*') {
        const std::string_view rest(p_ + 2, static_cast<size_t>(end_ - p_ - 2));
        const size_t close = rest.find("*/");
        if (close == std::string_view::npos) return false;
        p_ += 2 + close + 2;
      } else {
        break;
      }
    }
    return true;
  }

  bool Accept(char c) {
    if (!SkipWhiteSpace() || p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  bool AcceptWord(std::string_view word) {
    // Only the word itself is matched; any letters after it are left for the caller, and in
    // document mode they fail the parse.
    if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  ILenientValue ParseValue(int depth) {
    if (!SkipWhiteSpace() || p_ == end_) return nullptr;
    switch (*p_) {
      // The root is depth 1; a container deeper than kMaxLenientDepth gives null.
      case '{': return depth > kMaxLenientDepth ? nullptr : ParseObject(depth);
      case '[': return depth > kMaxLenientDepth ? nullptr : ParseArray(depth);
      case '"': {
        auto value = TLenientValue::Create(stString);
        return ParseString(value->string_) ? value : nullptr;
      }
      case 't': return AcceptWord("true") ? TLenientValue::CreateBool(true) : nullptr;
      case 'f': return AcceptWord("false") ? TLenientValue::CreateBool(false) : nullptr;
      case 'n': return AcceptWord("null") ? TLenientValue::Create(stNull) : nullptr;
      // Any other character goes to ParseNumber, which gives null unless a number starts here.
      default: return ParseNumber();
    }
  }

  bool ParseString(std::string& text) {
    ++p_;
    return scan::ScanString(p_, end_, text, /*line_breaks_allowed=*/true).status == scan::StringStatus::kOk;
  }

  ILenientValue ParseObject(int depth) {
    ++p_;
    auto object = TLenientValue::Create(stObject);
    if (Accept('}')) return object;
    do {
      std::string name;
      // Names must be quoted strings; a trailing comma before "}" fails here because "}" is not a
      // quote.
      if (!SkipWhiteSpace() || p_ == end_ || *p_ != '"' || !ParseString(name) || !Accept(':')) return nullptr;
      ILenientValue value = ParseValue(depth + 1);
      if (!value) return nullptr;
      object->PutO(name, std::move(value));  // a repeated name keeps the last value
    } while (Accept(','));
    return Accept('}') ? object : nullptr;
  }

  ILenientValue ParseArray(int depth) {
    ++p_;
    auto array = TLenientValue::Create(stArray);
    if (Accept(']')) return array;
    do {
      ILenientValue value = ParseValue(depth + 1);
      if (!value) return nullptr;
      array->AsArray()->Add(std::move(value));
    } while (Accept(','));
    return Accept(']') ? array : nullptr;
  }

  size_t SkipDigits() {
    const char* start = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return static_cast<size_t>(p_ - start);
  }

  // Standard JSON numbers; a fraction or exponent gives stDouble, others
  // stInt, and an integer beyond 64 bits stDouble. Beyond the double range: none.
  ILenientValue ParseNumber() {
    const char* start = p_;
    if (*p_ == '-') ++p_;
    // A leading 0 ends the integer part, so "012" reads 0 and then fails on what remains.
    if (p_ < end_ && *p_ == '0') {
      ++p_;
    } else if (SkipDigits() == 0) {
      return nullptr;
    }
    bool is_double = false;
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (SkipDigits() == 0) return nullptr;
      is_double = true;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (SkipDigits() == 0) return nullptr;
      is_double = true;
    }
    if (!is_double) {
      int64_t integer = 0;
      // An integer past int64 makes from_chars fail and falls through to a double:
      // "9223372036854775808" becomes stDouble.
      if (std::from_chars(start, p_, integer).ec == std::errc()) {
        auto value = TLenientValue::Create(stInt);
        value->int_ = integer;
        return value;
      }
    }
    double number = 0;
    // A double out of range, such as "1e400", fails here and the whole parse gives null.
    if (std::from_chars(start, p_, number).ec != std::errc()) return nullptr;
    auto value = TLenientValue::Create(stDouble);
    value->double_ = number;
    return value;
  }

  const char* p_;
  const char* const end_;
  const bool strict_;
};

ILenientValue TLenientValue::ParseString(std::string_view text, bool strict, bool partial) {
  return LenientParser(text, strict).ParseDocument(partial);
}

}  // namespace tarnvex::json
