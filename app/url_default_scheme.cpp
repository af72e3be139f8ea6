#include "app/url_default_scheme.h"

#include <string_view>

#include "platform/text.h"

namespace tarnvex::app {
namespace {

constexpr std::string_view kSchemesWithoutSlashes[] = {
    "about:", "data:", "javascript:", "blob:", "file:", "chrome:", "view-source:", "mailto:"};

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// scheme "://" at the start, the scheme as URLs spell it: a letter, then
// letters, digits, "+", "-" or ".".
bool StartsWithSchemeAndSlashes(std::string_view url) {
  if (url.empty() || !IsAlpha(url[0])) return false;
  size_t end = 1;
  while (end < url.size() &&
         (IsAlpha(url[end]) || IsDigit(url[end]) || url[end] == '+' || url[end] == '-' || url[end] == '.')) {
    ++end;
  }
  return url.substr(end).starts_with("://");
}

bool StartsWithSchemeWithoutSlashes(std::string_view url) {
  for (const std::string_view scheme : kSchemesWithoutSlashes) {
    if (url.size() >= scheme.size() && text::EqualsNoCase(url.substr(0, scheme.size()), scheme)) return true;
  }
  return false;
}

}  // namespace

std::string WithDefaultScheme(const std::string& url) {
  if (StartsWithSchemeAndSlashes(url) || StartsWithSchemeWithoutSlashes(url)) return url;
  return "http://" + url;
}

}  // namespace tarnvex::app
