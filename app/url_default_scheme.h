#pragma once
// The scheme rule of "openurl" and action 4: what a user types into an address
// bar (a bare host, host:port/path) gets "http://"; a URL that already names
// its scheme is sent unchanged.
#include <string>

namespace tarnvex::app {

// `url` unchanged when it starts with a scheme followed by "://" (any case)
// or with one of the schemes that have no "//" (about:, data:, javascript:,
// blob:, file:, chrome:, view-source:, mailto:); else "http://" + `url`.
std::string WithDefaultScheme(const std::string& url);

}  // namespace tarnvex::app
