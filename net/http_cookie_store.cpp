/*
 * Parses Set-Cookie values into a store of cookies and builds the Cookie request header from the
 * stored cookies that fit a URL. AddFromResponse splits the name=value pair from the attributes.
 * It starts each cookie as host-only, with the request host as its domain and the request
 * directory as its path. It then replaces any stored cookie with the same name, domain and path.
 * CookieHeaderFor filters the store by expiry, Secure, domain and path, and joins the matches with
 * the longest path first. ParseCookieDate reads an Expires date token by token.
 */
#include "net/http_cookie_store.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/text.h"

namespace tarnvex::net {
namespace {

// An empty string is rejected, so an empty hour, minute, second or number token fails the checks
// that use this.
bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Callers pass only digit runs of at most four digits, so the value always fits an int.
int ToInt(std::string_view s) {
  int value = 0;
  std::from_chars(s.data(), s.data() + s.size(), value);
  return value;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long long DaysFromCivil(int year, int month, int day) {
  // January and February count as months 13 and 14 of the year before, which puts a leap day at
  // the end of the shifted year. Days are then counted in 400-year eras of 146097 days each.
  // Example for 1970-01-01: year 1969, era 4, year_of_era 369, day_of_year 306, day_of_era 135080,
  // and 4 * 146097 + 135080 - 719468 = 0.
  year -= month <= 2;
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const long long year_of_era = year - era * 400;
  // Days from the first of March up to the month's start: March gives 0 and January (10) gives
  // (1530 + 2) / 5 = 306.
  const long long day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

int MonthFromName(std::string_view token) {
  static constexpr const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                            "jul", "aug", "sep", "oct", "nov", "dec"};
  // Only the first three letters are compared, case-insensitively, so "Sept" and "september" both
  // give 9. Returns 0 when no month is named.
  if (token.size() < 3) return 0;
  const std::string prefix = text::AsciiLower(token.substr(0, 3));
  for (int i = 0; i < 12; ++i) {
    if (prefix == kMonths[i]) return i + 1;
  }
  return 0;
}

// The path a cookie without a Path attribute gets: the request path up to,
// not including, its last "/".
std::string DefaultPath(const TUri& url) {
  // Examples: "/json/version" cuts at index 5 to "/json". Both "/json" and a path not starting
  // with "/" give "/".
  const std::string path = url.Path + url.Document;
  size_t last = path.rfind('/');
  if (path.empty() || path[0] != '/' || last == 0 || last == std::string::npos) return "/";
  return path.substr(0, last);
}

bool DomainMatches(std::string_view host, std::string_view domain) {
  return host == domain ||
         (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.');
}

bool PathMatches(std::string_view request_path, std::string_view cookie_path) {
  // A prefix counts only at a segment boundary: "/json" matches "/json" and "/json/list" but not
  // "/jsonx".
  if (!request_path.starts_with(cookie_path)) return false;
  return request_path.size() == cookie_path.size() || cookie_path.ends_with('/') ||
         request_path[cookie_path.size()] == '/';
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> ParseCookieDate(std::string_view text) {
  // -1 and 0 mark fields not yet seen. Each token fills the first empty field it fits, checked in
  // the order time, day, month, year; a token that fits no empty field is ignored, as a weekday
  // name or "GMT" is.
  int hour = -1, minute = 0, second = 0, day = -1, month = 0, year = -1;
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && !std::isalnum(static_cast<unsigned char>(text[pos])) && text[pos] != ':') ++pos;
    size_t end = pos;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == ':')) ++end;
    std::string_view token = text.substr(pos, end - pos);
    pos = end;
    if (token.empty()) continue;
    // A time needs exactly two colons and one or two digits in each part; any other token with
    // colons falls through and fits nothing below.
    if (hour < 0 && std::count(token.begin(), token.end(), ':') == 2) {
      size_t c1 = token.find(':'), c2 = token.rfind(':');
      std::string_view h = token.substr(0, c1), m = token.substr(c1 + 1, c2 - c1 - 1), s = token.substr(c2 + 1);
      if (AllDigits(h) && AllDigits(m) && AllDigits(s) && h.size() <= 2 && m.size() <= 2 && s.size() <= 2) {
        hour = ToInt(h), minute = ToInt(m), second = ToInt(s);
        continue;
      }
    }
    // A number of up to two digits becomes the day until one is set, so a two-digit year is
    // recognised only after the day.
    if (day < 0 && AllDigits(token) && token.size() <= 2) {
      day = ToInt(token);
    } else if (month == 0 && MonthFromName(token) != 0) {
      month = MonthFromName(token);
    } else if (year < 0 && AllDigits(token) && token.size() >= 2 && token.size() <= 4) {
      year = ToInt(token);
    }
  }
  // Two-digit years map 0–69 to 2000–2069 and 70–99 to 1970–1999. A three-digit year stays as it
  // is and is then refused as below 1601.
  if (year >= 0 && year <= 69)
    year += 2000;
  else if (year >= 70 && year <= 99)
    year += 1900;
  if (hour < 0 || day < 1 || day > 31 || month == 0 || year < 1601 || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  // Seconds since 1970-01-01 UTC, the epoch of system_clock since C++20.
  const long long seconds = DaysFromCivil(year, month, day) * 86400LL + hour * 3600 + minute * 60 + second;
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

void TCookieStore::AddFromResponse(const TUri& url, std::string_view set_cookie, Clock::time_point now) {
  // The pair ends at the first ';'. A pair without '=' or with an empty name makes the whole
  // header ignored; an empty value is kept.
  size_t semicolon = set_cookie.find(';');
  std::string_view pair = set_cookie.substr(0, semicolon);
  size_t equals = pair.find('=');
  if (equals == std::string_view::npos) return;
  Cookie cookie;
  cookie.name = text::TrimBlanks(pair.substr(0, equals));
  cookie.value = text::TrimBlanks(pair.substr(equals + 1));
  if (cookie.name.empty()) return;

  const std::string host = text::AsciiLower(url.Host);
  cookie.domain = host;
  cookie.path = DefaultPath(url);
  // Max-Age is held apart and applied after the loop, so it wins over Expires whichever comes
  // first.
  std::optional<Clock::time_point> max_age;
  std::string_view attributes = semicolon == std::string_view::npos ? "" : set_cookie.substr(semicolon + 1);
  while (!attributes.empty()) {
    size_t next = attributes.find(';');
    std::string_view attribute = attributes.substr(0, next);
    attributes = next == std::string_view::npos ? "" : attributes.substr(next + 1);
    size_t eq = attribute.find('=');
    const std::string key = text::AsciiLower(text::TrimBlanks(attribute.substr(0, eq)));
    const std::string_view value = eq == std::string_view::npos ? "" : text::TrimBlanks(attribute.substr(eq + 1));
    if (key == "expires") {
      // An Expires date that does not parse is ignored, and the cookie keeps no expiry.
      if (auto date = ParseCookieDate(value)) cookie.expires = date;
    } else if (key == "max-age") {
      // Max-Age "60" gives now + 60 s. "0" or "-5" gives time_point::min, so the cookie counts as
      // expired and is dropped below. A value of more than ten digits is capped at 9999999999 s.
      // Any value that is not digits, with an optional leading '-', is ignored.
      const bool negative = value.starts_with('-');
      if (AllDigits(negative ? value.substr(1) : value)) {
        // Up to ten digits are read; longer values mean "practically never".
        const long long seconds = negative ? 0 : value.size() > 10 ? 9999999999LL : std::stoll(std::string(value));
        max_age = seconds <= 0 ? Clock::time_point::min() : now + std::chrono::seconds(seconds);
      }
    } else if (key == "domain" && !value.empty()) {
      // A leading dot is dropped. A domain the request host does not match discards the whole
      // cookie, not only the attribute.
      std::string domain = text::AsciiLower(value.starts_with('.') ? value.substr(1) : value);
      if (!DomainMatches(host, domain)) return;  // a cookie for another site is refused
      cookie.domain = std::move(domain);
      cookie.host_only = false;
    } else if (key == "path" && value.starts_with('/')) {
      cookie.path = value;
    } else if (key == "secure") {
      cookie.secure = true;
    }
  }
  if (max_age) cookie.expires = max_age;

  // Name, domain and path identify a cookie. The old one is removed first, so an already expired
  // replacement deletes it without storing anything.
  std::erase_if(cookies_, [&](const Cookie& c) {
    return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
  });
  if (cookie.expires && *cookie.expires <= now) return;
  cookies_.push_back(std::move(cookie));
}

std::string TCookieStore::CookieHeaderFor(const TUri& url, Clock::time_point now) const {
  const std::string host = text::AsciiLower(url.Host);
  // With an empty Path the request path is taken as "/", and Document is not used.
  const std::string path = url.Path.empty() ? "/" : url.Path + url.Document;
  const bool secure = text::EqualsNoCase(url.Protocol, "https");
  std::vector<const Cookie*> matches;
  for (const Cookie& c : cookies_) {
    if (c.expires && *c.expires <= now) continue;
    if (c.secure && !secure) continue;
    // A host-only cookie needs the exact host; a cookie with a Domain attribute also goes to its
    // subdomains.
    if (c.host_only ? host != c.domain : !DomainMatches(host, c.domain)) continue;
    if (!PathMatches(path, c.path)) continue;
    matches.push_back(&c);
  }
  // More specific paths first, otherwise in the order they were stored.
  std::stable_sort(matches.begin(), matches.end(),
                   [](const Cookie* a, const Cookie* b) { return a->path.size() > b->path.size(); });
  // Without matches the header is the empty string.
  std::string header;
  for (const Cookie* c : matches) {
    if (!header.empty()) header += "; ";
    header += c->name + "=" + c->value;
  }
  return header;
}

}  // namespace tarnvex::net
