/*
 * Holds header lines in arrival order and looks fields up by name, case-insensitively. A line
 * starting with a space or tab continues the field before it. Find returns the line count for "not
 * found", and the lookups check for that before they call ValueAt. ValueAt joins a field's value
 * with its continuation lines. SetValue rewrites the first field of a name and drops that field's
 * continuations.
 */
#include "net/http_header_list.h"

#include "platform/text.h"

namespace tarnvex::net {
namespace {

bool IsContinuation(const std::string& line) { return !line.empty() && (line[0] == ' ' || line[0] == '\t'); }

}  // namespace

void THeaderList::AddValue(std::string_view name, std::string_view value) {
  lines_.push_back(std::string(name) + ": " + std::string(value));
}

size_t THeaderList::Find(std::string_view name, size_t from) const {
  for (size_t i = from; i < lines_.size(); ++i) {
    const std::string& line = lines_[i];
    // Continuation lines never start a field, so a ':' inside one is not taken as a name
    // separator.
    if (IsContinuation(line)) continue;
    size_t colon = line.find(':');
    // The name is the text before the first colon with blanks trimmed, so "content-length : 5" is
    // found by "Content-Length".
    if (colon != std::string::npos &&
        text::EqualsNoCase(text::TrimBlanks(std::string_view(line).substr(0, colon)), name)) {
      return i;
    }
  }
  return lines_.size();
}

size_t THeaderList::ContinuationEnd(size_t index) const {
  size_t end = index + 1;
  while (end < lines_.size() && IsContinuation(lines_[end])) ++end;
  return end;
}

std::string THeaderList::ValueAt(size_t index) const {
  const std::string& line = lines_[index];
  // Indexes come from Find, whose lines always hold a colon. Example: "X: a" followed by "  b"
  // gives "a b"; blank continuations add nothing.
  std::string value(text::TrimBlanks(std::string_view(line).substr(line.find(':') + 1)));
  for (size_t i = index + 1; i < ContinuationEnd(index); ++i) {
    std::string_view more = text::TrimBlanks(lines_[i]);
    if (more.empty()) continue;
    if (!value.empty()) value += ' ';
    value += more;
  }
  return value;
}

std::string THeaderList::Values(std::string_view name) const {
  size_t index = Find(name);
  return index == lines_.size() ? std::string() : ValueAt(index);
}

std::vector<std::string> THeaderList::AllValues(std::string_view name) const {
  std::vector<std::string> values;
  // Each repeated field yields its own value; the search resumes one line after the previous
  // match.
  for (size_t i = Find(name); i < lines_.size(); i = Find(name, i + 1)) values.push_back(ValueAt(i));
  return values;
}

void THeaderList::SetValue(std::string_view name, std::string_view value) {
  size_t index = Find(name);
  if (index == lines_.size()) {
    AddValue(name, value);
    return;
  }
  // The old continuations are erased before the overwrite so the new value is not extended by
  // folded text. Later fields of the same name stay.
  lines_.erase(lines_.begin() + index + 1, lines_.begin() + ContinuationEnd(index));
  lines_[index] = std::string(name) + ": " + std::string(value);
}

}  // namespace tarnvex::net
