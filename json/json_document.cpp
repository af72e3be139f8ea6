/*
 * Implements the JSON document model. A TJsonDataValue holds a kind tag, a union payload and a
 * separate string, and it deletes any object or array it points to when it is reset or destroyed.
 * TJsonObject keeps its members in insertion order in a vector and finds them by a linear search
 * for the first matching name. TJsonArray keeps its values in a vector. Reading is handed to
 * ReadJsonText/ReadJsonBytes and writing to JsonWriter; files are read whole and written
 * atomically. The getters convert between kinds, and numbers out of range saturate instead of
 * wrapping.
 */
#include "json/json_document.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "json/float_text.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "json/string_scan.h"
#include "platform/files.h"
#include "platform/text.h"

namespace tarnvex::json {
namespace {

// Builds messages such as "Cannot cast Object into String"; being noreturn lets the getters'
// switch defaults end without a return.
[[noreturn]] void ThrowCast(TJsonDataType from, TJsonDataType to) {
  throw EJsonCastException(std::string("Cannot cast ") + JsonDataTypeName(from) + " into " + JsonDataTypeName(to));
}

[[noreturn]] void ThrowIndex(int index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

// Truncation toward zero; values beyond the 64-bit range saturate, NaN is 0.
int64_t TruncateToLong(double value) {
  // NaN is tested first because every comparison below is false for NaN, and casting NaN to an
  // integer is undefined.
  if (std::isnan(value)) return 0;
  // The literal rounds to exactly 2^63 as a double, so this catches every value the cast cannot
  // hold; for example 1e19 gives INT64_MAX. -2^63 itself is exact and maps to INT64_MIN.
  if (value >= 9223372036854775807.0) return INT64_MAX;
  if (value <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(value);
}

// Out-of-range values saturate: keeping the low bits would turn 1e20 into -1.
int32_t SaturateToInt(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

// A decimal number in plain or exponent notation: an optional sign, digits
// with at most one point, and an optional exponent; raises EConvertError else.
double TextToFloat(const std::string& text) {
  std::string_view s = text;
  // from_chars accepts no leading plus, so one is dropped here; "+2.5" reads as 2.5.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  const size_t first = !s.empty() && s.front() == '-' ? 1 : 0;
  double value = 0;
  // Requiring a digit or point after the optional minus rejects "inf", "nan", empty text and a
  // lone "-", all of which would otherwise reach from_chars. "-.5" passes this test; "e5" does
  // not.
  if (s.size() > first && (s[first] == '.' || (s[first] >= '0' && s[first] <= '9'))) {
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // The whole text must be consumed, so "1.5x" fails. An out-of-range value such as "1e999" sets
    // an error code and raises as well.
    if (error == std::errc() && end == s.data() + s.size()) return value;
  }
  throw EConvertError("'" + text + "' is not a valid floating point value");
}

// Returns false for empty text, trailing characters or a value outside Int. For example
// "3000000000" fails for int32_t, and "-1" fails for any unsigned type.
template <typename Int>
bool TextToInt(const std::string& text, Int& value) {
  std::string_view s = text;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The emptiness test covers "+", which becomes empty once the plus is removed.
  return !s.empty() && error == std::errc() && end == s.data() + s.size();
}

}  // namespace

EJsonParserException::EJsonParserException(const std::string& text, int line, int column, int position)
    : EJsonException(text + " (" + std::to_string(line) + ", " + std::to_string(column) + ")"),
      FLineNum(line),
      FColumn(column),
      FPosition(position) {}

const char* JsonDataTypeName(TJsonDataType type) {
  switch (type) {
    case jdtNone: return "null";
    case jdtString: return "String";
    case jdtInt: return "Integer";
    case jdtLong: return "Long";
    case jdtULong: return "ULong";
    case jdtFloat: return "Float";
    case jdtDateTime: return "DateTime";
    case jdtUtcDateTime: return "UTC-DateTime";
    case jdtBool: return "Bool";
    case jdtArray: return "Array";
    case jdtObject: return "Object";
  }
  return "null";
}

// ---- TJsonDataValue ----

TJsonDataValue::TJsonDataValue(TJsonDataValue&& other) noexcept { TakeFrom(other); }

// The self check matters: Reset would otherwise delete the container before TakeFrom copies its
// pointer.
TJsonDataValue& TJsonDataValue::operator=(TJsonDataValue&& other) noexcept {
  if (this != &other) {
    Reset();
    TakeFrom(other);
  }
  return *this;
}

// Reads only the member of the union that `other`'s kind makes active (the
// language defines no other read), then leaves `other` empty.
void TJsonDataValue::TakeFrom(TJsonDataValue& other) noexcept {
  switch (other.type_) {
    case jdtInt: int_ = other.int_; break;
    case jdtLong: long_ = other.long_; break;
    case jdtULong: ulong_ = other.ulong_; break;
    case jdtFloat:
    case jdtDateTime:
    case jdtUtcDateTime: float_ = other.float_; break;
    case jdtBool: bool_ = other.bool_; break;
    case jdtObject: object_ = other.object_; break;
    case jdtArray: array_ = other.array_; break;
    case jdtNone:
    case jdtString: break;
  }
  // Container pointers are moved, not cloned. Clearing other's kind below keeps its destructor
  // from deleting what this value now owns.
  type_ = other.type_;
  string_ = std::move(other.string_);
  other.type_ = jdtNone;
}

TJsonDataValue::~TJsonDataValue() { Reset(); }

// Deletes only the container that the current kind owns, then leaves the value as jdtNone with a
// zero payload and an empty string.
void TJsonDataValue::Reset() {
  if (type_ == jdtObject) delete object_;
  if (type_ == jdtArray) delete array_;
  type_ = jdtNone;
  long_ = 0;
  string_.clear();
}

// Only a JSON null counts: jdtNone, the state of an unset value, is not null.
bool TJsonDataValue::IsNull() const { return type_ == jdtObject && object_ == nullptr; }

std::string TJsonDataValue::TakeString() {
  // Only a string is moved out, leaving kind jdtString with empty text. Every other kind is
  // converted by GetString and left unchanged.
  if (type_ == jdtString) return std::exchange(string_, {});
  return GetString();
}

// Floats go through FloatToText, so 1.5 gives "1.5" and 1e20 gives "1E20". jdtNone gives "". A
// JSON null is kind jdtObject and raises like any container.
std::string TJsonDataValue::GetString() const {
  switch (type_) {
    case jdtNone: return {};
    case jdtString: return string_;
    case jdtInt: return std::to_string(int_);
    case jdtLong: return std::to_string(long_);
    case jdtULong: return std::to_string(ulong_);
    case jdtFloat:
    case jdtDateTime:
    case jdtUtcDateTime: return FloatToText(float_);
    case jdtBool: return bool_ ? "true" : "false";
    default: ThrowCast(type_, jdtString);
  }
}

// A string is read first as an integer and then as a float truncated toward zero. "2.9" gives 2,
// "1e30" gives INT64_MAX and "abc" raises EConvertError. ULong values above INT64_MAX clamp to
// INT64_MAX.
int64_t TJsonDataValue::GetLong() const {
  switch (type_) {
    case jdtNone: return 0;
    case jdtString: {
      int64_t value = 0;
      return TextToInt(string_, value) ? value : TruncateToLong(TextToFloat(string_));
    }
    case jdtInt: return int_;
    case jdtLong: return long_;
    case jdtULong: return static_cast<int64_t>(std::min<uint64_t>(ulong_, INT64_MAX));
    case jdtFloat:
    case jdtDateTime:
    case jdtUtcDateTime: return TruncateToLong(float_);
    case jdtBool: return bool_ ? 1 : 0;
    default: ThrowCast(type_, jdtLong);
  }
}

// A string is parsed directly as int32_t when it fits. If it does not, it goes through the float
// path and clamps, so "3000000000" gives INT32_MAX. The container test comes before GetLong so
// that the message names Integer rather than Long.
int32_t TJsonDataValue::GetInt() const {
  if (type_ == jdtString) {
    int32_t value = 0;
    if (TextToInt(string_, value)) return value;
    return SaturateToInt(TruncateToLong(TextToFloat(string_)));
  }
  if (type_ == jdtObject || type_ == jdtArray) ThrowCast(type_, jdtInt);
  return SaturateToInt(GetLong());
}

// An unsigned string such as "18446744073709551615" is returned exactly. Other strings go through
// GetLong, so "-1" ends as 0.
uint64_t TJsonDataValue::GetULong() const {
  if (type_ == jdtULong) return ulong_;
  if (type_ == jdtString) {
    uint64_t value = 0;
    if (TextToInt(string_, value)) return value;
  }
  if (type_ == jdtObject || type_ == jdtArray) ThrowCast(type_, jdtULong);
  // Negative values saturate at 0, floats beyond 64 bits at the top.
  const bool is_float = type_ == jdtFloat || type_ == jdtDateTime || type_ == jdtUtcDateTime;
  // The literal rounds to exactly 2^64, so every float beyond the range returns the maximum. NaN
  // fails both tests, and GetLong turns it into 0.
  if (is_float && float_ >= 18446744073709551615.0) return UINT64_MAX;
  // Floats in [2^63, 2^64) are cast directly, because GetLong would clamp them to INT64_MAX. For
  // example 1e19 gives 10000000000000000000.
  if (is_float && float_ >= 9223372036854775807.0) return static_cast<uint64_t>(float_);
  return static_cast<uint64_t>(std::max<int64_t>(GetLong(), 0));
}

double TJsonDataValue::GetFloat() const {
  switch (type_) {
    case jdtNone: return 0;
    case jdtString: return TextToFloat(string_);
    case jdtInt: return int_;
    case jdtLong: return static_cast<double>(long_);
    case jdtULong: return static_cast<double>(ulong_);
    case jdtFloat:
    case jdtDateTime:
    case jdtUtcDateTime: return float_;
    case jdtBool: return bool_ ? 1 : 0;
    default: ThrowCast(type_, jdtFloat);
  }
}

// Only the exact text "true" is true; "1", "TRUE" and "yes" give false.
bool TJsonDataValue::GetBool() const {
  switch (type_) {
    case jdtNone: return false;
    case jdtString: return string_ == "true";
    case jdtInt: return int_ != 0;
    case jdtLong: return long_ != 0;
    case jdtULong: return ulong_ != 0;
    case jdtFloat:
    case jdtDateTime:
    case jdtUtcDateTime: return float_ != 0;  // NaN too
    case jdtBool: return bool_;
    default: ThrowCast(type_, jdtBool);
  }
}

// A JSON null and jdtNone both return nullptr, so the result alone cannot tell them apart.
TJsonObject* TJsonDataValue::GetObject() const {
  if (type_ == jdtObject) return object_;
  if (type_ == jdtNone) return nullptr;
  ThrowCast(type_, jdtObject);
}

TJsonArray* TJsonDataValue::GetArray() const {
  if (type_ == jdtArray) return array_;
  if (type_ == jdtNone) return nullptr;
  ThrowCast(type_, jdtArray);
}

// Reset runs first, so a previous container is deleted and the old string cleared before the new
// text is stored.
void TJsonDataValue::SetString(std::string_view value) {
  Reset();
  type_ = jdtString;
  string_ = scan::ValidUtf8(value);
}

void TJsonDataValue::SetInt(int32_t value) {
  Reset();
  type_ = jdtInt;
  int_ = value;
}

void TJsonDataValue::SetLong(int64_t value) {
  Reset();
  type_ = jdtLong;
  long_ = value;
}

void TJsonDataValue::SetULong(uint64_t value) {
  Reset();
  type_ = jdtULong;
  ulong_ = value;
}

void TJsonDataValue::SetFloat(double value) {
  Reset();
  type_ = jdtFloat;
  float_ = value;
}

void TJsonDataValue::SetBool(bool value) {
  Reset();
  type_ = jdtBool;
  bool_ = value;
}

void TJsonDataValue::SetNull() {
  Reset();
  type_ = jdtObject;
  object_ = nullptr;
}

// The object is allocated before Reset, so if new throws, the old content stays intact. The
// returned pointer is owned by this value and is deleted by the next setter call or by
// destruction.
TJsonObject* TJsonDataValue::SetObject() {
  auto* object = new TJsonObject();
  Reset();
  type_ = jdtObject;
  object_ = object;
  return object;
}

TJsonArray* TJsonDataValue::SetArray() {
  auto* array = new TJsonArray();
  Reset();
  type_ = jdtArray;
  array_ = array;
  return array;
}

// ---- TJsonBaseObject ----

void TJsonBaseObject::FromJSON(std::u16string_view text) { ReadJsonText(*this, text); }

void TJsonBaseObject::FromJSON(std::string_view utf8) { ReadJsonText(*this, utf8); }

void TJsonBaseObject::FromUtf8JSON(const char* data, size_t size) {
  ReadJsonBytes(*this, std::string_view(data, size));
}

namespace {

template <typename View>
std::unique_ptr<TJsonBaseObject> ParseAny(View text) {
  // Each code unit is compared as unsigned, so UTF-8 bytes of 0x80 and above are not read as
  // negative chars and skipped as whitespace.
  size_t i = 0;
  while (i < text.size() &&
         static_cast<uint32_t>(static_cast<std::make_unsigned_t<typename View::value_type>>(text[i])) <= 0x20)
    ++i;
  if (i == text.size()) return nullptr;
  std::unique_ptr<TJsonBaseObject> result;
  // Any first character other than "[" yields an object, and the reader then raises if the text is
  // not an object. The reader receives the whole text, including the leading whitespace.
  if (text[i] == '[') {
    result = std::make_unique<TJsonArray>();
  } else {
    result = std::make_unique<TJsonObject>();
  }
  ReadJsonText(*result, text);
  return result;
}

// UTF-16 code units from bytes in the given byte order; an odd last byte is dropped.
std::u16string DecodeUtf16(std::string_view bytes, bool big_endian) {
  // Integer division drops an odd last byte. For example the little-endian bytes 41 00 give u'A'.
  std::u16string text(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    const auto first = static_cast<unsigned char>(bytes[2 * i]);
    const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
    text[i] = static_cast<char16_t>(big_endian ? (first << 8) | second : (second << 8) | first);
  }
  return text;
}

}  // namespace

std::unique_ptr<TJsonBaseObject> TJsonBaseObject::Parse(std::u16string_view text) { return ParseAny(text); }

std::unique_ptr<TJsonBaseObject> TJsonBaseObject::Parse(std::string_view utf8) { return ParseAny(utf8); }

void TJsonBaseObject::LoadFromFile(const std::string& path, bool Utf8WithoutBOM) {
  const std::string bytes = files::ReadAllBytes(path);
  const std::string_view view = bytes;
  // substr clips at the end of a short file, so a file shorter than a mark simply fails to match
  // it.
  const auto starts = [&](std::string_view mark) { return view.substr(0, mark.size()) == mark; };
  // The four-byte marks are tested before the two-byte ones because FF FE 00 00 begins with the
  // UTF-16 little-endian mark FF FE.
  if (starts("\xEF\xBB\xBF")) {
    ReadJsonBytes(*this, view.substr(3));
  } else if (starts(std::string_view("\xFF\xFE\0\0", 4)) || starts(std::string_view("\0\0\xFE\xFF", 4))) {
    throw EJsonException("File encoding is not supported");
  } else if (starts("\xFF\xFE")) {
    // The two mark bytes are removed before decoding, so no U+FEFF reaches the reader.
    ReadJsonText(*this, DecodeUtf16(view.substr(2), /*big_endian=*/false));
  } else if (starts("\xFE\xFF")) {
    ReadJsonText(*this, DecodeUtf16(view.substr(2), /*big_endian=*/true));
  } else if (Utf8WithoutBOM) {
    ReadJsonBytes(*this, view);
  } else {
    // Without a mark and without the UTF-8 default the bytes are 8-bit text
    // of the system's code page, which is UTF-8 here as well.
    ReadJsonText(*this, view);
  }
}

std::string TJsonBaseObject::ToJSON(bool Compact) const { return JsonWriter::Write(*this, Compact); }

void TJsonBaseObject::SaveToFile(const std::string& path, bool Compact) const {
  // The whole document is serialized before the file is touched, so a writer exception leaves the
  // existing file unchanged.
  files::WriteFileAtomic(path, ToJSON(Compact));
}

// ---- TJsonObject ----

TJsonObject::~TJsonObject() = default;

// Destroying the members deletes their containers, so any TJsonObject or TJsonArray pointers
// obtained earlier dangle afterwards.
void TJsonObject::Clear() { members_.clear(); }

const std::string& TJsonObject::Names(int index) const {
  if (index < 0 || index >= Count()) ThrowIndex(index);
  return members_[static_cast<size_t>(index)].name;
}

const TJsonDataValue& TJsonObject::Items(int index) const {
  if (index < 0 || index >= Count()) ThrowIndex(index);
  return members_[static_cast<size_t>(index)].value;
}

// A linear search for the first match; a later member with the same name is reachable only through
// Names/Items.
TJsonDataValue* TJsonObject::Find(std::string_view name) {
  for (Member& member : members_) {
    if (member.name == name) return &member.value;
  }
  return nullptr;
}

const TJsonDataValue* TJsonObject::Find(std::string_view name) const {
  return const_cast<TJsonObject*>(this)->Find(name);  // the search changes nothing
}

TJsonDataValue& TJsonObject::FindOrAdd(std::string_view name) {
  if (TJsonDataValue* found = Find(name)) return *found;
  // push_back may reallocate members_, which invalidates TJsonDataValue references returned
  // earlier. Container pointers stay valid because containers live on the heap.
  members_.push_back({std::string(name), TJsonDataValue()});
  return members_.back().value;
}

bool TJsonObject::Contains(std::string_view name) const { return Find(name) != nullptr; }

TJsonDataType TJsonObject::GetType(std::string_view name) const {
  const TJsonDataValue* value = Find(name);
  return value ? value->Type() : jdtNone;
}

std::string TJsonObject::GetString(std::string_view name) const {
  const TJsonDataValue* value = Find(name);
  return value ? value->GetString() : std::string();
}

std::string TJsonObject::TakeString(std::string_view name) {
  TJsonDataValue* value = Find(name);
  return value ? value->TakeString() : std::string();
}

int32_t TJsonObject::GetInt(std::string_view name) const {
  const TJsonDataValue* value = Find(name);
  return value ? value->GetInt() : 0;
}

int64_t TJsonObject::GetLong(std::string_view name) const {
  const TJsonDataValue* value = Find(name);
  return value ? value->GetLong() : 0;
}

double TJsonObject::GetFloat(std::string_view name) const {
  const TJsonDataValue* value = Find(name);
  return value ? value->GetFloat() : 0;
}

bool TJsonObject::GetBool(std::string_view name) const {
  const TJsonDataValue* value = Find(name);
  return value && value->GetBool();
}

// An existing member of another kind raises, and an existing JSON null returns nullptr; neither is
// replaced. Only a missing member is created.
TJsonObject* TJsonObject::GetObject(std::string_view name) {
  if (const TJsonDataValue* value = Find(name)) return value->GetObject();
  return FindOrAdd(name).SetObject();
}

TJsonArray* TJsonObject::GetArray(std::string_view name) {
  if (const TJsonDataValue* value = Find(name)) return value->GetArray();
  return FindOrAdd(name).SetArray();
}

// Each setter resets the found value, so replacing a container member deletes the old container
// and its whole subtree.
void TJsonObject::SetString(std::string_view name, std::string_view value) { FindOrAdd(name).SetString(value); }
void TJsonObject::SetInt(std::string_view name, int32_t value) { FindOrAdd(name).SetInt(value); }
void TJsonObject::SetLong(std::string_view name, int64_t value) { FindOrAdd(name).SetLong(value); }
void TJsonObject::SetFloat(std::string_view name, double value) { FindOrAdd(name).SetFloat(value); }
void TJsonObject::SetBool(std::string_view name, bool value) { FindOrAdd(name).SetBool(value); }
void TJsonObject::SetNull(std::string_view name) { FindOrAdd(name).SetNull(); }
TJsonObject* TJsonObject::SetObject(std::string_view name) { return FindOrAdd(name).SetObject(); }
TJsonArray* TJsonObject::SetArray(std::string_view name) { return FindOrAdd(name).SetArray(); }

// ---- TJsonArray ----

TJsonArray::~TJsonArray() = default;

void TJsonArray::Clear() { items_.clear(); }

// Every indexed accessor below goes through this check, so -1 or Count() raises EListError with
// the index in the message.
const TJsonDataValue& TJsonArray::At(int index) const {
  if (index < 0 || index >= Count()) ThrowIndex(index);
  return items_[static_cast<size_t>(index)];
}

const TJsonDataValue& TJsonArray::Items(int index) const { return At(index); }
TJsonDataType TJsonArray::GetType(int index) const { return At(index).Type(); }
std::string TJsonArray::GetString(int index) const { return At(index).GetString(); }
int32_t TJsonArray::GetInt(int index) const { return At(index).GetInt(); }
int64_t TJsonArray::GetLong(int index) const { return At(index).GetLong(); }
double TJsonArray::GetFloat(int index) const { return At(index).GetFloat(); }
bool TJsonArray::GetBool(int index) const { return At(index).GetBool(); }
TJsonObject* TJsonArray::GetObject(int index) const { return At(index).GetObject(); }
TJsonArray* TJsonArray::GetArray(int index) const { return At(index).GetArray(); }

// emplace_back may reallocate items_, which invalidates references that Items returned earlier.
void TJsonArray::Add(std::string_view value) { items_.emplace_back().SetString(value); }
void TJsonArray::AddInt(int32_t value) { items_.emplace_back().SetInt(value); }
void TJsonArray::AddLong(int64_t value) { items_.emplace_back().SetLong(value); }
void TJsonArray::AddFloat(double value) { items_.emplace_back().SetFloat(value); }
void TJsonArray::AddBool(bool value) { items_.emplace_back().SetBool(value); }
void TJsonArray::AddNull() { items_.emplace_back().SetNull(); }
// The returned pointer stays valid across later Adds, because the array stores only the pointer to
// the heap container.
TJsonObject* TJsonArray::AddObject() { return items_.emplace_back().SetObject(); }
TJsonArray* TJsonArray::AddArray() { return items_.emplace_back().SetArray(); }

}  // namespace tarnvex::json
